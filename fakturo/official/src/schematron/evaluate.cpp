#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/text_template.hpp"
#include "fakturo/official/schematron_rewrite.hpp"
#include "fakturo/official/schematron_run.hpp"
#include "schematron/text.hpp"
#include "xpath/query_image.hpp"
#include "xpath/xpath.hpp"

namespace fakturo {
namespace {

using base::fill;
using schematron_detail::first_characters;
using schematron_detail::trim;

constexpr std::string_view kUnreadableXml = "XML für Regelprüfung nicht lesbar: {}";
constexpr std::string_view kNoDocument = "Dokument fehlt";
constexpr std::string_view kCancelled = "Regelprüfung abgebrochen";
constexpr std::string_view kDamagedImage = "das vorbereitete Regelwerk ist beschädigt";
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

// An XPath literal of an atomic value with the span of the value's own text in it (the string
// literal, or the call true() or false()), or none for values that a literal does not carry
// exactly (nodes, doubles, dates, functions).
struct Literal {
  std::string text;
  xpath::OpenSpan open;
};

std::optional<Literal> literal_of(const xpath::Item& item) {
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
  auto call = [&](std::string_view name) {
    std::string out = std::string(name) + "(" + quoted() + ")";
    return Literal{
        out,
        {static_cast<std::uint32_t>(name.size() + 1), static_cast<std::uint32_t>(out.size() - 1)}};
  };
  auto whole = [](std::string out) {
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

// Compiled queries by text: rule files repeat many tests word for word (the code-list checks
// of different elements), and each distinct text is compiled once per document. A query that
// the rule set brings prepared is loaded from its image instead of being compiled; the values
// of global variables in its prolog (its open spans) may differ from those it was prepared
// with.
class QueryCache {
 public:
  QueryCache(const xpath::StaticContext& context, const xpath::QueryImage* image)
      : context_(context), image_(image) {
    if (image_) queries_->prepared.resize(image_->size());
  }
  QueryCache(const QueryCache&) = delete;
  QueryCache& operator=(const QueryCache&) = delete;

  const base::Result<xpath::Query, xpath::Error>& compile(
      const std::string& text, const std::vector<xpath::OpenSpan>& open = {}) {
    auto it = queries_->by_text.find(text);
    if (it == queries_->by_text.end()) {
      if (recorded_) recorded_->push_back({text, open});
      it = queries_->by_text.emplace(text, load_or_compile(text, open)).first;
    }
    return it->second;
  }

  // The prepared query of number i (below the image's size), loaded on first use.
  const base::Result<xpath::Query, xpath::Error>& prepared(std::size_t i) {
    auto& slot = queries_->prepared[i];
    if (!slot) {
      slot.emplace(loader().load(i));
      damaged_ |= !*slot;
    }
    return *slot;
  }

  // Every text asked for from now on is appended to `texts` (each once).
  void record(std::vector<RuleQueryText>* texts) { recorded_ = texts; }
  // Queries compiled because the image had no prepared form of them.
  std::uint64_t compiled() const { return compiled_; }
  // Whether a prepared query that the run used could not be loaded: the image is damaged.
  bool damaged() const { return damaged_; }

  // The compiled queries and their loader, for freeing elsewhere; the cache is empty
  // afterwards.
  std::shared_ptr<const void> release() {
    return std::exchange(queries_, std::make_shared<Queries>());
  }

 private:
  xpath::QueryLoader& loader() {
    auto& loader = queries_->loader;
    if (!loader) loader = std::make_unique<xpath::QueryLoader>(*image_, context_.names());
    return *loader;
  }

  base::Result<xpath::Query, xpath::Error> load_or_compile(
      const std::string& text, const std::vector<xpath::OpenSpan>& open) {
    if (image_) {
      if (auto i = image_->find(text, open)) {
        auto loaded = loader().load(*i, text, open);
        damaged_ |= !loaded;
        return loaded;
      }
    }
    ++compiled_;
    return xpath::Query::compile(text, context_);
  }

  struct Queries {
    std::unordered_map<std::string, base::Result<xpath::Query, xpath::Error>> by_text;
    // Per prepared query of the image, once loaded.
    std::vector<std::optional<base::Result<xpath::Query, xpath::Error>>> prepared;
    std::unique_ptr<xpath::QueryLoader> loader;  // with the names interned, patterns compiled
  };
  const xpath::StaticContext& context_;
  const xpath::QueryImage* image_;
  std::shared_ptr<Queries> queries_ = std::make_shared<Queries>();
  std::vector<RuleQueryText>* recorded_ = nullptr;
  std::uint64_t compiled_ = 0;
  bool damaged_ = false;
};

// What the global variables of the rule set are bound to in one document. Schematron
// evaluates a global variable once, with the document node as focus. A value made of strings,
// booleans, integers and decimals is computed once per document and bound as a literal; any
// other value (nodes, or an error, which then surfaces in the queries that use it) is bound to
// its expression with the document node as focus.
class DocumentVariables {
 public:
  DocumentVariables(const CompiledRuleSet& set, QueryCache& queries, xpath::Evaluator& evaluator,
                    xpath::Node document)
      : set_(set),
        queries_(queries),
        evaluator_(evaluator),
        document_(document),
        builder_(set),
        computed_(set.lets.size(), false) {}

  // The prolog of a query over the expressions, with the variables it needs computed first;
  // the open spans of the values computed for this document go to `open`.
  std::string prolog(const std::vector<std::string_view>& expressions,
                     std::vector<xpath::OpenSpan>& open) {
    if (set_.lets.empty() && set_.functions.empty()) return {};
    PrologBuilder::Needs needs = builder_.needs(expressions);
    if (!needs.any) return {};
    bool changed = false;
    for (std::size_t i = 0; i < set_.lets.size(); ++i) {
      if (needs.lets[i] && !computed_[i]) changed |= compute(i);
    }
    if (changed) needs = builder_.needs(expressions);  // a literal needs nothing further
    return builder_.prolog(needs, &open);
  }

 private:
  // Computes one variable at the document node; true when it became a literal.
  bool compute(std::size_t i) {
    computed_[i] = true;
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
      const auto at = static_cast<std::uint32_t>(text.size());
      spans.push_back({at + items[k].open.start, at + items[k].open.end});
      text += items[k].text;
    }
    text += ")";
    builder_.bind(i, std::move(text), std::move(spans));
    return true;
  }

  const CompiledRuleSet& set_;
  QueryCache& queries_;
  xpath::Evaluator& evaluator_;
  xpath::Node document_;
  PrologBuilder builder_;
  std::vector<bool> computed_;
};

// The let clause of a rule's own variables ("" without any).
std::string rule_lets_text(const SchRule& rule) {
  std::vector<std::string> bindings;
  bindings.reserve(rule.lets.size());
  for (const SchLet& let : rule.lets)
    bindings.push_back(fill("${} := ({})", {let.name, let.value}));
  return bindings.empty() ? "" : fill("let {} return ", {base::join(bindings, ", ")});
}

std::string context_query_text(DocumentVariables& variables, const SchRule& rule,
                               std::vector<xpath::OpenSpan>& open) {
  const std::string body = context_query_body(rule.context);
  return variables.prolog({body}, open) + body;
}

std::string assert_query_text(DocumentVariables& variables, const SchRule& rule,
                              std::string_view rule_lets, const SchAssert& a,
                              std::vector<xpath::OpenSpan>& open) {
  std::vector<std::string_view> expressions{a.test};
  for (const SchLet& let : rule.lets) expressions.push_back(let.value);
  return variables.prolog(expressions, open) + std::string(rule_lets) +
         fill("boolean({})", {a.test});
}

constexpr std::string_view kPathQuery = "path(.)";

// The static context of a rule set's queries, with names interned into `names`.
xpath::StaticContext rule_set_context(const CompiledRuleSet& set,
                                      std::shared_ptr<xpath::NameTable> names) {
  xpath::StaticContext context(std::move(names));
  for (const auto& [prefix, uri] : set.namespaces) context.declare_namespace(prefix, uri);
  context.declare_namespace("xs", kXsNamespace);
  return context;
}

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

  // The nodes of the rule's context, in result order; an error is recorded and gives none.
  // The prepared query of the next place (a rule context or an assert, in rule set order) when
  // its text is the same for every document, or none.
  std::optional<std::size_t> next_place() {
    const std::size_t at = place++;
    if (at >= set.query_places.size() || set.query_places[at] == 0) return std::nullopt;
    return set.query_places[at] - 1;
  }

  // Passes over the next places (the asserts of a rule without context nodes).
  void skip(std::size_t places) { place += places; }

  std::vector<xpath::Node> context_nodes(const SchRule& rule) {
    std::vector<xpath::OpenSpan> open;
    const std::optional<std::size_t> fixed = next_place();
    const auto& query = fixed ? queries.prepared(*fixed)
                              : queries.compile(context_query_text(variables, rule, open), open);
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
            {a.id, "",
             fill(kCompileError, {a.id, query->error().render(),
                                  first_characters(text, kCompileErrorQueryChars)})});
        continue;
      }
      std::size_t listed = 0;
      std::size_t errors_listed = 0;
      for (xpath::Node node : nodes) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return;
        ++run.checks;
        auto holds = evaluator.evaluate_boolean(**query, node);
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
  const xpath::StaticContext context = rule_set_context(set, doc.shared_names());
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
      std::vector<xpath::Node> nodes;
      for (xpath::Node node : eval.context_nodes(rule)) {
        if (node.document() != &doc || matched[node.id()]) continue;
        matched[node.id()] = true;
        touched.push_back(node.id());
        nodes.push_back(node);
      }
      if (nodes.empty()) {
        eval.skip(rule.asserts.size());
      } else {
        eval.test_rule(rule, nodes, cancel);
      }
      if (queries.damaged()) return damaged();
    }
  }
  run.compiled_queries = queries.compiled();
  if (remains) {
    remains->push_back(queries.release());
    remains->push_back(shared_evaluator);
  }
  if (cancelled()) return base::Err(std::string(kCancelled));
  return run;
}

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
        open.clear();
        const std::string text = assert_query_text(variables, rule, rule_lets, a, open);
        queries.compile(text, open);
      }
    }
  }
  return texts;
}

