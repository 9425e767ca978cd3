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

// The stages of a run, in running order; the value is the number of the first rule stage
// that the step covers.
enum class RuleStage : std::uint8_t {
  ReaderWarnings = 1,
  ProfileRemarks = 2,  // profile, ZUGFeRD 1.0 and XRechnung version remarks (2-5)
  MandatoryHeaderTerms = 6,
  PartyAddresses = 7,  // with the sum of lines (BR-08 to BR-12)
  MandatoryTotals = 8,
  LinesPresent = 9,
  Dates = 10,  // formats, invoicing period order, tax point (10-12)
  CodeLists = 13,
  ElectronicAddresses = 17,
  InvoiceLines = 18,
  DocumentAllowancesCharges = 19,
  LineTotalSum = 20,
  TotalsArithmetic = 21,      // with the due date (21-22)
  VatBreakdown = 23,          // 23-27
  SellerIdentification = 28,  // with the VAT identifier prefixes (28-29)
  PaymentAndAttachments = 30,
  XRechnungRules = 32,
  FutureIssueDate = 33,
  Zugferd10Grading = 34,
  LeitwegIds = 35,
  AllRulesMet = 36,
};

// A rule run ended early: an amount computation left the range of the decimal type.
class PlausibilityFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PlausibilitySettings {
  // The date taken as today; none: the local date when the run starts.
  std::optional<base::CivilDate> today;
  // Called before each stage that runs; lets a test interrupt a run at a given stage.
  std::function<void(RuleStage)> before_stage;
};

// Runs every rule stage on the model with the local date as today. Throws as described
// above.
std::vector<Finding> run_plausibility_rules(const InvoiceModel& model);

// The same with an injected date and stage hook.
std::vector<Finding> run_plausibility_rules(const InvoiceModel& model,
                                            const PlausibilitySettings& settings);

}  // namespace fakturo
