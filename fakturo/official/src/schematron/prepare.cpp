// The build-time preparation of a rule set's queries: the texts its runs compile, their image,
// and where a run finds each of them in the image.
#include "base/text_template.hpp"
#include "fakturo/official/schematron_run.hpp"
#include "schematron/rule_queries.hpp"

namespace fakturo {

using base::fill;
using schematron_detail::assert_query_text;
using schematron_detail::context_query_text;
using schematron_detail::DocumentVariables;
using schematron_detail::kPathQuery;
using schematron_detail::QueryCache;
using schematron_detail::rule_lets_text;
using schematron_detail::rule_set_context;

// The list fills as a side effect: the cache records what the calls to compile hand it, first the
// path query, then for each rule its context query followed by its asserts. A document without a
// root gives an empty list.
std::vector<RuleQueryText> rule_set_query_texts(const CompiledRuleSet& set,
                                                const xpath::Document& doc) {
  std::vector<RuleQueryText> texts;
  const xpath::Node document = doc.root();
  if (!document) return texts;
  const xpath::StaticContext context = rule_set_context(set, doc.shared_names());
  QueryCache queries(context, nullptr);
  queries.record(&texts);
  queries.compile(std::string(kPathQuery));
  xpath::Evaluator evaluator;
  DocumentVariables variables(set, queries, evaluator, document);
  for (const SchPattern& pattern : set.patterns) {
    for (const SchRule& rule : pattern.rules) {
      std::vector<xpath::OpenSpan> open;
      const std::string context_text = context_query_text(variables, rule, open);
      queries.compile(context_text, open);
      const std::string rule_lets = rule_lets_text(rule);
      for (const SchAssert& a : rule.asserts) {
        // One vector serves the whole rule. Spans left from the previous text would be offsets
        // into the wrong string.
        open.clear();
        const std::string text = assert_query_text(variables, rule, rule_lets, a, open);
        queries.compile(text, open);
      }
    }
  }
  return texts;
}

// Compiles against a fresh name table, so no document is needed. A text that does not compile is
// skipped; only a failure of the writer becomes the error result.
base::Result<std::string, std::string> prepare_rule_set_queries(
    const CompiledRuleSet& set, const std::vector<RuleQueryText>& texts) {
  const xpath::StaticContext context = rule_set_context(set, std::make_shared<xpath::NameTable>());
  xpath::QueryImageWriter writer;
  for (const RuleQueryText& q : texts) {
    auto query = xpath::Query::compile(q.text, context);
    if (!query) continue;  // a run compiles it and meets the same error
    // A query whose open values the compile reads is kept for exactly its text.
    auto added = writer.add(*query, q.open);
    // The second attempt drops the open spans. Without spans it would only repeat the first call,
    // so that failure is returned at once.
    if (!added && !q.open.empty()) added = writer.add(*query);
    if (!added) return base::Err(std::move(added).error());
  }
  return writer.finish();
}

// Gives one entry per rule context, followed by one per assert of that rule, which is the count
// read_rule_image checks. An entry is the index in the image plus one, and 0 means no place: a
// query at index 4 is stored as 5.
std::vector<std::uint32_t> rule_set_query_places(const CompiledRuleSet& set,
                                                 const xpath::QueryImage& image) {
  const PrologBuilder builder(set);
  std::vector<std::uint32_t> places;
  auto place = [&](const std::vector<std::string_view>& expressions, auto text) {
    std::optional<std::size_t> found;
    // An expression that needs a variable or function of the set runs behind a prolog, so its bare
    // text is not looked up. The text comes as a callable and is built only when it is needed.
    if (!builder.needs(expressions).any) found = image.find(text());
    places.push_back(found ? static_cast<std::uint32_t>(*found + 1) : 0);
  };
  for (const SchPattern& pattern : set.patterns) {
    for (const SchRule& rule : pattern.rules) {
      const std::string body = context_query_body(rule.context);
      place({body}, [&]() -> const std::string& { return body; });
      const std::string rule_lets = rule_lets_text(rule);
      for (const SchAssert& a : rule.asserts) {
        // The rule's own variables stand in front of the test, so a set variable used only in one
        // of their values also makes the query need a prolog.
        std::vector<std::string_view> expressions{a.test};
        for (const SchLet& let : rule.lets) expressions.push_back(let.value);
        place(expressions, [&] { return rule_lets + fill("boolean({})", {a.test}); });
      }
    }
  }
  return places;
}

}  // namespace fakturo
