// The system's own plausibility and calculation rules over the invoice model.
//
//   std::vector<Finding> own;
//   try {
//     own = run_plausibility_rules(model);
//   } catch (...) {
//     // one "INTERN" warning of layer "Plausibilität" instead (the XML check entry)
//   }
//
// The rules read only the model (and today's local date for the future issue date) and
// return the findings in the order raised; a completed run returns at least one finding,
// the info "OK" when no rule fired. The run keeps no state and touches nothing shared:
// concurrent runs on different threads are safe.
//
// Failure: a sum, difference, product or quotient of amounts outside the range of the
// 96-bit decimal ends the run with PlausibilityFailure; nothing of the run is returned.
// Like any exception (std::bad_alloc included) it is for the caller to catch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/civil_date.hpp"
#include "fakturo/model/finding.hpp"
#include "fakturo/model/invoice_model.hpp"

namespace fakturo {

// The stages of a run, in running order.
enum class RuleStage : std::uint8_t {
  reader_warnings,
  profile_remarks,  // profile, ZUGFeRD 1.0 and XRechnung version remarks
  mandatory_header_terms,
  party_addresses,  // with the sum of lines (BR-08 to BR-12)
  mandatory_totals,
  lines_present,
  dates,  // formats, invoicing period order, tax point
  code_lists,
  electronic_addresses,
  invoice_lines,  // with their allowances, charges and net amounts
  document_allowances_charges,
  line_total_sum,
  totals_arithmetic,  // with the due date
  vat_breakdown,
  seller_identification,  // with the VAT identifier prefixes
  payment_and_attachments,
  xrechnung_rules,
  future_issue_date,
  zugferd10_grading,
  leitweg_ids,
  all_rules_met,
};

// A rule run ended early: an amount computation left the range of the decimal type.
class PlausibilityFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PlausibilitySettings {
  // The date taken as today; none: the local date, read only for an issue date close to
  // today's UTC date (so that most runs read no time-zone data).
  std::optional<base::CivilDate> today;
  // Called before each stage that runs; lets a test interrupt a run at a given stage.
  std::function<void(RuleStage)> before_stage;
  // Bounds the findings as they grow (none: every finding is returned).
  FindingBound* bound = nullptr;
};

// Runs every rule stage on the model with the local date as today. Throws as described
// above.
std::vector<Finding> run_plausibility_rules(const InvoiceModel& model);

// The same with an injected date and stage hook.
std::vector<Finding> run_plausibility_rules(const InvoiceModel& model,
                                            const PlausibilitySettings& settings);

}  // namespace fakturo
