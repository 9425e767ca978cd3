#include "fakturo/model/finding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fakturo {
namespace {

using nlohmann::json;

Finding with_severity(const std::string& s) { return Finding{s, "R", "L", {}, "m", {}}; }

TEST(SummarizeFindings, CountsAndStatus) {
  struct Case {
    const char* name;
    std::vector<std::string> severities;
    std::uint64_t errors, warnings, infos;
    const char* status;
  };
  const Case cases[] = {
      {"empty", {}, 0, 0, 0, "ok"},
      {"infos only", {"info", "info"}, 0, 0, 2, "ok"},
      {"warning beats info", {"info", "warning"}, 0, 1, 1, "warning"},
      {"error beats warning", {"warning", "error", "warning"}, 1, 2, 0, "error"},
      {"unknown severities count nowhere", {"Error", "fatal", "ERROR", "warning "}, 0, 0, 0, "ok"},
      {"duplicates stay apart", {"error", "error"}, 2, 0, 0, "error"},
  };
  for (const Case& c : cases) {
    std::vector<Finding> findings;
    for (const std::string& s : c.severities) findings.push_back(with_severity(s));
    const std::vector<Finding> before = findings;
    const CheckSummary s = summarize_findings(findings);
    EXPECT_EQ(s.errors, c.errors) << c.name;
    EXPECT_EQ(s.warnings, c.warnings) << c.name;
    EXPECT_EQ(s.infos, c.infos) << c.name;
    EXPECT_EQ(s.status, c.status) << c.name;
    EXPECT_EQ(s.rule_set, check_method_description()) << c.name;
    EXPECT_EQ(findings, before) << c.name;
  }
}

// A summary of unlisted findings counts as the findings it stands for.
TEST(SummarizeFindings, SummaryCountsItsUnlistedFindings) {
  std::vector<Finding> findings = {with_severity("error"), with_severity("warning")};
  push_unlisted_findings(findings, "error", "BR-25", "Pflichtangaben", 10);
  push_unlisted_findings(findings, "warning", "BR-CL-23", "EN 16931 (CEN)", 3);
  EXPECT_EQ(findings[2].unlisted, 10u);
  EXPECT_EQ(finding_weight(findings[2]), 10u);
  EXPECT_EQ(finding_weight(findings[0]), 1u);
  const CheckSummary s = summarize_findings(findings);
  EXPECT_EQ(s.errors, 11u);
  EXPECT_EQ(s.warnings, 4u);
  EXPECT_EQ(s.status, "error");
  // The count stays out of the JSON form.
  EXPECT_EQ(json(findings[2]), json({{"severity", "error"},
                                     {"rule", "BR-25"},
                                     {"layer", "Pflichtangaben"},
                                     {"message",
                                      "Weitere 10 Befunde zu BR-25 nicht einzeln "
                                      "aufgeführt."}}));
}

TEST(SummarizeFindings, MethodDescriptionNamesTheEmbeddedRuleVersions) {
  const std::string d(check_method_description());
  EXPECT_EQ(d.rfind("XML-Schemaprüfung (UBL 2.1 bzw. UN/CEFACT CII D16B – ohne profilspezifische "
                    "FeRD-Schemata); eigene Ausführung der veröffentlichten Schematron-Regeln "
                    "EN 16931 ",
                    0),
            0u);
  EXPECT_NE(d.find("EN 16931 1.3.15 (CEN) und XRechnung 2.5.0 für XRechnung 3.0.2 (KoSIT)"),
            std::string::npos);
  EXPECT_NE(d.find("ergänzt um HOLVIK-Plausibilitätsprüfungen"), std::string::npos);
  EXPECT_NE(d.back(), '.');
}

TEST(PushFinding, AppendsInOrderWithOptionalKeys) {
  std::vector<Finding> f;
  push_finding(f, "error", "BR-01", "Pflichtangaben", "BT-1", "Rechnungsnummer fehlt", "Tipp");
  push_fixed_finding(f, "warning", "BR-CO-26", "Pflichtangaben", std::nullopt, "fest",
                     std::nullopt);
  push_finding_without_bt(f, "info", "PDFA-01", "PDF/A-3", "ohne BT", "Hinweis");
  push_finding(f, "error", "BR-01", "Pflichtangaben", "BT-1", "Rechnungsnummer fehlt", "Tipp");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0],
            (Finding{"error", "BR-01", "Pflichtangaben", "BT-1", "Rechnungsnummer fehlt", "Tipp"}));
  EXPECT_EQ(f[3], f[0]);  // two equal findings stay two
  EXPECT_EQ(json(f[0]), json::parse(R"({"severity":"error","rule":"BR-01",
      "layer":"Pflichtangaben","bt":"BT-1","message":"Rechnungsnummer fehlt","hint":"Tipp"})"));
  EXPECT_EQ(json(f[1]), json::parse(R"({"severity":"warning","rule":"BR-CO-26",
      "layer":"Pflichtangaben","message":"fest"})"));
  EXPECT_FALSE(json(f[2]).contains("bt"));
  EXPECT_EQ(json(f[2])["hint"], "Hinweis");
}

TEST(CheckSummaryJson, Keys) {
  const json j = summarize_findings({with_severity("warning")});
  EXPECT_EQ(j["errors"], 0);
  EXPECT_EQ(j["warnings"], 1);
  EXPECT_EQ(j["infos"], 0);
  EXPECT_EQ(j["status"], "warning");
  EXPECT_EQ(j["ruleSet"], std::string(check_method_description()));
  EXPECT_EQ(j.size(), 5u);
}

}  // namespace
}  // namespace fakturo
