// Every expression of the embedded rule files compiles: rule contexts, assert and report tests,
// variable values, and the XSLT functions translated into inline functions the way the
// Schematron runner builds them. Expressions that use the rule file's own variables or functions
// need the runner's prolog and are left to its tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "xpath/xpath.hpp"

namespace {

// Gathers the XPath text held in four Schematron rule files and compiles it, evaluating nothing.
// load walks a file's top-level elements and passes patterns to collect_pattern; both append
// expressions to one RuleFile and record the variable names found on the way. An xsl:function
// first becomes the text of an XPath inline function, put together by inline_function and
// translate_body. The test compiles under the file's namespaces and leaves out what needs_prolog
// picks by the collected names, so a file must be loaded completely before its first expression is
// judged.
constexpr std::string_view kSch = "http://purl.oclc.org/dsdl/schematron";
constexpr std::string_view kXsl = "http://www.w3.org/1999/XSL/Transform";

// A stream that fails to open gives an empty string, not an error, so a missing file first shows
// in load, where the parse result is checked.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// kind only labels a failure message. local_vars stays empty except for a rule's own lets and
// tests.
struct Expression {
  std::string kind;
  std::string text;
  std::set<std::string> local_vars;  // the enclosing rule's own variables
};

struct RuleFile {
  std::vector<std::pair<std::string, std::string>> namespaces;
  std::vector<Expression> expressions;
  std::set<std::string> globals;    // variable names of sch:let outside rules
  std::set<std::string> functions;  // xsl:function names, prefix included
};

// The fallback stands in for an absent attribute only; one that is present but empty comes back as
// "". Callers that splice the value into an expression pass valid XPath such as "()", which keeps
// the result parseable.
std::string attr(xpath::Node e, std::string_view name, std::string fallback = "") {
  auto v = e.attribute_value(name);
  return v ? std::string(*v) : fallback;
}

// Concatenation that keeps g++ 12 from a false -Wrestrict alarm on "literal" + string.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

bool is(xpath::Node e, std::string_view ns, std::string_view local) {
  return e.is_element() && e.namespace_uri() == ns && e.local_name() == local;
}

// The body of an xsl:function, xsl:when or xsl:otherwise as one expression.
std::string translate_body(xpath::Node e) {
  // A body that yields nothing is the empty sequence. One sequence or choose per body is expected,
  // as a later one replaces result.
  std::string result = "()";
  std::vector<std::string> bindings;
  for (xpath::Node c : e.child_elements()) {
    std::string_view n = c.local_name();
    if (n == "variable") {
      // Document order matters, since a variable may refer to those before it. The parentheses let
      // a select holding a comma sequence bind as one value.
      bindings.push_back(cat({"$", attr(c, "name", "_"), " := (", attr(c, "select", "()"), ")"}));
    } else if (n == "sequence") {
      result = cat({"(", attr(c, "select", "()"), ")"});
    } else if (n == "choose") {
      // Each when ends in "else ", so otherwise must close the chain; without one it is "()",
      // because XPath has no if without else. A when of test $a with select 1 and an otherwise
      // with select 2 give "(if ($a) then ((1)) else ((2)))".
      std::string chain, otherwise = "()";
      for (xpath::Node w : c.child_elements()) {
        if (w.local_name() == "when") {
          chain +=
              cat({"if (", attr(w, "test", "false()"), ") then (", translate_body(w), ") else "});
        } else if (w.local_name() == "otherwise") {
          otherwise = translate_body(w);
        }
      }
      result = cat({"(", chain, "(", otherwise, "))"});
    }
  }
  // let needs at least one binding, so a body without variables is returned bare.
  if (bindings.empty()) return result;
  std::string joined;
  for (const auto& b : bindings) {
    if (!joined.empty()) joined += ", ";
    joined += b;
  }
  return cat({"let ", joined, " return ", result});
}

// An xsl:function as the inline function the runner binds it to.
std::string inline_function(xpath::Node fn) {
  std::vector<std::string> params, conversions;
  for (xpath::Node p : fn.child_elements(kXsl, "param")) {
    std::string name = attr(p, "name");
    params.push_back(cat({"$", name}));
    std::string type = attr(p, "as");
    // A constructor call takes the bare type name, so "xs:decimal?" becomes "xs:decimal".
    while (!type.empty() && (type.back() == '*' || type.back() == '+' || type.back() == '?')) {
      type.pop_back();
    }
    if (type.size() > 2 && type.rfind("xs:", 0) == 0) {
      // Rebinds the parameter under its own name with its items atomized and cast. For v as
      // xs:decimal this is "$v := (for $x in data($v) return xs:decimal($x))"; the loop accepts
      // empty and longer sequences too.
      conversions.push_back(
          cat({"$", name, " := (for $x in data($", name, ") return ", type, "($x))"}));
    }
  }
  std::string list, conv;
  for (const auto& p : params) {
    if (!list.empty()) list += ", ";
    list += p;
  }
  for (const auto& c : conversions) {
    if (!conv.empty()) conv += ", ";
    conv += c;
  }
  std::string body = translate_body(fn);
  // The conversions wrap the whole body, so its variables and tests see the converted values.
  if (!conv.empty()) body = cat({"let ", conv, " return (", body, ")"});
  return cat({"function(", list, ") { ", body, " }"});
}

void collect_pattern(xpath::Node pattern, RuleFile& out) {
  for (xpath::Node c : pattern.child_elements()) {
    if (is(c, kSch, "let")) {
      out.globals.insert(attr(c, "name"));
      out.expressions.push_back({"let", attr(c, "value", "()"), {}});
    } else if (is(c, kSch, "rule")) {
      std::set<std::string> locals;
      // Collected before any expression of the rule is stored, so each let and test carries the
      // full set wherever it stands in the rule.
      for (xpath::Node r : c.child_elements(kSch, "let")) locals.insert(attr(r, "name"));
      out.expressions.push_back({"context", attr(c, "context", "/"), {}});
      for (xpath::Node r : c.child_elements()) {
        if (is(r, kSch, "let"))
          out.expressions.push_back({"rule let", attr(r, "value", "()"), locals});
        if (is(r, kSch, "assert") || is(r, kSch, "report")) {
          out.expressions.push_back({"test", attr(r, "test", "true()"), locals});
        }
      }
    }
  }
}

RuleFile load(const std::string& file) {
  RuleFile out;
  xpath::ParseOptions options;
  options.max_nodes = 5'000'000;
  auto doc = xpath::Document::parse(read_file(file), options);
  // EXPECT, because ASSERT needs a function returning void. The early return then hands back an
  // empty RuleFile.
  EXPECT_TRUE(doc.ok()) << file;
  if (!doc.ok()) return out;
  xpath::Node root = (*doc)->document_element();
  for (const auto& b : (*doc)->in_scope_namespaces(root.id())) {
    if (!b.prefix.empty() && b.prefix != "xml") out.namespaces.emplace_back(b.prefix, b.uri);
  }
  for (xpath::Node c : root.child_elements()) {
    if (is(c, kSch, "ns")) out.namespaces.emplace_back(attr(c, "prefix"), attr(c, "uri"));
    if (is(c, kSch, "let")) {
      out.globals.insert(attr(c, "name"));
      out.expressions.push_back({"let", attr(c, "value", "()"), {}});
    }
    if (is(c, kSch, "pattern")) collect_pattern(c, out);
    if (is(c, kSch, "include") && attr(c, "href").size() >= 10) {
      RuleFile inc = load(FAKTURO_ARTEFACTS_DIR "/schematron/common.sch");
      // Expressions of the including file may use these variables, and needs_prolog knows them
      // only once merged.
      out.globals.insert(inc.globals.begin(), inc.globals.end());
      out.expressions.insert(out.expressions.end(), inc.expressions.begin(), inc.expressions.end());
    }
    if (is(c, kXsl, "function")) {
      out.functions.insert(attr(c, "name"));
      out.expressions.push_back({"function", inline_function(c), {}});
    }
  }
  // The included text is a bare pattern.
  if (is(root, kSch, "pattern")) collect_pattern(root, out);
  return out;
}

bool name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
         c == ':';
}

