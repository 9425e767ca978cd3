// The official checks of one invoice: the schema check against the embedded XML Schemas and
// the published EN 16931 and XRechnung Schematron rules.
//
//   OfficialResult official = run_official_checks(model, decoded_text);
//   findings.insert(findings.end(), official.findings.begin(), official.findings.end());
//   official.findings.clear();                 // the caller keeps the rest as its record
//
// run_official_checks never fails: every problem becomes a finding, a note or a count. It starts
// the rule sets on the rule worker thread "regelpruefung" (256 MiB stack; OfficialChecks starts
// it before the model is read), runs the schema check on the calling thread meanwhile (or takes the
// one started ahead, SchemaCheckAhead), and waits for the worker's one answer until 90 seconds
// after its start. The findings come in the same order either way, the schema's first. The worker
// is never joined: when the time is up it is told to stop (through the XPath engine's cancel flag)
// and left to end by itself; its late answer is dropped. The result is owned by the caller and not
// shared.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/model/finding.hpp"
#include "fakturo/model/invoice_model.hpp"
#include "fakturo/model/official_result.hpp"
#include "fakturo/official/schematron_run.hpp"
#include "xpath/document.hpp"

namespace fakturo {

inline constexpr std::uint64_t kOfficialTimeLimitSecs = 90;
inline constexpr std::size_t kRuleWorkerStackSize = 256u << 20;
struct SchemaCheck;  // fakturo/schema_check/xsd_check.hpp

inline constexpr std::size_t kSchemaCheckStackSize = 64u << 20;

// The schema check of a text, started early on the thread "schemapruefung" so that it runs
// while the caller still parses and reads the invoice:
//
//   SchemaCheckAhead ahead(text);           // the kind guessed from the root's start tag
//   auto tree = parse_xml(text);
//   ahead.confirm(**tree);                  // before the tree is handed on
//   ... read the model ...
//   run_official_checks(model, text, std::move(tree), ahead);
//
// The text must outlive the object. Without a thread the check runs when it is taken; an
// exception of the check comes out of take(). The destructor waits for the thread.
class SchemaCheckAhead {
 public:
  // The check with the kind of the tree's root.
  SchemaCheckAhead(std::string_view xml_text, const xpath::Document& tree);
  // The check with the kind that the text's first start tag gives (schema_kind_of_text),
  // started only when that is one; confirm() completes it.
  explicit SchemaCheckAhead(std::string_view xml_text);
  ~SchemaCheckAhead();
  SchemaCheckAhead(const SchemaCheckAhead&) = delete;
  SchemaCheckAhead& operator=(const SchemaCheckAhead&) = delete;

  // Keeps the check under way when the parse of the text gives the kind it runs with; starts
  // it anew with the tree's kind otherwise (a guess that was wrong, or none).
  void confirm(const xpath::Document& tree);

  // The check's result; waits for it. May be called once.
  std::optional<SchemaCheck> take();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs the schema check and the rule sets that the model's format selects on the decoded XML
// text. Reads only the model's InvoiceFormat.
OfficialResult run_official_checks(const InvoiceModel& model, std::string_view xml_text);

// What tests change of the rule run: a shorter time limit and rule files of their own.
struct OfficialCheckOptions {
  std::chrono::milliseconds time_limit{kOfficialTimeLimitSecs * 1000};
  RuleFileSource rule_files;  // empty: the embedded rule files
  // Called on the calling thread after the rule worker has started, just before the schema
  // check (tests hold the check there).
  std::function<void()> before_schema_check;
  // Called once on the calling thread after the schema check, while the rule worker may still
  // run: work the caller needs only afterwards, done in the time it would wait.
  std::function<void()> beside_rules;
};

OfficialResult run_official_checks(const InvoiceModel& model, std::string_view xml_text,
                                   const OfficialCheckOptions& options);

// As above, with the text already parsed: `tree` is a parse of xml_text (the reader's guarded
// parse), from which the schema check takes the root element and on which the rule sets run,
// so that neither parses the text again. The rule worker owns the tree together with the
// caller and keeps it while it runs (also past the time limit); it only reads it, its name
// table included, so the caller may go on reading the tree meanwhile.
OfficialResult run_official_checks(const InvoiceModel& model, std::string_view xml_text,
                                   std::shared_ptr<const xpath::Document> tree,
                                   const OfficialCheckOptions& options = {});

// As above, with the schema check already under way.
OfficialResult run_official_checks(const InvoiceModel& model, std::string_view xml_text,
                                   std::shared_ptr<const xpath::Document> tree,
                                   SchemaCheckAhead& schema_check);

// The official checks begun before the model is read: the rule worker starts at construction,
// with the rule sets that `format` selects, so that it runs while the caller reads the model
// from the same tree; finish() runs the schema check and waits for the worker, as
// run_official_checks does.
//
//   OfficialChecks checks(format, text, tree);   // the format that the tree's root gives
//   InvoiceModel model = ... read from *tree ...;
//   OfficialResult result = checks.finish(model);
//
// `format` need hold only what the rule sets are selected by: the syntax, and the standard and
// e-invoice capability that the classification gives; the answer is read with the model's
// format. The text must outlive the object. An object that is not finished tells its worker to
// stop when it goes. Belongs to one thread.
class OfficialChecks {
 public:
  OfficialChecks(const InvoiceFormat& format, std::string_view xml_text,
                 std::shared_ptr<const xpath::Document> tree,
                 const OfficialCheckOptions& options = {});
  // Without a tree: the worker and the schema check parse the text each.
  OfficialChecks(const InvoiceFormat& format, std::string_view xml_text,
                 const OfficialCheckOptions& options);
  ~OfficialChecks();
  OfficialChecks(const OfficialChecks&) = delete;  // owns the worker's run
  OfficialChecks& operator=(const OfficialChecks&) = delete;

  // The result for the model read meanwhile; with the schema check started ahead. Called once.
  OfficialResult finish(const InvoiceModel& model);
  OfficialResult finish(const InvoiceModel& model, SchemaCheckAhead& schema_check);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Turns the rule worker's answer into findings and counts: the BT-24 white-space finding, then
// per rule set its failed asserts (severity from the flag, KoSIT overrides, cleaned message,
// business term, location hint) and its unevaluable rules, once per rule id and set.
void apply_rule_answer(OfficialResult& result, const InvoiceFormat& format,
                       const RuleSetAnswer& answer);

}  // namespace fakturo
