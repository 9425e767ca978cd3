// The rule run: stage order and conditions, the "OK" finding, ZUGFeRD 1.0 grading and
// the failure that the XML check entry catches.
#include "fakturo/plausibility/plausibility.hpp"

#include <gtest/gtest.h>

#include "plausibility_fixture.hpp"

namespace fakturo {
namespace {

using testing::clean_model;
using testing::describe;
using testing::finding;

// An invoice without any finding does not give an empty result. The run reports a single info
// finding "OK" on the format layer, tied to no term.
TEST(PlausibilityTest, CleanInvoiceYieldsOnlyOk) {
  const auto got = testing::run_rules(clean_model());
  const std::vector<Finding> expected = {finding(Severity::info, "OK", Layer::format, std::nullopt,
                                                 "Alle geprüften Regeln sind erfüllt.")};
  EXPECT_EQ(got, expected) << describe(got);
}

// One reader warning on the model comes back as a "PARSE" finding. A size of exactly 1 proves both
// that "OK" is gone and that the remaining stages stayed silent, and it has to be asserted before
// `got[0]` is read.
TEST(PlausibilityTest, AnyFindingReplacesOk) {
  InvoiceModel m = clean_model();
  m.parse_warnings.push_back("Unerwarteter CII-Namensraum: urn:x");
  const auto got = testing::run_rules(m);
  ASSERT_EQ(got.size(), 1u) << describe(got);
  EXPECT_EQ(got[0].rule, "PARSE");
}

// Records each stage passed to the `before_stage` hook and compares the whole sequence, so a
// skipped, repeated or moved stage fails the case.
TEST(PlausibilityTest, StagesRunInOrderUnderTheirSwitches) {
  using S = RuleStage;
  // The stages of the clean model in run order. `xrechnung_rules` and `zugferd10_grading` are
  // absent because they run only under their own conditions; the cases below insert them.
  const std::vector<S> all = {S::reader_warnings,
                              S::profile_remarks,
                              S::mandatory_header_terms,
                              S::party_addresses,
                              S::mandatory_totals,
                              S::lines_present,
                              S::dates,
                              S::code_lists,
                              S::electronic_addresses,
                              S::invoice_lines,
                              S::document_allowances_charges,
                              S::line_total_sum,
                              S::totals_arithmetic,
                              S::vat_breakdown,
                              S::seller_identification,
                              S::payment_and_attachments,
                              S::future_issue_date,
                              S::leitweg_ids,
                              S::all_rules_met};
  // Drops the skipped stages from `all` and keeps the order of the rest.
  const auto without = [&](std::initializer_list<S> skipped) {
    std::vector<S> out;
    for (S s : all)
      if (std::find(skipped.begin(), skipped.end(), s) == skipped.end()) out.push_back(s);
    return out;
  };
  // Puts `extra` directly in front of `before`, so `before` names the stage that follows the new
  // one.
  const auto with_after = [&](S extra, S before) {
    std::vector<S> out = all;
    out.insert(std::find(out.begin(), out.end(), before), extra);
    return out;
  };
  // `format` may change only the invoice format, so a different stage list can come from nothing
  // else in the invoice.
  struct Case {
    const char* name;
    std::function<void(InvoiceFormat&)> format;
    std::vector<S> expected;
  };
  const Case cases[] = {
      {"full profile", [](InvoiceFormat&) {}, all},
      {"reduced profile skips the line and address stages",
       [](InvoiceFormat& f) { f.profile = Profile::basic_wl; },
       without({S::party_addresses, S::lines_present, S::invoice_lines, S::line_total_sum})},
      {"XRechnung adds its rules before the future issue date",
       [](InvoiceFormat& f) { f.standard = Standard::xrechnung; },
       with_after(S::xrechnung_rules, S::future_issue_date)},
      {"ZUGFeRD 1.0 grades before the Leitweg-ID checks",
       [](InvoiceFormat& f) { f.syntax = Syntax::zugferd1; },
       with_after(S::zugferd10_grading, S::leitweg_ids)},
      {"CII is not graded", [](InvoiceFormat& f) { f.syntax = Syntax::cii; }, all},
      {"a ZUGFeRD 1.0 identifier in CII is not graded",
       [](InvoiceFormat& f) {
         f.syntax = Syntax::cii;
         // Only the syntax decides on grading: with the CII syntax the ZUGFeRD 1.0 standard adds
         // no stage.
         f.standard = Standard::zugferd1;
       },
       all},
  };
  for (const Case& c : cases) {
    InvoiceModel m = clean_model();
    c.format(m.format);
    std::vector<S> seen;
    PlausibilitySettings settings = testing::settings_on(2024, 3, 20);
    // The hook holds `seen` by reference, so the settings must not be used beyond this loop pass.
    // The findings themselves do not matter here.
    settings.before_stage = [&](S s) { seen.push_back(s); };
    (void)run_plausibility_rules(m, settings);
    EXPECT_EQ(seen, c.expected) << c.name;
  }
}

// Grading turns each error into a warning and appends " (ZUGFeRD 1.0)" to its message a single
// time. Findings that are already info or warning pass through unchanged, and the order of the
// stages is kept.
TEST(PlausibilityTest, Zugferd10GradesEveryErrorOnce) {
  InvoiceModel m = clean_model();
  m.format.syntax = Syntax::zugferd1;
  m.number.reset();
  // Lower case is enough to make the code unknown, which gives a second error to grade, from
  // another stage than the missing number.
  m.currency = "eur";
  // This code draws a mere warning, the counterpart that must not receive the suffix.
  m.type_code = "388";
  const auto got = testing::run_rules(m);
  const std::vector<Finding> expected = {
      finding(Severity::info, "ZF1", Layer::profile, "BT-24",
              "ZUGFeRD 1.0 ist ein Vorgängerformat (2014) und nicht EN-16931-konform. Die "
              "Anzeige erfolgt bestmöglich."),
      finding(Severity::warning, "BR-02", Layer::mandatory_terms, "BT-1",
              "Rechnungsnummer (BT-1) fehlt. (ZUGFeRD 1.0)"),
      finding(Severity::warning, "BR-CL-04", Layer::code_lists, "BT-5",
              "Unbekannter Währungscode „eur“ (ISO 4217 erwartet). (ZUGFeRD 1.0)"),
      // Warnings keep their message.
      finding(Severity::warning, "BR-CL-01", Layer::code_lists, "BT-3",
              "Rechnungsart-Code „388“ ist nicht in der gebräuchlichen UNTDID-1001-Auswahl."),
  };
  EXPECT_EQ(got, expected) << describe(got);
}

// Tries the first stage, one in the middle, the last one with checks of its own and the closing
// one.
TEST(PlausibilityTest, FailureInAStageEndsTheRun) {
  // The XML check entry turns any exception into its one "INTERN" finding; the run itself
  // must let the failure through rather than return what it found so far.
  for (RuleStage failing : {RuleStage::reader_warnings, RuleStage::code_lists,
                            RuleStage::leitweg_ids, RuleStage::all_rules_met}) {
    InvoiceModel m = clean_model();
    // The missing number raises BR-02 before the code lists are reached, so the later failures
    // occur with a finding already collected.
    m.number.reset();
    PlausibilitySettings settings;
    settings.before_stage = [failing](RuleStage s) {
      if (s == failing) throw PlausibilityFailure("Dezimalüberlauf");
    };
    EXPECT_THROW((void)run_plausibility_rules(m, settings), PlausibilityFailure)
        << static_cast<int>(failing);
  }
}

}  // namespace
}  // namespace fakturo
