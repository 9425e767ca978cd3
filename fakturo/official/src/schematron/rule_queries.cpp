/*
 * Builds the XPath texts of a rule's context and asserts, and turns such texts into queries.
 * DocumentVariables writes the prolog that a text needs: it first evaluates the global variables
 * referred to, which goes through QueryCache and may come back into the prolog for the variables
 * behind them, and binds each result that has a literal form. The open spans mark these literals
 * and travel with the text, so that the cache can match a stored query prepared with other values.
 * The cache is keyed by the text, so equal texts share one query.
 */
#include "schematron/rule_queries.hpp"

#include "base/text_template.hpp"
#include "schematron/text.hpp"

namespace fakturo {
namespace {

using base::fill;
using schematron_detail::trim;

constexpr std::string_view kXsNamespace = "http://www.w3.org/2001/XMLSchema";

// An XPath literal of an atomic value with the span of the value's own text in it (the string
// literal, or the call true() or false()), or none for values that a literal does not carry
// exactly (nodes, doubles, dates, functions).
struct Literal {
  std::string text;
  // Half-open offsets into `text`. The quotes of a string literal lie inside the span, so 'ab' has
  // the span 0 to 4.
  xpath::OpenSpan open;
};

std::optional<Literal> literal_of(const xpath::Item& item) {
  const std::string text = item.string_value();
  auto quoted = [&] {
    std::string out = "'";
    for (char c : text) {
      // An apostrophe inside the literal is doubled, as XPath requires: it's becomes 'it''s'.
      // Written once, it would end the literal early.
      if (c == '\'') out.push_back('\'');
      out.push_back(c);
    }
    out.push_back('\'');
    return out;
  };
  auto call = [&](std::string_view name) {
    std::string out = std::string(name) + "(" + quoted() + ")";
    // For the integer 5 the text is xs:integer('5'), 15 characters long. The name has 10, so the
    // span starts at 11, behind the parenthesis, and ends at 14, before the closing one.
    return Literal{
        out,
        {static_cast<std::uint32_t>(name.size() + 1), static_cast<std::uint32_t>(out.size() - 1)}};
  };
  auto whole = [](std::string out) {
    // The size is taken before the string is moved from in the return.
    const auto size = static_cast<std::uint32_t>(out.size());
    return Literal{std::move(out), {0, size}};
  };
  switch (item.type()) {
    case xpath::ItemType::string:
      return whole(quoted());
    case xpath::ItemType::untyped_atomic:
      return call("xs:untypedAtomic");
    case xpath::ItemType::boolean:
      return whole(fill("{}()", {text}));
    case xpath::ItemType::integer:
      return call("xs:integer");
    case xpath::ItemType::decimal:
      return call("xs:decimal");
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string context_query_body(std::string_view context) {
  // Each alternative at the top level, written as it is met: a run builds the bodies of its
  // rules with a prolog, every run.
  std::string out;
  out.reserve(context.size() + 8);
  auto add = [&](std::string_view a) {
    a = trim(a);
    if (a.empty()) return;
    if (!out.empty()) out += " | ";
    // An absolute path keeps its anchor; a relative one is searched at any depth. The context "a |
    // /b[c|d]" becomes "//(a) | /b[c|d]".
    if (a.starts_with("/")) {
      out += a;
    } else {
      out += "//(";
      out += a;
      out += ')';
    }
  };
  char quote = 0;
  // Round and square brackets share one counter. A bar splits only at depth 0, so the one in
  // a[b|c] stays inside its alternative.
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < context.size(); ++i) {
    const char c = context[i];
    // Bars and brackets inside a string literal do not count. A doubled quote closes the literal
    // and opens it again at once, which leaves the state right.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == '|' && depth == 0) {
      add(context.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last alternative has no bar behind it. A blank context adds nothing here, and the body
  // stays empty.
  add(context.substr(start));
  return out;
}

namespace schematron_detail {

const base::Result<xpath::Query, xpath::Error>& QueryCache::compile(
    const std::string& text, const std::vector<xpath::OpenSpan>& open) {
  // The text alone is the key; the spans only matter on the first request. Errors are kept like
  // queries, so a text that does not compile is not tried again. The returned reference survives
  // later insertions, as the map does not move its elements.
  auto it = queries_->by_text.find(text);
  if (it == queries_->by_text.end()) {
    if (recorded_) recorded_->push_back({text, open});
    it = queries_->by_text.emplace(text, load_or_compile(text, open)).first;
  }
  return it->second;
}

const base::Result<xpath::Query, xpath::Error>& QueryCache::prepared(std::size_t i) {
  auto& slot = queries_->prepared[i];
  // A failed load fills the slot as well: it is not repeated, and the damage stays noted.
  if (!slot) {
    slot.emplace(loader().load(i));
    damaged_ |= !*slot;
  }
  return *slot;
}

xpath::QueryLoader& QueryCache::loader() {
  auto& loader = queries_->loader;
  // The table is the document's, read whole before its rules run: a name of the rules that it
  // lacks matches nothing, and it need not be interned.
  if (!loader) {
    loader = std::make_unique<xpath::QueryLoader>(*image_, context_.names(),
                                                  xpath::QueryLoader::NewNames::missing);
  }
  return *loader;
}

base::Result<xpath::Query, xpath::Error> QueryCache::load_or_compile(
    const std::string& text, const std::vector<xpath::OpenSpan>& open) {
  if (image_) {
    if (auto i = image_->find(text, open)) {
      // This document gives the values the query was stored with: the stored query serves,
      // without a copy of it with the values written in.
      if (!open.empty() && image_->text(*i) == text) return prepared(*i);
      auto loaded = loader().load(*i, text, open);
      damaged_ |= !loaded;
      return loaded;
    }
  }
  // Reached without an image, or when the image has no query that matches this text.
  ++compiled_;
  return xpath::Query::compile(text, context_);
}

std::string DocumentVariables::prolog(const std::vector<std::string_view>& expressions,
                                      std::vector<xpath::OpenSpan>& open) {
  if (set_.lets.empty() && set_.functions.empty()) return {};
  const PrologBuilder::Refs direct = builder_.direct_references(expressions);
  if (direct.lets.empty() && direct.functions.empty()) return {};
  PrologBuilder::Needs needs = builder_.needs(direct);
  bool changed = false;
  for (std::size_t i = 0; i < set_.lets.size(); ++i) {
    // A variable that another one needs is computed inside that one's compute, whatever their
    // order in the list, and is skipped when the loop gets to it.
    if (needs.lets[i] && !computed_[i]) changed |= compute(i);
  }
  if (changed) needs = builder_.needs(direct);  // a literal needs nothing further
  return builder_.prolog(needs, &open);
}

bool DocumentVariables::compute(std::size_t i) {
  // Marked before the evaluation: prolog below would otherwise come back to the same variable
  // without end if its value led to itself. A variable that fails is not tried again either.
  computed_[i] = 1;
  const std::string_view value = set_.lets[i].value;
  std::vector<xpath::OpenSpan> open;
  const std::string query_text = prolog({value}, open) + std::string(value);
  const auto& query = queries_.compile(query_text, open);
  if (!query) return false;
  auto result = evaluator_.evaluate(*query, document_);
  if (!result) return false;
  std::vector<Literal> items;
  for (const xpath::Item& item : *result) {
    auto literal = literal_of(item);
    // One item without a literal form leaves the whole variable bound to its expression.
    if (!literal) return false;
    items.push_back(std::move(*literal));
  }
  if (items.size() == 1) {
    builder_.bind(i, std::move(items[0].text), {items[0].open});
    return true;
  }
  // "(a, b, ...)", "()" for none.
  std::string text = "(";
  std::vector<xpath::OpenSpan> spans;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) text += ", ";
    // Spans count from the start of the joined text. In ('a', 'b') the second item starts at 6, so
    // its span 0 to 3 becomes 6 to 9.
    const auto at = static_cast<std::uint32_t>(text.size());
    spans.push_back({at + items[k].open.start, at + items[k].open.end});
    text += items[k].text;
  }
  text += ")";
  builder_.bind(i, std::move(text), std::move(spans));
  return true;
}

std::string rule_lets_text(const SchRule& rule) {
  // "let $a := (...), $b := (...) return ", written in one string: the values run long.
  if (rule.lets.empty()) return {};
  std::size_t size = 11;
  for (const SchLet& let : rule.lets) size += let.name.size() + let.value.size() + 9;
  std::string out;
  out.reserve(size);
  out += "let ";
  for (std::size_t i = 0; i < rule.lets.size(); ++i) {
    if (i > 0) out += ", ";
    out += '$';
    out += rule.lets[i].name;
    // The parentheses keep a value with a comma in it one sequence; bare, the comma would end the
    // binding.
    out += " := (";
    out += rule.lets[i].value;
    out += ')';
  }
  out += " return ";
  return out;
}

std::string context_query_text(DocumentVariables& variables, const SchRule& rule,
                               std::vector<xpath::OpenSpan>& open) {
  const std::string body = context_query_body(rule.context);
  // The prolog comes first because the spans in `open` count from the start of the query text.
  std::string text = variables.prolog({body}, open);
  text += body;
  return text;
}

std::string assert_query_text(DocumentVariables& variables, const SchRule& rule,
                              std::string_view rule_lets, const SchAssert& a,
                              std::vector<xpath::OpenSpan>& open) {
  std::vector<std::string_view> expressions{a.test};
  // The rule's own variables are written into the query, so the global variables and functions
  // they use must be in the prolog too.
  for (const SchLet& let : rule.lets) expressions.push_back(let.value);
  std::string text = variables.prolog(expressions, open);
  // The 9 is "boolean(" and its closing parenthesis.
  text.reserve(text.size() + rule_lets.size() + a.test.size() + 9);
  text += rule_lets;
  text += "boolean(";
  text += a.test;
  text += ')';
  return text;
}

xpath::StaticContext rule_set_context(const CompiledRuleSet& set,
                                      std::shared_ptr<xpath::NameTable> names) {
  xpath::StaticContext context(std::move(names));
  for (const auto& [prefix, uri] : set.namespaces) context.declare_namespace(prefix, uri);
  // The literals of computed variables call xs:integer and its like, so the prefix must be bound
  // even if the rule files do not declare it.
  context.declare_namespace("xs", kXsNamespace);
  return context;
}

}  // namespace schematron_detail
}  // namespace fakturo
