/*
 * Checks how findings are appended and how a list of them is reduced to counts, a status and a
 * description of the method. The summary tests build their lists from with_severity and
 * push_unlisted_findings, then compare the totals. The append test relies on Finding's equality,
 * so a difference in any compared member shows up as a failure.
 */
#include "fakturo/model/finding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fakturo {
namespace {

// Only the severity varies, because it is what the summary counts by. The empty braces leave the
// bt and the hint unset.
Finding with_severity(Severity s) { return Finding{s, "R", Layer::format, {}, "m", {}}; }

TEST(SummarizeFindings, CountsAndStatus) {
  struct Case {
    const char* name;
    std::vector<Severity> severities;
    std::uint64_t errors, warnings, infos;
    SummaryStatus status;
  };
  using enum Severity;
  // The cases cover each status and the precedence between severities. In "error beats warning"
  // the error stands between two warnings, so the status cannot simply follow the first or the
  // last entry.
  const Case cases[] = {
      {"empty", {}, 0, 0, 0, SummaryStatus::ok},
      {"infos only", {info, info}, 0, 0, 2, SummaryStatus::ok},
      {"warning beats info", {info, warning}, 0, 1, 1, SummaryStatus::warning},
      {"error beats warning", {warning, error, warning}, 1, 2, 0, SummaryStatus::error},
      {"duplicates stay apart", {error, error}, 2, 0, 0, SummaryStatus::error},
  };
  for (const Case& c : cases) {
    std::vector<Finding> findings;
    for (Severity s : c.severities) findings.push_back(with_severity(s));
    // The copy serves to show at the end of the loop that summarising left the list as it was, in
    // content and in order.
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
  std::vector<Finding> findings = {with_severity(Severity::error),
                                   with_severity(Severity::warning)};
  // The summaries land at indexes 2 and 3, behind the two ordinary findings, and the checks below
  // depend on that.
  push_unlisted_findings(findings, Severity::error, "BR-25", Layer::mandatory_terms, 10);
  push_unlisted_findings(findings, Severity::warning, "BR-CL-23", Layer::cen_rules, 3);
  EXPECT_EQ(findings[2].unlisted, 10u);
  EXPECT_EQ(finding_weight(findings[2]), 10u);
  EXPECT_EQ(finding_weight(findings[0]), 1u);
  const CheckSummary s = summarize_findings(findings);
  // 1 ordinary error plus the 10 unlisted ones; the warnings below are 1 + 3 = 4. Counting entries
  // instead of weights would give 2 and 2.
  EXPECT_EQ(s.errors, 11u);
  EXPECT_EQ(s.warnings, 4u);
  EXPECT_EQ(s.status, SummaryStatus::error);
  // The last value is the unlisted count. The member before it is expected to be empty, as
  // push_unlisted_findings does not set it.
  EXPECT_EQ(findings[2], (Finding{Severity::error, "BR-25", Layer::mandatory_terms, std::nullopt,
                                  "Weitere 10 Befunde zu BR-25 nicht einzeln aufgeführt.",
                                  std::nullopt, std::nullopt, 10}));
}

TEST(SummarizeFindings, MethodDescriptionNamesTheEmbeddedRuleVersions) {
  const std::string d(check_method_description());
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means that
  // the description starts with this text.
  EXPECT_EQ(d.rfind("XML-Schemaprüfung (UBL 2.1 bzw. UN/CEFACT CII D16B – ohne profilspezifische "
                    "FeRD-Schemata); eigene Ausführung der veröffentlichten Schematron-Regeln "
                    "EN 16931 ",
                    0),
            0u);
  EXPECT_NE(d.find("EN 16931 1.3.15 (CEN) und XRechnung 2.5.0 für XRechnung 3.0.2 (KoSIT)"),
            std::string::npos);
  EXPECT_NE(d.find("ergänzt um HOLVIK-Plausibilitätsprüfungen"), std::string::npos);
  // The description must end without a full stop.
  EXPECT_NE(d.back(), '.');
}

TEST(PushFinding, AppendsInOrderWithOptionalKeys) {
  std::vector<Finding> f;
  push_finding(f, Severity::error, "BR-01", Layer::mandatory_terms, "BT-1", "Rechnungsnummer fehlt",
               "Tipp");
  push_fixed_finding(f, Severity::warning, "BR-CO-26", Layer::mandatory_terms, std::nullopt, "fest",
                     std::nullopt);
  // Without a bt parameter the text after the layer is the message and the last one the hint; the
  // check of f[2] would reveal a swap.
  push_finding_without_bt(f, Severity::info, "PDFA-01", Layer::pdfa, "ohne BT", "Hinweis");
  push_finding(f, Severity::error, "BR-01", Layer::mandatory_terms, "BT-1", "Rechnungsnummer fehlt",
               "Tipp");
  // ASSERT rather than EXPECT, because the indexing below would read past the end of a shorter
  // list.
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], (Finding{Severity::error, "BR-01", Layer::mandatory_terms, "BT-1",
                           "Rechnungsnummer fehlt", "Tipp"}));
  EXPECT_EQ(f[3], f[0]);  // two equal findings stay two
  EXPECT_EQ(f[1], (Finding{Severity::warning, "BR-CO-26", Layer::mandatory_terms, std::nullopt,
                           "fest", std::nullopt}));
  EXPECT_EQ(f[2],
            (Finding{Severity::info, "PDFA-01", Layer::pdfa, std::nullopt, "ohne BT", "Hinweis"}));
}

}  // namespace
}  // namespace fakturo
