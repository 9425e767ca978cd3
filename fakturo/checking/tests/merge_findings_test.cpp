// Merging the own findings with the official ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/checking/xml_check.hpp"

namespace fakturo {
namespace {

Finding finding(const char* rule, const char* message, std::optional<std::string> hint = {}) {
  return {Severity::error, rule, Layer::cen_rules, std::nullopt, message, std::move(hint)};
}

std::vector<std::string> rules(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) out.push_back(f.rule);
  return out;
}

// An official BR finding takes over an own German message; the official text moves into the
// hint. Own BR findings without an official counterpart go, other own findings stay first.
// Findings that name no line are paired in their order.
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
  EXPECT_EQ(merged[2].message, "Erste Fassung");
  EXPECT_EQ(merged[2].hint,
            "Offizieller Regeltext: [BR-16]-An Invoice shall have at least one Invoice line.");
  EXPECT_EQ(merged[3].message, "Die Rechnung hat keine Position.");
  EXPECT_EQ(merged[3].hint, "Offizieller Regeltext: again · Fundstelle: /Invoice");
  EXPECT_EQ(merged[4].message, "official only");
  EXPECT_EQ(merged[4].hint, "");
}

Finding about_line(const char* rule, const char* message, const char* line) {
  Finding f = finding(rule, message);
  f.line = line;
  return f;
}

// The official findings of a rule in their order, as message | hint.
std::vector<std::string> texts(const std::vector<Finding>& findings, std::string_view rule) {
  std::vector<std::string> out;
  for (const Finding& f : findings)
    if (f.rule == rule) out.push_back(f.message + " | " + f.hint.value_or("-"));
  return out;
}

// Each official finding takes the own message about the line its location names, whatever
// the order of either list; a finding about a line that no own finding names keeps the
// official text, and one outside the lines takes the next own message that names no line.
TEST(MergeFindings, OfficialFindingsTakeTheMessageAboutTheirLine) {
  struct Case {
    const char* name;
    std::vector<Finding> own;
    std::vector<Finding> official;
    std::vector<std::string> want;
  };
  const std::string k = "Offizieller Regeltext: ";
  const Case cases[] = {
      {"ubl_lines_in_another_order",
       {about_line("BR-25", "Position L1: Artikelname fehlt.", "1"),
        about_line("BR-25", "Position L2: Artikelname fehlt.", "2"),
        about_line("BR-25", "Position L3: Artikelname fehlt.", "3")},
       {finding("BR-25", "name", "Fundstelle: /Invoice/InvoiceLine[3]/Item"),
        finding("BR-25", "name", "Fundstelle: /Invoice/InvoiceLine/Item"),
        finding("BR-25", "name", "Fundstelle: /Invoice/InvoiceLine[2]/Item · Schweregrad")},
       {"Position L3: Artikelname fehlt. | " + k +
            "name · Fundstelle: /Invoice/InvoiceLine[3]/Item",
        "Position L1: Artikelname fehlt. | " + k + "name · Fundstelle: /Invoice/InvoiceLine/Item",
        "Position L2: Artikelname fehlt. | " + k +
            "name · Fundstelle: /Invoice/InvoiceLine[2]/Item · Schweregrad"}},
      {"cii_line_items_and_ubl_sub_lines",
       {about_line("BR-24", "Position 7: Nettobetrag fehlt.", "7"),
        about_line("BR-24", "Position 2.1: Nettobetrag fehlt.", "2.1"),
        about_line("BR-24", "Position 2: Nettobetrag fehlt.", "2")},
       {finding("BR-24", "a",
                "Fundstelle: /CrossIndustryInvoice/SupplyChainTradeTransaction/"
                "IncludedSupplyChainTradeLineItem[7]"),
        finding("BR-24", "b", "Fundstelle: /CreditNote/CreditNoteLine[2]"),
        finding("BR-24", "c", "Fundstelle: /CreditNote/CreditNoteLine[2]/SubCreditNoteLine")},
       {"Position 7: Nettobetrag fehlt. | " + k +
            "a · Fundstelle: /CrossIndustryInvoice/SupplyChainTradeTransaction/"
            "IncludedSupplyChainTradeLineItem[7]",
        "Position 2: Nettobetrag fehlt. | " + k + "b · Fundstelle: /CreditNote/CreditNoteLine[2]",
        "Position 2.1: Nettobetrag fehlt. | " + k +
            "c · Fundstelle: /CreditNote/CreditNoteLine[2]/SubCreditNoteLine"}},
      {"no_own_finding_about_the_line",
       {about_line("BR-25", "Position L1: Artikelname fehlt.", "1")},
       {finding("BR-25", "name", "Fundstelle: /Invoice/InvoiceLine[2]/Item"),
        finding("BR-25", "name", "Fundstelle: /Invoice/InvoiceLine/Item")},
       {"name | Fundstelle: /Invoice/InvoiceLine[2]/Item",
        "Position L1: Artikelname fehlt. | " + k + "name · Fundstelle: /Invoice/InvoiceLine/Item"}},
      {"lines_and_no_lines_mixed",
       {finding("BR-CO-4", "ohne Position"),
        about_line("BR-CO-4", "Position 1: USt-Kategorie fehlt.", "1")},
       {finding("BR-CO-4", "x", "Fundstelle: /Invoice"),
        finding("BR-CO-4", "y", "Fundstelle: /Invoice/InvoiceLine[4]"),
        finding("BR-CO-4", "z", "Fundstelle: /Invoice/InvoiceLine")},
       // "x" names no line and takes the first own message; "y" is about a line that no own
       // finding names, and the one own message without a line is taken already.
       {"ohne Position | " + k + "x · Fundstelle: /Invoice",
        "y | Fundstelle: /Invoice/InvoiceLine[4]",
        "Position 1: USt-Kategorie fehlt. | " + k + "z · Fundstelle: /Invoice/InvoiceLine"}},
      {"more_official_than_own_findings",
       {finding("BR-CO-10", "Summe falsch")},
       {finding("BR-CO-10", "eins"), finding("BR-CO-10", "zwei")},
       {"Summe falsch | " + k + "eins", "zwei | -"}},
  };
  for (const Case& c : cases) {
    const std::vector<Finding> merged = merge_findings(c.own, c.official, true);
    EXPECT_EQ(texts(merged, c.official.front().rule), c.want) << c.name;
  }
}

