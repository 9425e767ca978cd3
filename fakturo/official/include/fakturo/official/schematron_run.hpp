// The Schematron runner: evaluates compiled rule sets on an invoice, on the rule worker thread.
//
//   auto [tx, rx] = base::make_channel<std::vector<fakturo::RuleSetOutcome>>();
//   fakturo::RuleWorkerJob job{{fakturo::RuleSet::en16931_ubl, fakturo::RuleSet::xrechnung_ubl},
//                              std::string(xml), std::move(tx)};
//   auto worker = base::Thread::start("regelpruefung", 256 << 20,
//                                     [job = std::move(job)]() mutable {
//                                       fakturo::rule_worker_main(std::move(job));
//                                     });
//   auto answer = rx.recv_until(deadline);   // one list of outcomes, one per set in job order
//
// Schematron semantics: patterns in order; within a pattern each node is handled by the first
// rule whose context matches it; every assert is tested once per context node with the rule's
// variables bound. Each rule context and each assert becomes one self-contained XPath query
// (the prolog of schematron_rewrite.hpp and the query body). Each rule file is parsed and
// compiled at most once per call of rule_worker_main; the invoice is parsed once per rule set,
// unless the job brings it parsed.
//
// Stopping: the job's cancel flag is handed to the XPath engine, which checks it in its loops;
// once it is set the worker abandons its work, and its late answer is dropped by the channel.
// Everything here runs on the worker thread and shares nothing with the caller but the job.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "fakturo/model/finding.hpp"
#include "fakturo/official/schematron.hpp"
#include "xpath/document.hpp"
#include "xpath/query_image.hpp"

namespace xpath {
class Document;
}

namespace fakturo {

// The embedded rule sets: the CEN rules of EN 16931 and the KoSIT rules of XRechnung, each
// for UBL and for CII.
enum class RuleSet : std::uint8_t { en16931_ubl, en16931_cii, xrechnung_ubl, xrechnung_cii };

// Every rule set, in the order above.
inline constexpr RuleSet kRuleSets[] = {RuleSet::en16931_ubl, RuleSet::en16931_cii,
                                        RuleSet::xrechnung_ubl, RuleSet::xrechnung_cii};

// The key of the set's rule file and of its prepared image: "en16931-ubl", "xrechnung-cii", ...
std::string_view rule_set_key(RuleSet set);

// Context nodes of one assert whose failures are listed one by one; the failures on further
// nodes are only counted (in the last listed record), so that an invoice with a million
// faulty lines cannot make the answer, and the report built from it, grow without bound.
inline constexpr std::size_t MAX_LISTED_FAILURES_PER_ASSERT = MAX_LISTED_FINDINGS_PER_RULE;

// One assert that did not hold on one context node.
struct FailedAssert {
  std::string id;
  std::string flag;
  std::string text;
  std::string location;  // readable path of the context node; "" when unknown
  std::string test;      // the test as prepared
  // Further nodes of the same rule on which the assert failed, not listed themselves (only
  // in the MAX_LISTED_FAILURES_PER_ASSERT-th record of an assert).
  std::uint64_t unlisted = 0;
};

// A rule context or assert test that could not be evaluated.
struct RuleError {
  std::string rule;      // the assert id, or "Kontext " and the rule context
  std::string location;  // readable path of the node it failed on; "" when not node-bound
  std::string text;      // the whole technical message (German frame, engine's rendering)
};

struct RuleSetRun {
  std::vector<FailedAssert> failed;  // asserts in rule order, each in context-node order
  // In the order met; of the nodes on which one assert's test cannot be evaluated the first
  // MAX_LISTED_FAILURES_PER_ASSERT are listed (the driver reports a rule once anyway).
  std::vector<RuleError> errors;
  std::uint64_t checks = 0;   // assert evaluations, failing ones included
  std::uint64_t asserts = 0;  // asserts in the rule set, whether they ran or not
  // Queries compiled during the run: all of them for a set compiled from its rule file, for a
  // prepared set those it does not bring (prologs with values that only this invoice gives).
  std::uint64_t compiled_queries = 0;
};

struct RuleSetOutcome {
  RuleSet rule_set;
  std::variant<RuleSetRun, std::string> result;  // the run, or why the set could not run
};

using RuleSetAnswer = std::vector<RuleSetOutcome>;

// Where the worker takes a rule file's text from: the embedded files by default. Tests put
// their own rule files here.
// A source without the file of a set makes that set fail as unknown.
using RuleFileSource = std::function<std::optional<std::string_view>(RuleSet set)>;

struct RuleWorkerJob {
  RuleWorkerJob(std::vector<RuleSet> r, std::string x, base::Sender<RuleSetAnswer> s)
      : rule_sets(std::move(r)), xml(std::move(x)), sender(std::move(s)) {}
  // A job on an invoice already parsed: every rule set runs on that tree.
  RuleWorkerJob(std::vector<RuleSet> r, std::shared_ptr<const xpath::Document> t,
                base::Sender<RuleSetAnswer> s)
      : rule_sets(std::move(r)), tree(std::move(t)), sender(std::move(s)) {}

