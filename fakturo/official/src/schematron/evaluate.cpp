#include <optional>
#include <unordered_map>
#include <utility>

#include "base/text_template.hpp"
#include "fakturo/official/schematron_rewrite.hpp"
#include "fakturo/official/schematron_run.hpp"
#include "schematron/text.hpp"
#include "xpath/xpath.hpp"

namespace fakturo {
namespace {

using base::fill;
using schematron_detail::first_characters;
using schematron_detail::trim;

constexpr std::string_view kUnreadableXml = "XML für Regelprüfung nicht lesbar: {}";
constexpr std::string_view kNoDocument = "Dokument fehlt";
constexpr std::string_view kCancelled = "Regelprüfung abgebrochen";
constexpr std::string_view kContextError = "Kontext {}: {}";
constexpr std::string_view kCompileError = "{}: {} in {}";
constexpr std::string_view kRunError = "{}: {} @ {} in {}";

constexpr std::string_view kXsNamespace = "http://www.w3.org/2001/XMLSchema";

// Query texts in error texts are cut after this many characters.
constexpr std::size_t kCompileErrorQueryChars = 600;
constexpr std::size_t kRunErrorQueryChars = 900;

// A rule context as one query over the whole document: its alternatives split at the "|"
// outside literals and brackets, each one that is not absolute searched at any depth.
std::string context_query_body(std::string_view context) {
  std::vector<std::string_view> alternatives;
  char quote = 0;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < context.size(); ++i) {
    const char c = context[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == '|' && depth == 0) {
      alternatives.push_back(context.substr(start, i - start));
      start = i + 1;
    }
  }
  alternatives.push_back(context.substr(start));
  std::vector<std::string> parts;
  for (std::string_view a : alternatives) {
    a = trim(a);
    if (a.empty()) continue;
    parts.push_back(a.starts_with("/") ? std::string(a) : fill("//({})", {a}));
  }
  return base::join(parts, " | ");
}

// An XPath literal of an atomic value, or none for values that a literal does not carry
// exactly (nodes, doubles, dates, functions).
std::optional<std::string> literal_of(const xpath::Item& item) {
  const std::string text = item.string_value();
  auto quoted = [&] {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'') out.push_back('\'');
      out.push_back(c);
    }
    out.push_back('\'');
    return out;
  };
  switch (item.type()) {
    case xpath::ItemType::string:
      return quoted();
    case xpath::ItemType::untyped_atomic:
      return fill("xs:untypedAtomic({})", {quoted()});
    case xpath::ItemType::boolean:
      return fill("{}()", {text});
    case xpath::ItemType::integer:
      return fill("xs:integer({})", {quoted()});
    case xpath::ItemType::decimal:
      return fill("xs:decimal({})", {quoted()});
    default:
      return std::nullopt;
  }
}

// What the global variables of the rule set are bound to in one document. Schematron
// evaluates a global variable once, with the document node as focus. A value made of strings,
// booleans, integers and decimals is computed once per document and bound as a literal; any
// other value (nodes, or an error, which then surfaces in the queries that use it) is bound to
// its expression with the document node as focus.
class DocumentVariables {
 public:
  DocumentVariables(const CompiledRuleSet& set, const xpath::StaticContext& context,
                    xpath::Evaluator& evaluator, xpath::Node document)
      : set_(set),
        context_(context),
        evaluator_(evaluator),
        document_(document),
        builder_(set),
        computed_(set.lets.size(), false) {}

  // The prolog of a query over the expressions, with the variables it needs computed first.
  std::string prolog(const std::vector<std::string_view>& expressions) {
    if (set_.lets.empty() && set_.functions.empty()) return {};
    PrologBuilder::Needs needs = builder_.needs(expressions);
    if (!needs.any) return {};
    bool changed = false;
    for (std::size_t i = 0; i < set_.lets.size(); ++i) {
      if (needs.lets[i] && !computed_[i]) changed |= compute(i);
    }
    if (changed) needs = builder_.needs(expressions);  // a literal needs nothing further
    return builder_.prolog(needs);
  }

 private:
  // Computes one variable at the document node; true when it became a literal.
  bool compute(std::size_t i) {
    computed_[i] = true;
    const std::string_view value = set_.lets[i].value;
    const std::string query_text = prolog({value}) + std::string(value);
    auto query = xpath::Query::compile(query_text, context_);
    if (!query) return false;
    auto result = evaluator_.evaluate(*query, document_);
    if (!result) return false;
    std::vector<std::string> items;
    for (const xpath::Item& item : *result) {
      auto literal = literal_of(item);
      if (!literal) return false;
      items.push_back(std::move(*literal));
    }
    builder_.bind(
        i, items.size() == 1 ? std::move(items[0]) : fill("({})", {base::join(items, ", ")}));
    return true;
  }

  const CompiledRuleSet& set_;
  const xpath::StaticContext& context_;
  xpath::Evaluator& evaluator_;
  xpath::Node document_;
  PrologBuilder builder_;
  std::vector<bool> computed_;
};

// Compiled queries by text: rule files repeat many tests word for word (the code-list checks
// of different elements), and each distinct text is compiled once per document.
class QueryCache {
 public:
  explicit QueryCache(const xpath::StaticContext& context) : context_(context) {}

  const base::Result<xpath::Query, xpath::Error>& compile(const std::string& text) {
    auto it = queries_->find(text);
    if (it == queries_->end())
      it = queries_->emplace(text, xpath::Query::compile(text, context_)).first;
    return it->second;
  }

