/*
 * Compiles the text of a Schematron file into a CompiledRuleSet. compile_rule_file parses the text
 * and takes over the root's namespace prefixes; compile_schematron then walks the root's children
 * and hands each to the parse function for its kind, all of which append to the same set. An
 * include leads back into that walk with the embedded text. XSLT functions are rewritten as single
 * XPath expressions, kept as text. The first error ends the walk and travels up as a message,
 * leaving the set partly filled, so a set is usable only after success.
 */
#include <algorithm>
#include <array>

#include "base/text_template.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "fakturo/artefacts/embedded.hpp"
#include "fakturo/official/schematron.hpp"

namespace fakturo {
namespace {

using base::fill;
using xpath::Node;
using xpath::NodeKind;

constexpr std::string_view kIncludeNotFound = "include {} nicht gefunden";
constexpr std::string_view kDuplicateVariable =
    "Variable ${} ist mehrfach mit unterschiedlichem Wert definiert";
constexpr std::string_view kExtendsUnsupported = "Regeln mit sch:extends werden nicht unterstützt";
constexpr std::string_view kXsltUnsupported =
    "Funktion {}: XSLT-Element xsl:{} wird nicht unterstützt";

// The include name that is served from the embedded text, whatever stands before it.
constexpr std::string_view kCommonInclude = "common.sch";

// The XSLT instructions a function may contain; every other one is refused.
constexpr std::array<std::string_view, 7> kFunctionElements = {
    "function", "param", "variable", "sequence", "choose", "when", "otherwise"};

using Status = base::Status<std::string>;

// Compares the namespace URI and not the prefix, so a rule file may bind any prefix to these
// namespaces.
bool in_namespace(Node node, std::string_view ns, std::string_view local) {
  return node.is_element() && node.namespace_uri() == ns && node.local_name() == local;
}

bool is_schematron_element(Node node, std::string_view local) {
  return in_namespace(node, kSchematronNamespace, local);
}

bool is_xslt_element(Node node, std::string_view local) {
  return in_namespace(node, kXsltNamespace, local);
}

// An attribute by its local name alone, whatever its namespace.
std::optional<std::string_view> attribute(Node element, std::string_view local) {
  for (Node a : element.attributes()) {
    if (a.local_name() == local) return a.string_value();
  }
  return std::nullopt;
}

// The fallback stands in for a missing attribute only; one that is present but empty yields the
// empty string.
std::string attribute_or(Node element, std::string_view local, std::string_view fallback) {
  return std::string(attribute(element, local).value_or(fallback));
}

std::optional<std::string> optional_attribute(Node element, std::string_view local) {
  if (auto v = attribute(element, local)) return std::string(*v);
  return std::nullopt;
}

// The words of a text (split at Unicode White_Space) joined by single blanks.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool pending_blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const auto byte = static_cast<unsigned char>(text[pos]);
    char32_t c = byte;
    if (byte < 0x80) {
      ++pos;  // ASCII: the common case of message texts
    } else {
      // The replacement character only serves the white space test below. Malformed bytes count as
      // a visible character and are copied to the output as they stand.
      c = base::decode_utf8(text, pos).value_or(base::kReplacementChar);
    }
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x80 && base::is_white_space(c))) {
      // A blank is only remembered here and written before the next visible character. Leading
      // white space leaves nothing to remember and trailing white space is never written, so "  a
      // \n b " becomes "a b".
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

// The message of an assert: its text nodes in document order, "[Element]" for every element
// named "name" in any namespace (sch:name stands for the context element's name).
std::string message_text(Node element) {
  const xpath::Document& doc = *element.document();
  std::string collected;
  // The ids of a subtree form one contiguous range in document order, so this loop reaches text at
  // any depth without recursion.
  for (xpath::NodeId id = element.id(); id < doc.subtree_end(element.id()); ++id) {
    const NodeKind kind = doc.kind(id);
    if (kind == NodeKind::text) {
      collected.append(doc.string_value(id));
    } else if (kind == NodeKind::element && doc.local_name(id) == "name") {
      collected.append("[Element]");
    }
  }
  return collapse_white_space(collected);
}

// Serves the lets of the schema and those of patterns alike, which therefore share one set of
// names. Repeating a let with the same value text is accepted and adds nothing, as happens when
// two places define it alike; a different value is an error. The values are compared as text, so
// even a difference in spacing counts.
Status parse_let(CompiledRuleSet& set, Node element) {
  SchLet let{set.keep(attribute_or(element, "name", "")),
             set.keep(attribute_or(element, "value", "()"))};
  auto same = std::find_if(set.lets.begin(), set.lets.end(),
                           [&](const SchLet& l) { return l.name == let.name; });
  if (same == set.lets.end()) {
    set.lets.push_back(std::move(let));
    return {};
  }
  if (same->value == let.value) return {};
  return base::Err(fill(kDuplicateVariable, {let.name}));
}

SchAssert parse_assert(CompiledRuleSet& set, Node element, bool is_report) {
  SchAssert a;
  std::string test = attribute_or(element, "test", "true()");
  // A report fires when its test is true, an assert when its test is false. Negating the report's
  // test, "x > 1" to "not(x > 1)", lets the evaluation treat both alike: false means a finding.
  a.test = set.keep(is_report ? fill("not({})", {test}) : std::move(test));
  a.id = set.keep(attribute_or(element, "id", ""));
  a.flag = set.keep(attribute_or(element, "flag", "fatal"));
  a.text = set.keep(message_text(element));
  return a;
}

// Refuses sch:extends before anything else, even in an abstract rule. Since no rule can extend
// another, an abstract rule would never be used and is dropped without an error.
Status parse_rule(CompiledRuleSet& set, std::vector<SchRule>& rules, Node element) {
  for (Node child : element.child_elements()) {
    if (is_schematron_element(child, "extends")) return base::Err(std::string(kExtendsUnsupported));
  }
  if (attribute(element, "abstract") == "true") return {};
  SchRule rule;
  rule.context = set.keep(attribute_or(element, "context", "/"));
  for (Node child : element.child_elements()) {
    if (is_schematron_element(child, "let")) {
      // These lets stay with their rule and skip the duplicate check of parse_let, so two rules
      // may give the same name different values.
      rule.lets.push_back({set.keep(attribute_or(child, "name", "")),
                           set.keep(attribute_or(child, "value", "()"))});
    } else if (is_schematron_element(child, "assert")) {
      rule.asserts.push_back(parse_assert(set, child, false));
    } else if (is_schematron_element(child, "report")) {
      rule.asserts.push_back(parse_assert(set, child, true));
    }
  }
  // The order of the rules carries meaning: within a pattern the evaluation gives a node to the
  // first rule whose context matches it, and later rules pass over that node.
  rules.push_back(std::move(rule));
  return {};
}

Status parse_pattern(CompiledRuleSet& set, Node pattern) {
  std::vector<SchRule> rules;
  for (Node child : pattern.child_elements()) {
    Status st;
    if (is_schematron_element(child, "let")) {
      st = parse_let(set, child);
    } else if (is_schematron_element(child, "rule")) {
      st = parse_rule(set, rules, child);
    }
    if (!st) return st;
  }
  // A pattern that holds only lets, or only abstract rules, adds no pattern; its lets have already
  // gone into the set.
  if (!rules.empty()) set.patterns.push_back({std::move(rules)});
  return {};
}

std::vector<XslParam> parse_xsl_params(Node function) {
  std::vector<XslParam> params;
  for (Node child : function.child_elements()) {
    if (is_xslt_element(child, "param")) {
      params.push_back({attribute_or(child, "name", ""), optional_attribute(child, "as")});
    }
  }
  return params;
}

// An XPath string literal of a text: apostrophes inside are doubled.
std::string string_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Without the doubling an apostrophe would end the literal early: it's becomes 'it''s'.
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

bool is_blank(std::string_view text) {
  for (char32_t c : base::code_points(text)) {
    if (!base::is_white_space(c)) return false;
  }
  return true;
}

// Declared ahead because the translation is mutually recursive: a body contains variables and
// chooses, whose content is translated as a body again.
std::string translate_xsl_body(Node element);

// The value of an xsl:variable. Without select it is its content, as XSLT has it: an inner
// sequence or choose computes it like a function body, a text is a string (white-space-only
// text of a stylesheet is stripped). Binding such a variable to () would make a character set
// given as text, or a value computed by an inner sequence, silently empty.
std::string variable_value(Node variable) {
  if (auto select = attribute(variable, "select")) return std::string(*select);
  if (!variable.child_elements().empty()) return translate_xsl_body(variable);
  const std::string_view text = variable.string_value();
  // As in XSLT, an empty variable is the empty string, but with an "as" type it is the empty
  // sequence.
  if (is_blank(text)) return attribute(variable, "as") ? "()" : "''";
  return string_literal(text);
}

// Chains the branches into nested conditionals. A when with test "a" and sequence "x", then an
// otherwise with sequence "y", gives "(if (a) then ((x)) else ((y)))". XPath requires an else, so
// a choose without otherwise ends in the empty sequence. The outer parentheses keep the whole a
// single operand wherever it is inserted.
std::string translate_choose(Node choose) {
  std::string chain;
  std::string otherwise = "()";
  for (Node branch : choose.child_elements()) {
    if (branch.local_name() == "when") {
      chain += fill("if ({}) then ({}) else ",
                    {attribute_or(branch, "test", "false()"), translate_xsl_body(branch)});
    } else if (branch.local_name() == "otherwise") {
      otherwise = translate_xsl_body(branch);
    }
  }
  return fill("({}({}))", {chain, otherwise});
}

// One expression for the body of a function, when or otherwise: its variables as a let
// clause around the last sequence or choose.
std::string translate_xsl_body(Node element) {
  std::string result = "()";
  std::vector<std::string> bindings;
  for (Node child : element.child_elements()) {
    const std::string_view local = child.local_name();
    if (local == "variable") {
      // The parentheses keep a select such as "1, 2" in one binding, where a bare comma would
      // start the next one. Bindings keep document order, so a later variable can refer to an
      // earlier one.
      bindings.push_back(
          fill("${} := ({})", {attribute_or(child, "name", "_"), variable_value(child)}));
    } else if (local == "sequence") {
      result = fill("({})", {attribute_or(child, "select", "()")});
    } else if (local == "choose") {
      result = translate_choose(child);
    }
  }
  if (bindings.empty()) return result;
  // For a variable v with select "1" and a sequence "$v + 1" this gives "let $v := (1) return ($v
  // + 1)".
  return fill("let {} return {}", {base::join(bindings, ", "), result});
}

// Checks the whole subtree before translating any of it, because translate_xsl_body passes over
// elements it does not know and would otherwise drop an instruction silently. The range starts at
// the function element itself, which is why "function" is among the allowed names.
Status parse_function(CompiledRuleSet& set, Node function) {
  const std::string name = attribute_or(function, "name", "");
  const xpath::Document& doc = *function.document();
  for (xpath::NodeId id = function.id(); id < doc.subtree_end(function.id()); ++id) {
    if (doc.kind(id) != NodeKind::element || doc.namespace_uri(id) != kXsltNamespace) continue;
    const std::string_view local = doc.local_name(id);
    if (std::find(kFunctionElements.begin(), kFunctionElements.end(), local) ==
        kFunctionElements.end()) {
      return base::Err(fill(kXsltUnsupported, {name, local}));
    }
  }
  XslFunction f;
  f.name = name;
  f.var_name = fill("fn-{}", {name});
  // A colon would make the part before it a namespace prefix in a variable name, so the function
  // "u:check" gets the variable name "fn-u-check".
  std::replace(f.var_name.begin(), f.var_name.end(), ':', '-');
  f.params = parse_xsl_params(function);
  f.result_type = optional_attribute(function, "as");
  f.body = translate_xsl_body(function);
  set.functions.push_back(std::move(f));
  return {};
}

// The href only has to end in the common name; the file system is not consulted, and any other
// href is an error. The embedded text may have a single pattern as its root, or a root whose
// children are compiled as if they stood in the including file.
Status parse_include(CompiledRuleSet& set, Node include) {
  const auto href = attribute(include, "href");
  if (!href) return base::Err(fill(kIncludeNotFound, {""}));
  if (!href->ends_with(kCommonInclude)) return base::Err(fill(kIncludeNotFound, {*href}));
  xpath::ParseOptions options;
  options.max_nodes = kRuleFileMaxNodes;
  auto parsed = xpath::Document::parse(common_sch_text(), options);
  if (!parsed) return base::Err(parsed.error().description());
  const Node root = (*parsed)->document_element();
  if (is_schematron_element(root, "pattern")) return parse_pattern(set, root);
  return compile_schematron(set, root);
}

}  // namespace

