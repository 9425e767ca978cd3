// Merging the own findings with the official ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "fakturo/xml_check.hpp"

namespace fakturo {
namespace {

Finding finding(const char* rule, const char* message, std::optional<std::string> hint = {}) {
  return {"error", rule, "L", std::nullopt, message, std::move(hint)};
}

std::vector<std::string> rules(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) out.push_back(f.rule);
  return out;
}

// An official BR finding takes over the own German message; the official text moves into the
// hint. Own BR findings without an official counterpart go, other own findings stay first.
TEST(MergeFindings, AppliedOfficialRulesReplaceOwnBrFindings) {
  const std::vector<Finding> own = {
      finding("BR-16", "Erste Fassung"), finding("LINE-CALC", "Zeile falsch"),
      finding("BR-CO-10", "Summe falsch"), finding("BR-16", "Die Rechnung hat keine Position."),
      finding("br-1", "klein geschrieben")};
  const std::vector<Finding> official = {
      finding("BR-16", "[BR-16]-An Invoice shall have at least one Invoice line."),
      finding("BR-16", "again", "Fundstelle: /Invoice"), finding("BR-S-08", "official only", "")};
  const std::vector<Finding> merged = merge_findings(own, official, true);
  EXPECT_EQ(rules(merged),
            (std::vector<std::string>{"LINE-CALC", "br-1", "BR-16", "BR-16", "BR-S-08"}));
  EXPECT_EQ(merged[2].message, "Die Rechnung hat keine Position.");
  EXPECT_EQ(merged[2].hint,
            "Offizieller Regeltext: [BR-16]-An Invoice shall have at least one Invoice line.");
  EXPECT_EQ(merged[3].message, "Die Rechnung hat keine Position.");
  EXPECT_EQ(merged[3].hint, "Offizieller Regeltext: again · Fundstelle: /Invoice");
  EXPECT_EQ(merged[4].message, "official only");
  EXPECT_EQ(merged[4].hint, "");
}

TEST(MergeFindings, NotAppliedKeepsBothListsInOrder) {
  const std::vector<Finding> merged = merge_findings(
      {finding("BR-16", "eigene"), finding("LINE-CALC", "x")}, {finding("XSD", "y")}, false);
  EXPECT_EQ(rules(merged), (std::vector<std::string>{"BR-16", "LINE-CALC", "XSD"}));
  EXPECT_EQ(merged[0].message, "eigene");
}

TEST(LimitListedFindings, RulesBeyondTheLimitGetOneSummary) {
  // BR-24 on 60 lines (the last ten of them errors), LINE-CALC on 51, BR-25 on 50; an
  // exempt rule is neither limited nor counted.
  std::vector<Finding> findings;
  for (int i = 1; i <= 60; ++i) {
    findings.push_back(finding("BR-24", ("Position " + std::to_string(i)).c_str()));
    findings.back().severity = i > 50 ? "error" : "info";
    findings.back().layer = i == 51 ? "Pflichtangaben" : "Rechenregeln";
    if (i <= 51) {
      findings.push_back(finding("LINE-CALC", "x"));
      findings.back().severity = "warning";
    }
    if (i <= 50) findings.push_back(finding("BR-25", "y"));
    findings.push_back(finding("EXEMPT", "z"));
  }
  const std::vector<Finding> limited =
      limit_listed_findings(findings, [](const Finding& f) { return f.rule == "EXEMPT"; });

  std::map<std::string, int> per_rule;
  for (const Finding& f : limited) ++per_rule[f.rule];
  EXPECT_EQ(per_rule, (std::map<std::string, int>{
                          {"BR-24", 51}, {"BR-25", 50}, {"EXEMPT", 60}, {"LINE-CALC", 51}}));
  // The summary stands where the first unlisted finding stood, with the worst severity of the
  // unlisted ones and the layer of the first of them.
  const auto summary = std::find_if(limited.begin(), limited.end(), [](const Finding& f) {
    return f.rule == "BR-24" && f.message.starts_with("Weitere");
  });
  ASSERT_NE(summary, limited.end());
  EXPECT_EQ(*summary,
            (Finding{"error", "BR-24", "Pflichtangaben", std::nullopt,
                     "Weitere 10 Befunde zu BR-24 nicht einzeln aufgeführt.", std::nullopt}));
  EXPECT_EQ((summary + 1)->rule, "LINE-CALC");
  EXPECT_EQ(summary - limited.begin(), 4 * 50);  // four findings for each of the lines 1 to 50
  const auto calc = std::find_if(limited.begin(), limited.end(), [](const Finding& f) {
    return f.message == "Weitere 1 Befunde zu LINE-CALC nicht einzeln aufgeführt.";
  });
  EXPECT_NE(calc, limited.end());
  EXPECT_EQ(calc->severity, "warning");

  // A list within the limit comes back unchanged.
  const std::vector<Finding> few(findings.begin(), findings.begin() + 10);
  EXPECT_EQ(limit_listed_findings(few), few);
}

}  // namespace
}  // namespace fakturo
