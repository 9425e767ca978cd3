// Merging the own findings with the official ones.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace fakturo