  // The compiled queries, for freeing elsewhere; the cache is empty afterwards.
  std::shared_ptr<const void> release() {
    return std::exchange(queries_, std::make_shared<Queries>());
  }

 private:
  using Queries = std::unordered_map<std::string, base::Result<xpath::Query, xpath::Error>>;
  const xpath::StaticContext& context_;
  std::shared_ptr<Queries> queries_ = std::make_shared<Queries>();
};

struct Evaluation {
  const CompiledRuleSet& set;
  const xpath::StaticContext& context;
  QueryCache& queries;
  xpath::Evaluator& evaluator;
  const xpath::Query& path_query;
  xpath::Node document;
  DocumentVariables& variables;
  RuleSetRun& run;

  std::string location_of(xpath::Node node) {
    auto path = evaluator.evaluate(path_query, node);
    if (!path || path->empty()) return {};
    return readable_node_path((*path)[0].string_value());
  }

  // The nodes of the rule's context, in result order; an error is recorded and gives none.
  std::vector<xpath::Node> context_nodes(const SchRule& rule) {
    const std::string body = context_query_body(rule.context);
    const std::string text = variables.prolog({body}) + body;
    const auto& query = queries.compile(text);
    auto fail = [&](const xpath::Error& e) {
      run.errors.push_back({fill("Kontext {}", {rule.context}), "",
                            fill(kContextError, {rule.context, e.render()})});
      return std::vector<xpath::Node>{};
    };
    if (!query) return fail(query.error());
    auto result = evaluator.evaluate(*query, document);
    if (!result) return fail(result.error());
    std::vector<xpath::Node> nodes;
    for (const xpath::Item& item : *result) {
      if (item.is_node()) nodes.push_back(item.node());
    }
    return nodes;
  }

  void test_rule(const SchRule& rule, const std::vector<xpath::Node>& nodes,
                 const std::atomic<bool>* cancel) {
    std::vector<std::string> bindings;
    bindings.reserve(rule.lets.size());
    for (const SchLet& let : rule.lets)
      bindings.push_back(fill("${} := ({})", {let.name, let.value}));
    const std::string rule_lets =
        bindings.empty() ? "" : fill("let {} return ", {base::join(bindings, ", ")});
    for (const SchAssert& a : rule.asserts) {
      std::vector<std::string_view> expressions{a.test};
      for (const SchLet& let : rule.lets) expressions.push_back(let.value);
      const std::string text =
          variables.prolog(expressions) + rule_lets + fill("boolean({})", {a.test});
      const auto& query = queries.compile(text);
      if (!query) {
        run.errors.push_back(
            {a.id, "",
             fill(kCompileError, {a.id, query.error().render(),
                                  first_characters(text, kCompileErrorQueryChars)})});
        continue;
      }
      std::size_t listed = 0;
      std::size_t errors_listed = 0;
      for (xpath::Node node : nodes) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return;
        ++run.checks;
        auto holds = evaluator.evaluate_boolean(*query, node);
        if (holds && *holds) continue;
        if (holds && listed == MAX_LISTED_FAILURES_PER_ASSERT) {
          ++run.failed.back().unlisted;
          continue;
        }
        if (!holds && errors_listed == MAX_LISTED_FAILURES_PER_ASSERT) continue;
        std::string location = location_of(node);
        if (holds) {
          run.failed.push_back({a.id, a.flag, a.text, std::move(location), a.test});
          ++listed;
        } else {
          ++errors_listed;
          std::string message = fill(kRunError, {a.id, holds.error().render(), location,
                                                 first_characters(text, kRunErrorQueryChars)});
          run.errors.push_back({a.id, std::move(location), std::move(message)});
        }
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

  // The queries share the tree's names, as if it had been parsed into their table.
  xpath::StaticContext context(doc.shared_names());
  for (const auto& [prefix, uri] : set.namespaces) context.declare_namespace(prefix, uri);
  context.declare_namespace("xs", kXsNamespace);
  auto path_query = xpath::Query::compile("path(.)", context);
  if (!path_query) return base::Err(path_query.error().render());

  xpath::Evaluator evaluator;
  evaluator.set_cancel_flag(cancel);
  DocumentVariables variables(set, context, evaluator, document);
  RuleSetRun run;
  for (const SchPattern& p : set.patterns)
    for (const SchRule& r : p.rules) run.asserts += r.asserts.size();

  QueryCache queries(context);
  Evaluation eval{set, context, queries, evaluator, *path_query, document, variables, run};
  auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
  std::vector<bool> matched(doc.node_count(), false);
  std::vector<xpath::NodeId> touched;
  for (const SchPattern& pattern : set.patterns) {
    for (xpath::NodeId id : touched) matched[id] = false;
    touched.clear();
    for (const SchRule& rule : pattern.rules) {
      if (cancelled()) return base::Err(std::string(kCancelled));
      std::vector<xpath::Node> nodes;
      for (xpath::Node node : eval.context_nodes(rule)) {
        if (node.document() != &doc || matched[node.id()]) continue;
        matched[node.id()] = true;
        touched.push_back(node.id());
        nodes.push_back(node);
      }
      if (!nodes.empty()) eval.test_rule(rule, nodes, cancel);
    }
  }
  if (remains) remains->push_back(queries.release());
  if (cancelled()) return base::Err(std::string(kCancelled));
  return run;
}

}  // namespace fakturo
