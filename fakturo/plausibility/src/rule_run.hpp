// The state of one plausibility run that every rule stage shares: the model, the three
// switches, today's date and the finding list, with the helpers that raise findings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/civil_date.hpp"
#include "fakturo/model/finding.hpp"
#include "fakturo/model/invoice_model.hpp"
#include "fakturo/plausibility/plausibility.hpp"

namespace fakturo::plausibility_detail {

inline constexpr Severity kError = Severity::error;
inline constexpr Severity kWarning = Severity::warning;
inline constexpr Severity kInfo = Severity::info;

// The eight layers of the plausibility findings.
inline constexpr Layer kLayerMandatory = Layer::mandatory_terms;
inline constexpr Layer kLayerCodeLists = Layer::code_lists;
inline constexpr Layer kLayerVat = Layer::vat;
inline constexpr Layer kLayerArithmetic = Layer::arithmetic;
inline constexpr Layer kLayerXRechnung = Layer::xrechnung;
inline constexpr Layer kLayerFormat = Layer::format;
inline constexpr Layer kLayerProfile = Layer::profile;
inline constexpr Layer kLayerLeitweg = Layer::leitweg_id;

using OptView = std::optional<std::string_view>;

// The run switches, from the recognised format.
struct RuleSwitches {
  bool reduced_profile = false;   // profile MINIMUM or BASIC WL
  bool xrechnung_rules = false;   // standard XRechnung
  bool zugferd10_syntax = false;  // syntax ZUGFeRD 1.0
};

RuleSwitches rule_switches(const InvoiceFormat& format);

// The missing-term test of the mandatory-term rules: absent, or white space only.
bool is_missing(const OptText& text);

struct RuleRun {
  RuleRun(const InvoiceModel& m, std::optional<base::CivilDate> date,
          FindingBound* finding_bound = nullptr)
      : model(m), switches(rule_switches(m.format)), today(date), bound(finding_bound) {}

  const InvoiceModel& model;
  const RuleSwitches switches;
  // The date taken as today; none: the local date, read only when a rule needs it.
  const std::optional<base::CivilDate> today;
  std::vector<Finding> findings;
  FindingBound* const bound;
  std::size_t settled = 0;  // findings before this have been through the bound

  // Hands the findings raised since the last call to the bound once there are many of them;
  // only where no stage holds an index into the list. With `all`, whatever their number.
  void settle(bool all = false) {
    if (!bound || findings.size() == settled) return;
    if (!all && findings.size() - settled < kSettleBatch) return;
    bound->settle(findings, settled);
    settled = findings.size();
  }
  static constexpr std::size_t kSettleBatch = 4096;

  // A finding with a message composed from a template.
  void raise(Severity severity, std::string_view rule, Layer layer, OptView bt, std::string message,
             OptView hint = std::nullopt) {
    push_finding(findings, severity, rule, layer, bt, std::move(message), hint);
  }

  // A finding with a fixed message.
  void raise_fixed(Severity severity, std::string_view rule, Layer layer, OptView bt,
                   std::string_view message, OptView hint = std::nullopt) {
    push_fixed_finding(findings, severity, rule, layer, bt, message, hint);
  }

  // The error "{label} ({bt}) fehlt." of a mandatory term.
  void raise_missing(std::string_view rule, Layer layer, std::string_view bt,
                     std::string_view label);
};

// The rule stages, in running order (plausibility.cpp holds the order and the conditions).
void report_reader_warnings(RuleRun& run);
void remark_on_profile(RuleRun& run);
void check_mandatory_header_terms(RuleRun& run);
void check_party_addresses(RuleRun& run);
void check_mandatory_totals(RuleRun& run);
void check_lines_present(RuleRun& run);
void check_dates(RuleRun& run);
void check_code_lists(RuleRun& run);
void check_electronic_addresses(RuleRun& run);
void check_invoice_lines(RuleRun& run);
void check_document_allowances_charges(RuleRun& run);
void check_line_total_sum(RuleRun& run);
void check_totals_arithmetic(RuleRun& run);
void check_vat_breakdown(RuleRun& run);
void check_seller_identification(RuleRun& run);
void check_payment_and_attachments(RuleRun& run);
void check_xrechnung_rules(RuleRun& run);
void check_future_issue_date(RuleRun& run);
void check_leitweg_ids(RuleRun& run);

// Turns the errors among findings[first..] into warnings with the suffix appended to their
// messages (ZUGFeRD 1.0 grading, sub-line grading).
void downgrade_errors(std::vector<Finding>& findings, size_t first, std::string_view suffix);

}  // namespace fakturo::plausibility_detail