// Works in document order, which fixes the order of the patterns in the set. Children of other
// kinds are passed over without an error.
Status compile_schematron(CompiledRuleSet& set, Node element) {
  for (Node child : element.child_elements()) {
    Status st;
    if (is_schematron_element(child, "ns")) {
      set.namespaces.emplace_back(attribute_or(child, "prefix", ""),
                                  attribute_or(child, "uri", ""));
    } else if (is_schematron_element(child, "let")) {
      st = parse_let(set, child);
    } else if (is_schematron_element(child, "include")) {
      st = parse_include(set, child);
    } else if (is_schematron_element(child, "pattern")) {
      st = parse_pattern(set, child);
    } else if (is_xslt_element(child, "function")) {
      st = parse_function(set, child);
    }
    if (!st) return st;
  }
  return {};
}

base::Result<CompiledRuleSet, std::string> compile_rule_file(std::string_view text) {
  xpath::ParseOptions options;
  options.max_nodes = kRuleFileMaxNodes;
  auto parsed = xpath::Document::parse(text, options);
  if (!parsed) return base::Err(parsed.error().description());
  const xpath::Document& doc = **parsed;
  const Node root = doc.document_element();
  CompiledRuleSet set;
  for (const xpath::NamespaceBinding& b : doc.in_scope_namespaces(root.id())) {
    // The default namespace has no prefix that an expression could use, and "xml" is bound in
    // XPath from the start. The sch:ns bindings follow these in the list.
    if (!b.prefix.empty() && b.prefix != "xml") set.namespaces.emplace_back(b.prefix, b.uri);
  }
  if (auto st = compile_schematron(set, root); !st) return base::Err(std::move(st).error());
  return set;
}

}  // namespace fakturo
