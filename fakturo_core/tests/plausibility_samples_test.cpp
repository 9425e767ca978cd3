// The rules on invoices read by the XML check entry: the published examples that the official
// rules pass raise no error of the profile, mandatory-term, date, code-list and
// electronic-address rules, and a failing run leaves only the check entry's INTERN warning.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fakturo/xml_check.hpp"
#include "plausibility_fixture.hpp"

namespace fakturo {
namespace {

// Acts as a filter: an error under a rule that is not listed here does not fail the clean-example
// test.
const std::set<std::string> kRulesUnderTest = {"PARSE",          "PROFIL",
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

// Binary mode keeps the bytes as stored, so line ends and encoding reach the check untouched. A
// file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Invoices of the CEN artefacts and the KoSIT test suite whose reference outcome lists no
// failed assert of any rule set.
std::vector<std::string> clean_examples() {
  const std::string samples = FAKTURO_SAMPLES_DIR;
  // An empty or malformed file makes parse throw, so a missing rules.json fails the test instead
  // of yielding no examples.
  const auto outcomes = nlohmann::json::parse(read_file(samples + "/expected/rules.json"));
  std::vector<std::string> paths;
  for (const auto& [path, outcome] : outcomes.items()) {
    // The keys are paths relative to the samples directory; anything outside xml/ and all
    // unit-test snippets are passed over.
    if (!path.starts_with("xml/") || path.find("/unit-tests/") != std::string::npos) continue;
    if (path.find("/cen-en16931/") == std::string::npos &&
        path.find("/kosit-xrechnung-testsuite/") == std::string::npos)
      continue;
    // An entry without a syntax reads as "" and is skipped by the next condition.
    const std::string syntax = outcome.value("syntax", "");
    if (syntax != "ubl-invoice" && syntax != "ubl-creditnote" && syntax != "cii-d16b") continue;
    bool clean = true;
    // "failed" holds one list per rule set, and a single non-empty list is enough to rule the
    // example out.
    for (const auto& [rule_set, failed] : outcome.at("failed").items()) clean &= failed.empty();
    if (clean) paths.push_back(samples + "/" + path);
  }
  return paths;
}

TEST(PlausibilitySamplesTest, CleanExamplesRaiseNoError) {
  const std::vector<std::string> paths = clean_examples();
  // Without a lower bound, an empty list would let the loop below pass with nothing checked.
  ASSERT_GE(paths.size(), 60u);
  for (const std::string& path : paths) {
    const auto checked = check_xml(read_file(path));
    ASSERT_TRUE(checked.ok()) << path << ": " << checked.error();
    std::vector<Finding> errors;
    // Runs the rules directly on the invoice that was read instead of taking the findings of the
    // check entry, so only the rules' own output is judged.
    for (const Finding& f : testing::run_rules(checked->invoice))
      if (f.severity == "error" && kRulesUnderTest.count(f.rule)) errors.push_back(f);
    EXPECT_TRUE(errors.empty()) << path << testing::describe(errors);
  }
}

TEST(PlausibilitySamplesTest, FailingRunBecomesOneInternWarning) {
  // A run that fails after raising findings: the check entry keeps none of them.
  const std::string path =
      std::string(FAKTURO_SAMPLES_DIR) + "/xml/ubl/cen-en16931/examples/ubl-tc434-example1.xml";
  // The lambda takes the place of the plausibility stage, which lets the test alter the model and
  // force the failure.
  const auto checked = check_xml(read_file(path), [](const InvoiceModel& model) {
    InvoiceModel broken = model;
    // Removing the invoice number gives the run a BR-02 finding to lose; without it, the test
    // could not show that earlier findings are discarded.
    broken.number.reset();
    PlausibilitySettings settings;
    settings.before_stage = [](RuleStage stage) {
      // Throws only ahead of the totals stage, so the stages before it have already run.
      if (stage == RuleStage::TotalsArithmetic) throw PlausibilityFailure("Dezimalüberlauf");
    };
    return run_plausibility_rules(broken, settings);
  });
  ASSERT_TRUE(checked.ok()) << checked.error();
  std::vector<Finding> own;
  // BR-02 is picked by rule as well as by layer, so a finding left over from the aborted run would
  // show up here and break the comparison.
  for (const Finding& f : checked->findings)
    if (f.layer == "Plausibilität" || f.rule == "BR-02") own.push_back(f);
  const std::vector<Finding> expected = {testing::finding(
      "warning", "INTERN", "Plausibilität", std::nullopt,
      "Die zusätzlichen Plausibilitätsprüfungen konnten für diese Datei nicht ausgeführt werden "
      "(ungewöhnliche Werte).")};
  EXPECT_EQ(own, expected) << testing::describe(checked->findings);
}

}  // namespace
}  // namespace fakturo