// The summary of unlisted official findings is about no line and keeps its text; the
// findings before it take the own messages about their lines.
TEST(MergeFindings, SummaryOfUnlistedFindingsKeepsItsText) {
  std::vector<Finding> own;
  std::vector<Finding> official;
  for (int i = 1; i <= 60; ++i) {
    const std::string n = std::to_string(i);
    own.push_back(
        about_line("BR-25", ("Position L" + n + ": Artikelname fehlt.").c_str(), n.c_str()));
    if (i <= 50)
      official.push_back(finding("BR-25", "name", "Fundstelle: /Invoice/InvoiceLine[" + n + "]"));
  }
  push_unlisted_findings(official, Severity::error, "BR-25", Layer::cen_rules, 10);
  const std::vector<Finding> merged = merge_findings(own, official, true);
  ASSERT_EQ(merged.size(), 51u);
  EXPECT_EQ(merged[49].message, "Position L50: Artikelname fehlt.");
  EXPECT_EQ(merged[50], (Finding{Severity::error, "BR-25", Layer::cen_rules, std::nullopt,
                                 "Weitere 10 Befunde zu BR-25 nicht einzeln aufgeführt.",
                                 std::nullopt, std::nullopt, 10}));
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
    findings.back().severity = i > 50 ? Severity::error : Severity::info;
    findings.back().layer = i == 51 ? Layer::mandatory_terms : Layer::arithmetic;
    if (i <= 51) {
      findings.push_back(finding("LINE-CALC", "x"));
      findings.back().severity = Severity::warning;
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
  EXPECT_EQ(*summary, (Finding{Severity::error, "BR-24", Layer::mandatory_terms, std::nullopt,
                               "Weitere 10 Befunde zu BR-24 nicht einzeln aufgeführt.",
                               std::nullopt, std::nullopt, 10}));
  EXPECT_EQ((summary + 1)->rule, "LINE-CALC");
  EXPECT_EQ(summary - limited.begin(), 4 * 50);  // four findings for each of the lines 1 to 50
  const auto calc = std::find_if(limited.begin(), limited.end(), [](const Finding& f) {
    return f.message == "Weitere 1 Befunde zu LINE-CALC nicht einzeln aufgeführt.";
  });
  EXPECT_NE(calc, limited.end());
  EXPECT_EQ(calc->severity, Severity::warning);

  // A list within the limit comes back unchanged.
  const std::vector<Finding> few(findings.begin(), findings.begin() + 10);
  EXPECT_EQ(limit_listed_findings(few), few);
}

namespace bound {

// Own findings as a run on many faulty lines raises them: per line a few BR rules (some about
// the line, some not), a rule beyond the BR ones, severities that change along the way.
std::vector<Finding> own_findings(int lines) {
  std::vector<Finding> out;
  for (int i = 1; i <= lines; ++i) {
    const std::string n = std::to_string(i);
    Finding a = about_line("BR-22", ("Position " + n + ": Menge fehlt.").c_str(), n.c_str());
    a.severity = i % 7 == 0 ? Severity::warning : Severity::error;
    out.push_back(a);
    if (i % 3 == 0) out.push_back(finding("BR-25", ("ohne Zeile " + n).c_str()));
    if (i % 2 == 0) out.push_back(about_line("BR-25", ("Artikel " + n).c_str(), n.c_str()));
    Finding calc = about_line("LINE-CALC", ("Rechnung " + n).c_str(), n.c_str());
    calc.severity = i == lines - 5 ? Severity::error : Severity::info;
    calc.layer = i == 60 ? Layer::arithmetic : Layer::mandatory_terms;
    out.push_back(calc);
  }
  out.push_back(finding("BR-CO-10", "Summe falsch"));
  return out;
}

std::string at_line(int line) {
  return "Fundstelle: /rsm:CrossIndustryInvoice/rsm:SupplyChainTradeTransaction/"
         "ram:IncludedSupplyChainTradeLineItem[" +
         std::to_string(line) + "]/ram:SpecifiedTradeProduct";
}

// Official findings about lines far apart, twice the same line, none about a line, and one
// summary.
std::vector<Finding> official_findings() {
  std::vector<Finding> out;
  for (int line : {3, 5000, 5000, 9999, 20, 4242})
    out.push_back(finding("BR-22", "[BR-22] official", at_line(line)));
  out.push_back(finding("BR-22", "[BR-22] anywhere"));
  for (int line : {4000, 12, 7777}) out.push_back(finding("BR-25", "[BR-25] item", at_line(line)));
  for (int i = 0; i < 4; ++i) out.push_back(finding("BR-25", "[BR-25] nowhere"));
  push_unlisted_findings(out, Severity::error, "BR-22", Layer::cen_rules, 99);
  return out;
}

std::vector<Finding> merged(std::vector<Finding> own, const std::vector<Finding>& official,
                            bool applied) {
  own = limit_listed_findings(
      std::move(own), [applied](const Finding& f) { return applied && f.rule.starts_with("BR-"); });
  return merge_findings(std::move(own), official, applied);
}

struct BoundCase {
  const char* name;
  int lines;
  bool applied;
  std::size_t batch;  // findings handed to the bound at once
};

class ListedFindingBoundTest : public ::testing::TestWithParam<BoundCase> {};

// The bound keeps what the report shows: the merge of the bounded findings is the merge of
// all of them, and it keeps few.
TEST_P(ListedFindingBoundTest, MergeIsTheSameAsWithoutIt) {
  const BoundCase& c = GetParam();
  const std::vector<Finding> all = own_findings(c.lines);
  const std::vector<Finding> official = official_findings();

  ListedFindingBound bound(official, c.applied);
  std::vector<Finding> kept;
  std::size_t settled = 0;
  for (const Finding& f : all) {
    kept.push_back(f);
    if (kept.size() - settled >= c.batch) {
      bound.settle(kept, settled);
      settled = kept.size();
    }
  }
  bound.settle(kept, settled);

  EXPECT_EQ(merged(kept, official, c.applied), merged(all, official, c.applied));
  EXPECT_LE(kept.size(), 4 * kMaxListedFindingsPerRule + 20);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListedFindingBoundTest,
                         ::testing::Values(BoundCase{"applied_one_at_a_time", 10'000, true, 1},
                                           BoundCase{"applied_in_batches", 10'000, true, 333},
                                           BoundCase{"not_applied_in_batches", 10'000, false, 333},
                                           BoundCase{"not_applied_at_once", 10'000, false,
                                                     1'000'000},
                                           BoundCase{"few_lines", 30, true, 7},
                                           BoundCase{"few_lines_not_applied", 30, false, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace bound

}  // namespace
}  // namespace fakturo
