// The queries of a rule set for one document, shared by the run and by the build-time
// preparation: their texts, the values of the global variables bound into them, and the cache
// of the queries compiled or loaded from the image. Internal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fakturo/official/schematron_rewrite.hpp"
#include "fakturo/official/schematron_run.hpp"
#include "xpath/query_image.hpp"
#include "xpath/xpath.hpp"

namespace fakturo::schematron_detail {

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
      const std::string& text, const std::vector<xpath::OpenSpan>& open = {});

  // The prepared query of number i (below the image's size), loaded on first use.
  const base::Result<xpath::Query, xpath::Error>& prepared(std::size_t i);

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
  xpath::QueryLoader& loader();

  base::Result<xpath::Query, xpath::Error> load_or_compile(
      const std::string& text, const std::vector<xpath::OpenSpan>& open);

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
        computed_(set.lets.size(), 0) {}

  // The prolog of a query over the expressions, with the variables it needs computed first;
  // the open spans of the values computed for this document go to `open`.
  std::string prolog(const std::vector<std::string_view>& expressions,
                     std::vector<xpath::OpenSpan>& open);

 private:
  // Computes one variable at the document node; true when it became a literal.
  bool compute(std::size_t i);

  const CompiledRuleSet& set_;
  QueryCache& queries_;
  xpath::Evaluator& evaluator_;
  xpath::Node document_;
  PrologBuilder builder_;
  std::vector<std::uint8_t> computed_;
};

// The let clause of a rule's own variables ("" without any).
std::string rule_lets_text(const SchRule& rule);

std::string context_query_text(DocumentVariables& variables, const SchRule& rule,
                               std::vector<xpath::OpenSpan>& open);

std::string assert_query_text(DocumentVariables& variables, const SchRule& rule,
                              std::string_view rule_lets, const SchAssert& a,
                              std::vector<xpath::OpenSpan>& open);

inline constexpr std::string_view kPathQuery = "path(.)";

// The static context of a rule set's queries, with names interned into `names`.
xpath::StaticContext rule_set_context(const CompiledRuleSet& set,
                                      std::shared_ptr<xpath::NameTable> names);

}  // namespace fakturo::schematron_detail
