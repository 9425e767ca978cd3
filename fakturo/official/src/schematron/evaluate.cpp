// The run of a prepared rule set on one document: its rule contexts, asserts and findings.
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "base/text_template.hpp"
#include "fakturo/official/schematron_run.hpp"
#include "schematron/rule_queries.hpp"
#include "schematron/text.hpp"
#include "xpath/xpath.hpp"

namespace fakturo {
namespace {

using base::fill;
using schematron_detail::assert_query_text;
using schematron_detail::context_query_text;
using schematron_detail::DocumentVariables;
using schematron_detail::first_characters;
using schematron_detail::kPathQuery;
using schematron_detail::QueryCache;
using schematron_detail::rule_lets_text;
using schematron_detail::rule_set_context;

constexpr std::string_view kUnreadableXml = "XML für Regelprüfung nicht lesbar: {}";
constexpr std::string_view kNoDocument = "Dokument fehlt";
constexpr std::string_view kCancelled = "Regelprüfung abgebrochen";
constexpr std::string_view kDamagedImage = "das vorbereitete Regelwerk ist beschädigt";
constexpr std::string_view kContextError = "Kontext {}: {}";
constexpr std::string_view kCompileError = "{}: {} in {}";
constexpr std::string_view kRunError = "{}: {} @ {} in {}";

// An assert on this many context nodes or more asks whether its outcome at the first holds at
// all of them.
constexpr std::size_t kSameOutcomeNodes = 64;

// Query texts in error texts are cut after this many characters.
constexpr std::size_t kCompileErrorQueryChars = 600;
constexpr std::size_t kRunErrorQueryChars = 900;

struct Evaluation {
  const CompiledRuleSet& set;
  QueryCache& queries;
  xpath::Evaluator& evaluator;
  const xpath::Query& path_query;
  xpath::Node document;
  DocumentVariables& variables;
  RuleSetRun& run;
  std::size_t place = 0;

  std::string location_of(xpath::Node node) {
    auto path = evaluator.evaluate(path_query, node);
    if (!path || path->empty()) return {};
    return readable_node_path((*path)[0].string_value());
  }

  // The prepared query of the next place (a rule context or an assert, in rule set order) when
  // its text is the same for every document, or none.
  std::optional<std::size_t> next_place() {
    const std::size_t at = place++;
    if (at >= set.query_places.size() || set.query_places[at] == 0) return std::nullopt;
    return set.query_places[at] - 1;
  }

  // Passes over the next places (the asserts of a rule without context nodes).
  void skip(std::size_t places) { place += places; }

  // The nodes of the rule's context as ids, in result order; an error is recorded and gives
  // none.
  std::vector<xpath::NodeId> context_nodes(const SchRule& rule) {
    std::vector<xpath::OpenSpan> open;
    const std::optional<std::size_t> fixed = next_place();
    const auto& query = fixed ? queries.prepared(*fixed)
                              : queries.compile(context_query_text(variables, rule, open), open);
    auto fail = [&](const xpath::Error& e) {
      run.errors.push_back({fill("Kontext {}", {rule.context}), "",
                            fill(kContextError, {rule.context, e.render()})});
      return std::vector<xpath::NodeId>{};
    };
    if (!query) return fail(query.error());
    auto result = evaluator.evaluate_nodes(*query, document);
    if (!result) return fail(result.error());
    return std::move(result).value();
  }

  void test_rule(const SchRule& rule, std::span<const xpath::NodeId> nodes,
                 const std::atomic<bool>* cancel) {
    std::string rule_lets;
    bool rule_lets_made = false;
    std::string owned_text;
    for (const SchAssert& a : rule.asserts) {
      std::string_view text;
      const base::Result<xpath::Query, xpath::Error>* query = nullptr;
      if (const std::optional<std::size_t> fixed = next_place()) {
        query = &queries.prepared(*fixed);
        text = set.queries->text(*fixed);
      } else {
        if (!std::exchange(rule_lets_made, true)) rule_lets = rule_lets_text(rule);
        std::vector<xpath::OpenSpan> open;
        owned_text = assert_query_text(variables, rule, rule_lets, a, open);
        text = owned_text;
        query = &queries.compile(owned_text, open);
      }
      if (!*query) {
        run.errors.push_back(
            {std::string(a.id), "",
             fill(kCompileError, {a.id, query->error().render(),
                                  first_characters(text, kCompileErrorQueryChars)})});
        continue;
      }
      std::size_t listed = 0;
      std::size_t errors_listed = 0;
      // Lists the finding or the error of one node, or counts it past the limit.
      auto note = [&](xpath::Node node, const base::Result<bool, xpath::Error>& holds) {
        if (holds && *holds) return;
        if (holds && listed == kMaxListedFailuresPerAssert) {
          ++run.failed.back().unlisted;
          return;
        }
        if (!holds && errors_listed == kMaxListedFailuresPerAssert) return;
        std::string location = location_of(node);
        if (holds) {
          run.failed.push_back({std::string(a.id), std::string(a.flag), std::string(a.text),
                                std::move(location), std::string(a.test)});
          ++listed;
        } else {
          ++errors_listed;
          std::string message = fill(kRunError, {a.id, holds.error().render(), location,
                                                 first_characters(text, kRunErrorQueryChars)});
          run.errors.push_back({std::string(a.id), std::move(location), std::move(message)});
        }
      };
      for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return;
        const xpath::Node node = document.document()->node(nodes[k]);
        ++run.checks;
        const auto holds = evaluator.evaluate_boolean(**query, node);
        if (!holds || !*holds) note(node, holds);
        if (k != 0 || nodes.size() < kSameOutcomeNodes ||
            !evaluator.same_boolean_at_every_node(**query, *document.document()))
          continue;
        // The same outcome at every other node (a rule of millions of contexts whose assert
        // fails at each alike): they count, and get their locations while findings are listed.
        for (std::size_t r = 1; r < nodes.size(); ++r) {
          const bool noted = holds ? *holds || listed == kMaxListedFailuresPerAssert
                                   : errors_listed == kMaxListedFailuresPerAssert;
          if (noted) {
            run.checks += nodes.size() - r;
            if (holds && !*holds) run.failed.back().unlisted += nodes.size() - r;
            break;
          }
          if (cancel && cancel->load(std::memory_order_relaxed)) return;
          ++run.checks;
          note(document.document()->node(nodes[r]), holds);
        }
        break;
      }
    }
  }
};

}  // namespace