// Whether the text names a variable or function of the rule file (the runner's prolog binds them).
bool needs_prolog(const Expression& e, const RuleFile& f) {
  const std::string& t = e.text;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Takes the longest run of name characters after the dollar sign, so $a-b is one name and
    // never matches a global a. Names bound inside the expression itself count only if they equal
    // a collected one.
    if (t[i] != '$') continue;
    std::size_t j = i + 1;
    while (j < t.size() && name_char(t[j])) ++j;
    std::string name = t.substr(i + 1, j - i - 1);
    if (f.globals.count(name) || e.local_vars.count(name)) return true;
  }
  for (const std::string& fn : f.functions) {
    for (std::size_t at = t.find(fn + "("); at != std::string::npos;
         at = t.find(fn + "(", at + 1)) {
      // The preceding character must not belong to a name: a function p:f is found in "1+p:f(" but
      // not in "xp:f(". A rejected hit moves the search on by one character.
      if (at == 0 || !name_char(t[at - 1])) return true;
    }
  }
  return false;
}

TEST(RuleFiles, EveryExpressionCompiles) {
  const char* keys[] = {"en16931-ubl", "en16931-cii", "xrechnung-ubl", "xrechnung-cii"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    RuleFile f = load(std::string(FAKTURO_ARTEFACTS_DIR "/schematron/") + key + ".sch");
    xpath::StaticContext ctx;
    for (const auto& [p, u] : f.namespaces) ctx.declare_namespace(p, u);
    // The constructor calls written by inline_function use xs:, so the prefix is bound even where
    // a file does not declare it.
    ctx.declare_namespace("xs", "http://www.w3.org/2001/XMLSchema");
    std::size_t compiled = 0, skipped = 0;
    for (const Expression& e : f.expressions) {
      if (needs_prolog(e, f)) {
        ++skipped;
        continue;
      }
      auto q = xpath::Query::compile(e.text, ctx);
      // EXPECT keeps the loop going, so one run lists every expression that fails; the text is cut
      // to 300 characters to keep messages readable.
      EXPECT_TRUE(q.ok()) << e.kind << ": " << e.text.substr(0, 300) << "\n  "
                          << (q.ok() ? "" : q.error().render());
      ++compiled;
    }
    // Most expressions stand on their own; the EN 16931 files have no variables at all.
    EXPECT_GT(compiled, skipped) << compiled << " compiled, " << skipped << " skipped";
    if (std::string_view(key).rfind("en16931", 0) == 0) {
      EXPECT_EQ(skipped, 0u);
    }
    std::printf("%s: %zu compiled, %zu need the prolog\n", key, compiled, skipped);
  }
}

}  // namespace
