// The official checks of one invoice: the schema check against the embedded XML Schemas and
// the published EN 16931 and XRechnung Schematron rules.
//
//   OfficialResult official = run_official_checks(model, decoded_text);
//   findings.insert(findings.end(), official.findings.begin(), official.findings.end());
//   official.findings.clear();                 // the caller keeps the rest as its record
//   nlohmann::json j = official_json(official);  // the analysis object's "official"
//
// run_official_checks never fails: every problem becomes a finding, a note or a count. It may
// run the rule sets on a worker thread of its own and waits for it; the result is owned by the
// caller and not shared.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/finding.hpp"
#include "fakturo/invoice_model.hpp"

namespace fakturo {

struct OfficialResult {
  bool applied = false;                // at least one rule set was evaluated
  std::vector<std::string> rule_sets;  // description of each evaluated rule set, in answer order
  std::optional<std::string> note;     // why no rule set applies or the run was not completed
  std::uint64_t fatal = 0;             // rule-layer findings with severity "error"
  std::uint64_t warnings = 0;          // failed asserts with final severity "warning"
  std::uint64_t evaluated = 0;         // checks evaluated over all rule sets
  std::uint64_t unevaluable = 0;       // rule sets failed as a whole plus unevaluable rule ids
  bool timed_out = false;              // the rule run was cut off by its time limit
  std::optional<std::string> xsd;      // name of the schema set the invoice was validated against
  std::uint64_t xsd_errors = 0;        // number of schema violations
  std::vector<Finding> findings;       // schema findings first, then the rule findings
};

// Runs the schema check and the rule sets that the model's format selects on the decoded XML
// text. Reads only the model's InvoiceFormat.
OfficialResult run_official_checks(const InvoiceModel& model, std::string_view xml_text);

// The "official" object of the analysis: applied, ruleSets, note, fatal, warnings, evaluated,
// unevaluable, timedOut, xsd, xsdErrors (the findings are not part of it).
nlohmann::json official_json(const OfficialResult& official);

}  // namespace fakturo