base::Result<RuleSetRun, std::string> evaluate_rule_set(const CompiledRuleSet& set,
                                                        std::string_view xml,
                                                        const std::atomic<bool>* cancel) {
  return evaluate_rule_set(set, xml, cancel, nullptr);
}

base::Result<std::shared_ptr<const xpath::Document>, std::string> parse_rule_document(
    std::string_view xml) {
  xpath::ParseOptions options;
  options.names = std::make_shared<xpath::NameTable>();
  auto parsed = xpath::Document::parse(xml, options);
  if (!parsed) return base::Err(fill(kUnreadableXml, {parsed.error().description()}));
  return std::shared_ptr<const xpath::Document>(std::move(parsed).value());
}

base::Result<RuleSetRun, std::string> evaluate_rule_set(const CompiledRuleSet& set,
                                                        std::string_view xml,
                                                        const std::atomic<bool>* cancel,
                                                        RuleRunRemains* remains) {
  auto parsed = parse_rule_document(xml);
  if (!parsed) return base::Err(std::move(parsed).error());
  return evaluate_rule_set(set, **parsed, cancel, remains);
}

base::Result<RuleSetRun, std::string> evaluate_rule_set(const CompiledRuleSet& set,
                                                        const xpath::Document& doc,
                                                        const std::atomic<bool>* cancel,
                                                        RuleRunRemains* remains) {
  const xpath::Node document = doc.root();
  if (!document) return base::Err(std::string(kNoDocument));

  // The queries share the tree's names, as if it had been parsed into their table. The tree is
  // read whole: a name of a query that it lacks matches nothing and is not interned, so the
  // table stays as it is for those that read the tree meanwhile.
  xpath::StaticContext context = rule_set_context(set, doc.shared_names());
  context.set_new_names(xpath::NewNames::missing);
  QueryCache queries(context, set.queries.get());
  auto damaged = [] { return base::Err(std::string(kDamagedImage)); };
  const auto& path_query = queries.compile(std::string(kPathQuery));
  if (queries.damaged()) return damaged();
  if (!path_query) return base::Err(path_query.error().render());

  // Its memos go with the queries, freed after the answer.
  const auto shared_evaluator = std::make_shared<xpath::Evaluator>();
  xpath::Evaluator& evaluator = *shared_evaluator;
  evaluator.set_cancel_flag(cancel);
  DocumentVariables variables(set, queries, evaluator, document);
  RuleSetRun run;
  for (const SchPattern& p : set.patterns)
    for (const SchRule& r : p.rules) run.asserts += r.asserts.size();

  Evaluation eval{set, queries, evaluator, *path_query, document, variables, run};
  auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
  std::vector<bool> matched(doc.node_count(), false);
  std::vector<xpath::NodeId> touched;
  for (const SchPattern& pattern : set.patterns) {
    for (xpath::NodeId id : touched) matched[id] = false;
    touched.clear();
    for (const SchRule& rule : pattern.rules) {
      if (cancelled()) return base::Err(std::string(kCancelled));
      // The rule's nodes are the ones it adds to `touched`: no list of their own.
      const std::size_t first = touched.size();
      const std::vector<xpath::NodeId> nodes = eval.context_nodes(rule);
      if (touched.capacity() - first < nodes.size())
        touched.reserve(std::max(first + nodes.size(), 2 * touched.capacity()));
      for (const xpath::NodeId id : nodes) {
        if (matched[id]) continue;
        matched[id] = true;
        touched.push_back(id);
      }
      if (touched.size() == first) {
        eval.skip(rule.asserts.size());
      } else {
        eval.test_rule(rule, std::span<const xpath::NodeId>(touched).subspan(first), cancel);
      }
      if (queries.damaged()) return damaged();
    }
  }
  run.compiled_queries = queries.compiled();
  // The memos stay until exit; the stack of the largest node set of the run (millions of
  // items for a rule over all elements) would stay beside the next rule set's run.
  evaluator.release_scratch();
  if (remains) {
    remains->push_back(queries.release());
    remains->push_back(shared_evaluator);
  }
  if (cancelled()) return base::Err(std::string(kCancelled));
  return run;
}

std::string readable_node_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t i = 0;
  while (i < path.size()) {
    const char c = path[i];
    const bool step_start = out.empty() || out.back() == '/' || out.back() == '@';
    if (c == 'Q' && step_start && i + 1 < path.size() && path[i + 1] == '{') {
      ++i;  // the "Q" of an expanded name; its braces follow
      continue;
    }
    if (c == '{') {
      const std::size_t close = path.find('}', i);
      i = close == std::string_view::npos ? path.size() : close + 1;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  // Every "[1]" goes in one pass: erasing them one by one costs the square of the path's
  // length, and a hostile invoice nests a million elements deep.
  std::string kept;
  kept.reserve(out.size());
  for (std::size_t j = 0; j < out.size();) {
    if (out.compare(j, 3, "[1]") == 0) {
      j += 3;
    } else {
      kept.push_back(out[j++]);
    }
  }
  return kept;
}

}  // namespace fakturo
