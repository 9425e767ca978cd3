/*
 * Runs an invoice model through a fixed table of rule stages and returns the findings they raise.
 * One RuleRun carries the model, the switches derived from its format and the growing finding list
 * from stage to stage, and a condition in each row decides whether that stage runs for this
 * invoice. Row order matters: the grading stage rewrites errors already in the list, and the
 * closing stage asks whether the list is still empty. If the settings supply a bound, it receives
 * the findings not yet settled before the list is moved out to the caller.
 */
#include "fakturo/plausibility/plausibility.hpp"

#include "base/text_template.hpp"
#include "base/white_space.hpp"
#include "rule_run.hpp"

namespace fakturo {
namespace plausibility_detail {
namespace {

using base::fill;

// Index 0 makes the grading reach back over the whole list, whichever stage raised the error.
void grade_zugferd10(RuleRun& run) { downgrade_errors(run.findings, 0, " (ZUGFeRD 1.0)"); }

// Even a single info or warning from an earlier stage suppresses the OK finding. The row has to
// stay last in the table, or OK could stand next to an error raised after it.
void add_ok_finding(RuleRun& run) {
  if (run.findings.empty())
    run.raise_fixed(kInfo, "OK", kLayerFormat, std::nullopt, "Alle geprüften Regeln sind erfüllt.");
}

enum class When { Always, FullProfile, XRechnung, Zugferd10 };

struct StageEntry {
  RuleStage stage;
  void (*run)(RuleRun&);
  When when;
};

// Stages whose rows carry conditions of their own run "Always" here.
constexpr StageEntry kStages[] = {
    {RuleStage::reader_warnings, report_reader_warnings, When::Always},
    {RuleStage::profile_remarks, remark_on_profile, When::Always},
    {RuleStage::mandatory_header_terms, check_mandatory_header_terms, When::Always},
    {RuleStage::party_addresses, check_party_addresses, When::FullProfile},
    {RuleStage::mandatory_totals, check_mandatory_totals, When::Always},
    {RuleStage::lines_present, check_lines_present, When::FullProfile},
    {RuleStage::dates, check_dates, When::Always},
    {RuleStage::code_lists, check_code_lists, When::Always},
    {RuleStage::electronic_addresses, check_electronic_addresses, When::Always},
    {RuleStage::invoice_lines, check_invoice_lines, When::FullProfile},
    {RuleStage::document_allowances_charges, check_document_allowances_charges, When::Always},
    {RuleStage::line_total_sum, check_line_total_sum, When::FullProfile},
    {RuleStage::totals_arithmetic, check_totals_arithmetic, When::Always},
    {RuleStage::vat_breakdown, check_vat_breakdown, When::Always},
    {RuleStage::seller_identification, check_seller_identification, When::Always},
    {RuleStage::payment_and_attachments, check_payment_and_attachments, When::Always},
    {RuleStage::xrechnung_rules, check_xrechnung_rules, When::XRechnung},
    {RuleStage::future_issue_date, check_future_issue_date, When::Always},
    // Findings of the stages above are graded; the Leitweg-ID findings below never are.
    {RuleStage::zugferd10_grading, grade_zugferd10, When::Zugferd10},
    {RuleStage::leitweg_ids, check_leitweg_ids, When::Always},
    {RuleStage::all_rules_met, add_ok_finding, When::Always},
};

bool applies(When when, const RuleSwitches& s) {
  switch (when) {
    case When::Always:
      return true;
    case When::FullProfile:
      return !s.reduced_profile;
    case When::XRechnung:
      return s.xrechnung_rules;
    case When::Zugferd10:
      return s.zugferd10_syntax;
  }
  // Reached only for a value outside the enumerators; such a stage is skipped.
  return false;
}

// The profiles that do not carry a whole invoice.
bool is_reduced(Profile profile) {
  switch (profile) {
    case Profile::minimum:
    case Profile::basic_wl:
      return true;
    case Profile::basic:
    case Profile::comfort:
    case Profile::extended:
    case Profile::unknown:
    case Profile::peppol_bis:
    case Profile::en16931_comfort:
    case Profile::cius_extension:
    case Profile::xrechnung_cius:
    case Profile::xrechnung_extension:
      return false;
  }
  // A value outside the enumerators counts as a full profile, so the stricter stages run.
  return false;
}

}  // namespace

RuleSwitches rule_switches(const InvoiceFormat& format) {
  RuleSwitches s;
  // Without a recognised profile the switch stays false and the invoice is held to the
  // full-profile rules.
  s.reduced_profile = format.profile && is_reduced(*format.profile);
  s.xrechnung_rules = format.standard == Standard::xrechnung;
  s.zugferd10_syntax = format.syntax == Syntax::zugferd1;
  return s;
}

bool is_missing(const OptText& text) { return !text || base::trim_white_space(*text).empty(); }

// The term number goes into the finding's own field and into the text: "Ort des Verkäufers" with
// "BT-37" gives "Ort des Verkäufers (BT-37) fehlt."
void RuleRun::raise_missing(std::string_view rule, Layer layer, std::string_view bt,
                            std::string_view label) {
  raise(kError, rule, layer, bt, fill("{} ({}) fehlt.", {label, bt}));
}

// A caller can grade just its own findings by noting the list size beforehand and passing it as
// first. A second call over the same range changes nothing, since the errors are warnings by then.
void downgrade_errors(std::vector<Finding>& findings, size_t first, std::string_view suffix) {
  for (size_t i = first; i < findings.size(); ++i) {
    Finding& f = findings[i];
    if (f.severity != kError) continue;
    f.severity = kWarning;
    f.message.append(suffix);
  }
}

}  // namespace plausibility_detail

std::vector<Finding> run_plausibility_rules(const InvoiceModel& model) {
  return run_plausibility_rules(model, PlausibilitySettings{});
}

std::vector<Finding> run_plausibility_rules(const InvoiceModel& model,
                                            const PlausibilitySettings& settings) {
  using namespace plausibility_detail;
  RuleRun run(model, settings.today, settings.bound);
  for (const StageEntry& entry : kStages) {
    if (!applies(entry.when, run.switches)) continue;
    // The hook hears only of stages that apply, before they raise anything.
    if (settings.before_stage) settings.before_stage(entry.stage);
    entry.run(run);
  }
  // Forces out a remainder smaller than kSettleBatch; it must come before the move, which empties
  // the list.
  run.settle(true);
  // The list is a member of run, so a plain return would copy it.
  return std::move(run.findings);
}

}  // namespace fakturo
