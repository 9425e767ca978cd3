// The rules on invoices read by the XML check entry: the published examples that the official
// rules pass raise no error of the rules built so far (apart from the known errors below), and
// a failing run leaves only the check entry's INTERN warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "fakturo/checking/xml_check.hpp"
#include "fakturo/testing/read_file.hpp"
#include "plausibility_fixture.hpp"

namespace fakturo {
namespace {

using fakturo::test_io::read_file;

// Rules of the header, date, code-list and electronic-address stages.
const std::set<std::string> kHeaderRules = {"PARSE",          "PROFIL",
                                            "BR-DE-21",       "ZF1",
                                            "BR-01",          "BR-02",
                                            "BR-03",          "BR-04",
                                            "BR-05",          "BR-06",
                                            "BR-07",          "BR-08",
                                            "BR-09",          "BR-10",
                                            "BR-11",          "BR-12",
                                            "BR-13",          "BR-14",
                                            "BR-15",          "BR-16",
                                            "FORMAT-DATE",    "BR-29",
                                            "BR-CO-3",        "BR-CL-04",
                                            "BR-CL-05",       "BR-53",
                                            "BR-CL-14",       "BR-CL-01",
                                            "BR-CL-17",       "BR-62/63",
                                            "BR-CL-25",       "EAS-EM",
                                            "LEITWEG-FORMAT", "LEITWEG-PRÜFZIFFER"};

// Rules of the line, totals and VAT stages (besides the category rules BR-x-08 to BR-x-10).
const std::set<std::string> kAmountRules = {
    "BR-21",    "BR-22",    "BR-23",    "BR-24",     "BR-25",     "BR-26",    "BR-27",
    "BR-28",    "BR-CO-4",  "BR-CL-18", "BR-CL-23",  "BR-64",     "BR-41",    "BR-42",
    "BR-43",    "BR-44",    "BR-30",    "LINE-CALC", "BR-31",     "BR-32",    "BR-33",
    "BR-36",    "BR-37",    "BR-38",    "BR-CO-10",  "BR-CO-11",  "BR-CO-12", "BR-CO-13",
    "BR-CO-14", "BR-CO-15", "BR-CO-16", "BR-CO-25",  "BR-CO-18",  "BR-45",    "BR-46",
    "BR-47",    "BR-48",    "BR-DE-14", "BR-CO-17",  "BR-CO-VAT", "BR-S-02",  "BR-AE-02",
    "BR-IC-02", "BR-IC-11", "BR-CO-26", "BR-CO-9"};

// Rules of the payment, attachment, XRechnung, issue date and Leitweg-ID stages.
const std::set<std::string> kPaymentAndNationalRules = {"BR-49",       "BR-CL-16",
                                                        "BR-61",       "IBAN",
                                                        "BR-DE-19",    "BR-52",
                                                        "BR-DE-1",     "BR-DE-2",
                                                        "BR-DE-3",     "BR-DE-4",
                                                        "BR-DE-5",     "BR-DE-6",
                                                        "BR-DE-7",     "BR-DE-8",
                                                        "BR-DE-9",     "BR-DE-10",
                                                        "BR-DE-11",    "BR-DE-15",
                                                        "BR-DE-16",    "BR-DE-17",
                                                        "BR-DE-18",    "BR-DE-22",
                                                        "BR-DE-23-a",  "BR-DE-24-a",
                                                        "BR-DE-25-a",  "BR-DE-30",
                                                        "BR-DE-31",    "BR-DE-26",
                                                        "BR-DE-27",    "BR-DE-28",
                                                        "BR-DE-XR-34", "BR-DE-XR-49",
                                                        "DATE-FUTURE", "LEITWEG-ABWEICHUNG"};

bool is_category_rule(const std::string& rule) {
  return rule.size() > 7 && rule.starts_with("BR-") &&
         (rule.ends_with("-08") || rule.ends_with("-09") || rule.ends_with("-10")) &&
         !rule.starts_with("BR-CO-") && !rule.starts_with("BR-DE-");
}

bool later_stage_rule(const std::string& rule) {
  return kAmountRules.count(rule) || kPaymentAndNationalRules.count(rule) || is_category_rule(rule);
}

bool under_test(const std::string& rule) {
  return kHeaderRules.count(rule) || later_stage_rule(rule);
}

// Errors that clean examples rightly get: what the published rules do not test.
struct KnownError {
  const char* file;  // path below the samples folder
  const char* rule;
  const char* why;
};

// Account identifiers of example invoices that are placeholders with wrong check digits.
constexpr const char* kPlaceholderIban =
    "the transfer account is a placeholder whose IBAN check digits are wrong; the published "
    "rules do not compute them";

const KnownError kKnownErrors[] = {
    {"xml/cii/zugferd-corpus/ZUGFeRDv2/correct/xml/"
     "ZUGFeRD-invoice_rabatte_3_abschlag_duepayableamount.xml",
     "BR-CO-25",
     "positive amount due; the only payment terms element is empty, which the published rule "
     "counts as present"},
    {"xml/cii/cen-en16931/examples/CII_example5.xml", "BR-61",
     "two SEPA credit transfers (58): one names only the debited account, the other an empty "
     "IBAN; the published rule looks only inside an existing creditor account"},
    {"xml/cii/cen-en16931/examples/CII_example7.xml", "IBAN", kPlaceholderIban},
    {"xml/ubl/cen-en16931/examples/ubl-tc434-example7.xml", "IBAN", kPlaceholderIban},
    {"xml/ubl/cen-en16931/examples/BIS3_Invoice_negativ.XML", "IBAN",
     "code 58 with the national account number 1234567891234, which is no IBAN"},
    {"xml/ubl/cen-en16931/testfiles/CreditNote-Max_content.xml", "IBAN", kPlaceholderIban},
    {"xml/ubl/cen-en16931/testfiles/Invoice-Max_content.xml", "IBAN", kPlaceholderIban},
    {"xml/ubl/peppol-bis3/examples/vat-category-E.xml", "IBAN", kPlaceholderIban},
    {"xml/ubl/peppol-bis3/examples/vat-category-O.xml", "IBAN", kPlaceholderIban},
    {"xml/cii/zugferd-corpus/XML-Rechnung/CII/EN16931_Innergemeinschaftliche_Lieferungen.cii.xml",
     "IBAN", kPlaceholderIban},
    {"xml/ubl/zugferd-corpus/XML-Rechnung/UBL/EN16931_Innergemeinschaftliche_Lieferungen.ubl.xml",
     "IBAN", kPlaceholderIban},
    {"xml/cii/zugferd-corpus/XML-Rechnung/CII/EN16931_OEPNV.cii.xml", "IBAN", kPlaceholderIban},
    {"xml/ubl/zugferd-corpus/XML-Rechnung/UBL/EN16931_OEPNV.ubl.xml", "IBAN", kPlaceholderIban},
    {"xml/cii/zugferd-corpus/XML-Rechnung/CII/"
     "not_validating_full_invoice_based_onTest_EeISI_300_CENfullmodel.cii.xml",
     "IBAN", kPlaceholderIban},
    {"xml/ubl/oasis-ubl/UBL-Invoice-2.1-Example.xml", "IBAN", kPlaceholderIban},
    {"xml/ubl/kosit-xrechnung-testsuite/business-cases/extension/04.01a-INVOICE_ubl.xml",
     "BR-DE-19", kPlaceholderIban},
};

bool is_known(const std::string& path, const Finding& f) {
  for (const KnownError& k : kKnownErrors)
    if (path.ends_with(k.file) && f.rule == k.rule) return true;
  return false;
}

// The reference outcome of every UBL and CII sample invoice: its path and the ids of the asserts
// that failed as errors (warnings of the rule sets left out).
struct Outcome {
  std::string path;
  std::set<std::string> failed;
};

std::vector<Outcome> sample_outcomes() {
  const std::string samples = FAKTURO_SAMPLES_DIR;
  const auto outcomes = nlohmann::json::parse(read_file(samples + "/expected/rules.json"));
  std::vector<Outcome> out;
  for (const auto& [path, outcome] : outcomes.items()) {
    if (!path.starts_with("xml/") || path.find("/unit-tests/") != std::string::npos) continue;
    const std::string syntax = outcome.value("syntax", "");
    if (syntax != "ubl-invoice" && syntax != "ubl-creditnote" && syntax != "cii-d16b") continue;
    Outcome o{samples + "/" + path, {}};
    for (const auto& [rule_set, failed] : outcome.at("failed").items())
      for (const auto& assertion : failed)
        if (assertion.value("flag", "") != "warning") o.failed.insert(assertion.at("id"));
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<std::string> clean_examples() {
  std::vector<std::string> paths;
  for (const Outcome& o : sample_outcomes())
    if (o.failed.empty()) paths.push_back(o.path);
  return paths;
}

TEST(PlausibilitySamplesTest, CleanExamplesRaiseNoError) {
  const std::vector<std::string> paths = clean_examples();
  ASSERT_GE(paths.size(), 100u);
  for (const std::string& path : paths) {
    const auto checked = check_xml(read_file(path));
    ASSERT_TRUE(checked.ok()) << path << ": " << checked.error();
    std::vector<Finding> errors;
    for (const Finding& f : testing::run_rules(checked->invoice))
      if (f.severity == Severity::error && under_test(f.rule) && !is_known(path, f))
        errors.push_back(f);
    EXPECT_TRUE(errors.empty()) << path << testing::describe(errors);
  }
}

// "BR-CO-04" in the reference is this system's "BR-CO-4".
std::string without_leading_zero(std::string rule) {
  if (rule.size() == 8 && rule.starts_with("BR-CO-0")) rule.erase(6, 1);
  return rule;
}

// One pass over every XML sample (the official checks make each read costly):
// - every sample that reads as an invoice runs through all stages without a failure;
// - on samples that fail published rules, an error of the later stages under a published id
//   is one that the reference saw fail (the own code BR-CO-VAT has no reference);
// - the KoSIT business cases, valid XRechnung 3.0 invoices, get no error of the payment,
//   attachment, XRechnung, issue date and Leitweg-ID stages.
TEST(PlausibilitySamplesTest, EverySampleCompletesAllStagesAndAgreesWithTheReference) {
  namespace fs = std::filesystem;
  std::map<std::string, std::set<std::string>> failed_by_path;
  for (const Outcome& o : sample_outcomes()) {
    std::set<std::string> failed;
    for (const std::string& id : o.failed) failed.insert(without_leading_zero(id));
    failed_by_path[fs::path(o.path).lexically_normal().string()] = std::move(failed);
  }
  int invoices = 0, failing = 0, business_cases = 0;
  for (const auto& entry :
       fs::recursive_directory_iterator(std::string(FAKTURO_SAMPLES_DIR) + "/xml")) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().lexically_normal().string();
    const auto checked = check_xml(read_file(path));
    if (!checked.ok()) continue;
    ++invoices;
    for (const Finding& f : checked->findings)
      EXPECT_NE(f.rule, "INTERN") << path << ": " << f.message;
    RuleStage last = RuleStage::reader_warnings;
    PlausibilitySettings settings = testing::settings_on(2024, 3, 20);
    settings.before_stage = [&](RuleStage stage) { last = stage; };
    const auto own = run_plausibility_rules(checked->invoice, settings);
    EXPECT_EQ(last, RuleStage::all_rules_met) << path;

    const auto reference = failed_by_path.find(path);
    if (reference != failed_by_path.end() && !reference->second.empty()) {
      ++failing;
      std::vector<Finding> unexpected;
      for (const Finding& f : own)
        if (f.severity == Severity::error && later_stage_rule(f.rule) && f.rule != "BR-CO-VAT" &&
            !reference->second.count(f.rule) && !is_known(path, f))
          unexpected.push_back(f);
      EXPECT_TRUE(unexpected.empty())
          << "not failed in the reference: " << path << testing::describe(unexpected);
    }
    if (path.find("/kosit-xrechnung-testsuite/business-cases/") != std::string::npos) {
      ++business_cases;
      EXPECT_EQ(checked->invoice.format.standard, Standard::xrechnung) << path;
      std::vector<Finding> errors;
      for (const Finding& f : own)
        if (f.severity == Severity::error && kPaymentAndNationalRules.count(f.rule) &&
            !is_known(path, f))
          errors.push_back(f);
      EXPECT_TRUE(errors.empty()) << "business case: " << path << testing::describe(errors);
    }
  }
  EXPECT_GE(invoices, 150);
  EXPECT_GE(failing, 20);
  EXPECT_GE(business_cases, 20);
}

TEST(PlausibilitySamplesTest, FailingRunBecomesOneInternWarning) {
  // A run that fails after raising findings: the check entry keeps none of them.
  const std::string path =
      std::string(FAKTURO_SAMPLES_DIR) + "/xml/ubl/cen-en16931/examples/ubl-tc434-example1.xml";
  const auto checked = check_xml(read_file(path), [](const InvoiceModel& model, FindingBound&) {
    InvoiceModel broken = model;
    broken.number.reset();
    PlausibilitySettings settings;
    settings.before_stage = [](RuleStage stage) {
      if (stage == RuleStage::totals_arithmetic) throw PlausibilityFailure("Dezimalüberlauf");
    };
    return run_plausibility_rules(broken, settings);
  });
  ASSERT_TRUE(checked.ok()) << checked.error();
  std::vector<Finding> own;
  for (const Finding& f : checked->findings)
    if (f.layer == Layer::plausibility || f.rule == "BR-02") own.push_back(f);
  const std::vector<Finding> expected = {testing::finding(
      Severity::warning, "INTERN", Layer::plausibility, std::nullopt,
      "Die zusätzlichen Plausibilitätsprüfungen konnten für diese Datei nicht ausgeführt werden "
      "(ungewöhnliche Werte).")};
  EXPECT_EQ(own, expected) << testing::describe(checked->findings);
}

}  // namespace
}  // namespace fakturo