base::Result<std::string, std::string> prepare_rule_set_queries(
    const CompiledRuleSet& set, const std::vector<RuleQueryText>& texts) {
  const xpath::StaticContext context = rule_set_context(set, std::make_shared<xpath::NameTable>());
  xpath::QueryImageWriter writer;
  for (const RuleQueryText& q : texts) {
    auto query = xpath::Query::compile(q.text, context);
    if (!query) continue;  // a run compiles it and meets the same error
    // A query whose open values the compile reads is kept for exactly its text.
    auto added = writer.add(*query, q.open);
    if (!added && !q.open.empty()) added = writer.add(*query);
    if (!added) return base::Err(std::move(added).error());
  }
  return writer.finish();
}

std::vector<std::uint32_t> rule_set_query_places(const CompiledRuleSet& set,
                                                 const xpath::QueryImage& image) {
  const PrologBuilder builder(set);
  std::vector<std::uint32_t> places;
  auto place = [&](const std::vector<std::string_view>& expressions, auto text) {
    std::optional<std::size_t> found;
    if (!builder.needs(expressions).any) found = image.find(text());
    places.push_back(found ? static_cast<std::uint32_t>(*found + 1) : 0);
  };
  for (const SchPattern& pattern : set.patterns) {
    for (const SchRule& rule : pattern.rules) {
      const std::string body = context_query_body(rule.context);
      place({body}, [&]() -> const std::string& { return body; });
      const std::string rule_lets = rule_lets_text(rule);
      for (const SchAssert& a : rule.asserts) {
        std::vector<std::string_view> expressions{a.test};
        for (const SchLet& let : rule.lets) expressions.push_back(let.value);
        place(expressions, [&] { return rule_lets + fill("boolean({})", {a.test}); });
      }
    }
  }
  return places;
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