  std::vector<RuleSet> rule_sets;  // in the order the outcomes are wanted
  std::string xml;                 // owned copy of the decoded invoice text, parsed per rule set
  // Or the invoice as parsed, owned together with whoever made it: it outlives a worker that
  // is left running after its time limit. The worker interns into its name table, so nothing
  // else may use the tree while the worker runs.
  std::shared_ptr<const xpath::Document> tree;
  base::Sender<RuleSetAnswer> sender;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  RuleFileSource rule_files;  // empty: the embedded rule files
};

// The body of the rule worker: runs every rule set of the job and sends one list of outcomes
// (an outcome per set, in job order), then ends. A gone receiver drops the answer silently.
void rule_worker_main(RuleWorkerJob job);

// The rule set: the one prepared at build time with its queries compiled, or, with rule files
// given, compiled and prepared from its file. A set whose file or image is missing gives
// "unbekanntes Regelwerk {key}"; a rule file its error text; a damaged prepared set "das
// vorbereitete Regelwerk ist beschädigt".
base::Result<std::shared_ptr<const CompiledRuleSet>, std::string> load_rule_set(
    RuleSet set, const RuleFileSource& rule_files = {});

// The rule set compiled and prepared from its rule file (the embedded one without rule files),
// its queries left to be compiled on first use.
base::Result<std::shared_ptr<const CompiledRuleSet>, std::string> compile_rule_set(
    RuleSet set, const RuleFileSource& rule_files = {});

// Evaluates a prepared rule set on the invoice text. An error text when the rule set cannot
// run at all (unreadable invoice); single failing rules are listed in the run's errors. When
// `cancel` becomes true the evaluation stops early with an error text.
base::Result<RuleSetRun, std::string> evaluate_rule_set(const CompiledRuleSet& set,
                                                        std::string_view xml,
                                                        const std::atomic<bool>* cancel = nullptr);

// What evaluations leave for later freeing: their compiled queries, whose teardown costs about
// a quarter of an evaluation. The worker frees them after its answer is sent, so that the
// waiting check is not held up by it.
using RuleRunRemains = std::vector<std::shared_ptr<const void>>;

// As above; the compiled queries go to `remains` (when given) instead of being freed before
// the return.
base::Result<RuleSetRun, std::string> evaluate_rule_set(const CompiledRuleSet& set,
                                                        std::string_view xml,
                                                        const std::atomic<bool>* cancel,
                                                        RuleRunRemains* remains);

// The invoice as the rule sets read it, parsed once for all rule sets of a check (their queries
// intern their names into its name table), or the error text of an unreadable invoice.
base::Result<std::shared_ptr<const xpath::Document>, std::string> parse_rule_document(
    std::string_view xml);

// As above, on a parsed invoice (from parse_rule_document or the reader); the queries are
// compiled into the tree's name table, which no other thread may use meanwhile.
base::Result<RuleSetRun, std::string> evaluate_rule_set(const CompiledRuleSet& set,
                                                        const xpath::Document& document,
                                                        const std::atomic<bool>* cancel,
                                                        RuleRunRemains* remains);

// A query text as a run makes it, with the spans that hold values of global variables computed
// for one document (string literals and true()/false()).
struct RuleQueryText {
  std::string text;
  std::vector<xpath::OpenSpan> open;
};

// The texts of the queries that a run of the set on this document compiles, whichever rules
// find context nodes there: the location query, every rule context and assert with the prolog
// that the document's global variables give, and the queries of those variables. A document
// whose variables have other values gives the same texts but for their open spans, unless a
// value is of another kind (a node set, an error, two strings instead of one).
std::vector<RuleQueryText> rule_set_query_texts(const CompiledRuleSet& set,
                                                const xpath::Document& document);

// The query image (xpath/query_image.hpp) of these texts compiled as the set's runs compile
// them, each found by its text but for its open spans; texts that do not compile are left out
// (a run meets their error itself).
base::Result<std::string, std::string> prepare_rule_set_queries(
    const CompiledRuleSet& set, const std::vector<RuleQueryText>& texts);

// The query places of the set (CompiledRuleSet::query_places) in an image of its queries.
std::vector<std::uint32_t> rule_set_query_places(const CompiledRuleSet& set,
                                                 const xpath::QueryImage& image);

// The query of a rule context (without the prolog of the set's variables): one query over the
// whole document, the alternatives split at the "|" outside literals and brackets, each one
// that is not absolute searched at any depth ("a | /b" gives "//(a) | /b").
std::string context_query_body(std::string_view context);

// The readable form of a node path as fn:path writes it: namespaces left out, positions only
// where they are not 1 ("/Q{ns}Invoice[1]/Q{ns}InvoiceLine[2]/@Q{ns}x" reads
// "/Invoice/InvoiceLine[2]/@x").
std::string readable_node_path(std::string_view path);

}  // namespace fakturo
