// The whole XML check and its verdict on real samples, rewritten at test time the way other
// producers write them: older XRechnung identifiers, many lines without an item name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakturo/checking/xml_check.hpp"
#include "fakturo/official/kosit.hpp"
#include "fakturo/report/verdict.hpp"
#include "fakturo/testing/read_file.hpp"

namespace fakturo {
namespace {

using fakturo::test_io::read_file;

const std::string kSamples = std::string(FAKTURO_SAMPLES_DIR) + "/xml/";
const std::string kCiiSample =
    "cii/kosit-xrechnung-testsuite/business-cases/standard/01.02a-INVOICE_uncefact.xml";
const std::string kUblSample =
    "ubl/kosit-xrechnung-testsuite/business-cases/standard/01.02a-INVOICE_ubl.xml";
constexpr std::string_view kXRechnung30Id =
    "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";

std::string read_sample(const std::string& relative) {
  std::string text = read_file(kSamples + relative);
  EXPECT_FALSE(text.empty()) << relative;
  return text;
}

// The text with its one occurrence of `from` replaced.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const CheckRow* row(const Verdict& s, CheckId key) {
  for (const CheckRow& r : s.checks)
    if (r.key == key) return &r;
  return nullptr;
}

std::vector<const Finding*> findings_of(const XmlCheckResult& r, std::string_view rule) {
  std::vector<const Finding*> out;
  for (const Finding& f : r.findings)
    if (f.rule == rule) out.push_back(&f);
  return out;
}

// XRechnung 1.x and 2.x identifiers name the KoSIT standard ("kosit:standard:xrechnung_2.1").
// Such an invoice is XRechnung with its version: the XRechnung rule set runs, the outdated
// version is reported as BR-DE-21 (a warning of the rule set, with the own German text), and
// since no KoSIT scenario takes it, no severity is changed and the verdict follows from that.
TEST(OlderXRechnungIdentifier, IsCheckedAsXRechnungOfItsVersion) {
  struct Case {
    const char* name;
    std::string sample;
    std::string id;  // the BT-24 written in place of the XRechnung 3.0 identifier
    const char* label;
    const char* bt24_location;
  };
  const Case cases[] = {
      {"cii_2_1", kCiiSample,
       "urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_2.1",
       "XRechnung 2.1 · CII", "/CrossIndustryInvoice/ExchangedDocumentContext"},
      {"ubl_1_2", kUblSample,
       "urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_1.2",
       "XRechnung 1.2 · UBL", "/Invoice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string version = c.id.substr(c.id.rfind('_') + 1);
    const auto r = check_xml(replaced(read_sample(c.sample), kXRechnung30Id, c.id));
    ASSERT_TRUE(r.ok()) << r.error();
    const InvoiceFormat& f = r->invoice.format;
    EXPECT_EQ(f.standard, Standard::xrechnung);
    EXPECT_EQ(f.version, version);
    EXPECT_EQ(f.label, c.label);
    EXPECT_EQ(kosit_scenario(f), std::nullopt);
    ASSERT_EQ(r->official.rule_sets.size(), 2u);
    EXPECT_TRUE(r->official.rule_sets[1].starts_with("XRechnung")) << r->official.rule_sets[1];

    // The one finding: the official BR-DE-21 with the own text naming the version.
    ASSERT_EQ(r->findings.size(), 1u) << r->findings.front().rule;
    const Finding& outdated = r->findings.front();
    EXPECT_EQ(outdated.rule, "BR-DE-21");
    EXPECT_EQ(outdated.severity, Severity::warning);
    EXPECT_EQ(outdated.layer, Layer::kosit_rules);
    EXPECT_EQ(outdated.message, "Veraltete XRechnung-Version " + version +
                                    ". Seit 01.02.2024 ist ausschließlich XRechnung 3.0.x gültig.");
    EXPECT_EQ(outdated.hint, std::string("Offizieller Regeltext: Das Element \"Specification "
                                         "identifier\" (BT-24) soll syntaktisch der Kennung des "
                                         "Standards XRechnung entsprechen. · Fundstelle: ") +
                                 c.bt24_location);

    const Verdict s = decide_verdict(InputKind::xml, &*r, std::nullopt, nullptr, {});
    const CheckRow* rules = row(s, CheckId::rules);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->title, "Offizielle Regeln CEN + KoSIT");
    EXPECT_EQ(rules->status, CheckStatus::warn);
    EXPECT_TRUE(rules->text.starts_with("keine Fehler, 1 Hinweis(e) (EN 16931")) << rules->text;
    EXPECT_EQ(rules->text.find("Prüfszenario"), std::string::npos) << rules->text;
    EXPECT_EQ(s.code, VerdictCode::passed);
    EXPECT_EQ(s.title,
              "Technische Prüfung: keine Regelverstöße im geprüften Umfang; Hinweise vorhanden – "
              "XRechnung " +
                  version);
  }
}

// The sample as published: XRechnung 3.0 in its KoSIT scenario, no BR-DE-21.
TEST(OlderXRechnungIdentifier, CurrentIdentifierStaysAsItWas) {
  const auto r = check_xml(read_sample(kCiiSample));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->invoice.format.label, "XRechnung 3.0 · CII");
  ASSERT_NE(kosit_scenario(r->invoice.format), std::nullopt);
  EXPECT_TRUE(findings_of(*r, "BR-DE-21").empty());
  EXPECT_EQ(decide_verdict(InputKind::xml, &*r, std::nullopt, nullptr, {}).code,
            VerdictCode::passed);
}

// How a sample writes its one invoice line, with its id and item name.
struct LineSample {
  const char* name;
  std::string sample;
  std::string_view open, close, id, item_name;
  const char* location;  // the location of the line element, before its position
};

const LineSample kUblLines{"ubl",
                           kUblSample,
                           "<cac:InvoiceLine>",
                           "</cac:InvoiceLine>",
                           "<cbc:ID>SZ300540</cbc:ID>",
                           "<cbc:Name>Denk doch, wie du willst</cbc:Name>",
                           "/Invoice/InvoiceLine"};
const LineSample kCiiLines{"cii",
                           kCiiSample,
                           "<ram:IncludedSupplyChainTradeLineItem>",
                           "</ram:IncludedSupplyChainTradeLineItem>",
                           "<ram:LineID>SZ300540</ram:LineID>",
                           "<ram:Name>Denk doch, wie du willst</ram:Name>",
                           "/CrossIndustryInvoice/SupplyChainTradeTransaction/"
                           "IncludedSupplyChainTradeLineItem"};

// The sample with its one line replaced by `n` lines L1, L2, ... without item name.
std::string lines_without_item_name(const LineSample& s, std::size_t n) {
  const std::string text = read_sample(s.sample);
  const std::size_t begin = text.find(s.open);
  const std::size_t end = text.find(s.close) + s.close.size();
  EXPECT_NE(begin, std::string::npos);
  const bool ubl = s.id.starts_with("<cbc");
  const std::string id = ubl ? "<cbc:ID>L{}</cbc:ID>" : "<ram:LineID>L{}</ram:LineID>";
  const std::string line =
      replaced(replaced(text.substr(begin, end - begin), s.id, id), s.item_name, "");
  std::string lines;
  for (std::size_t i = 1; i <= n; ++i) lines += replaced(line, "{}", std::to_string(i));
  return text.substr(0, begin) + lines + text.substr(end);
}

// Each merged BR-25 finding names the line its location points at.
TEST(MergedOfficialFindings, NameTheLineOfTheirLocation) {
  for (const LineSample* s : {&kUblLines, &kCiiLines}) {
    SCOPED_TRACE(s->name);
    const auto r = check_xml(lines_without_item_name(*s, 3));
    ASSERT_TRUE(r.ok()) << r.error();
    const std::vector<const Finding*> missing = findings_of(*r, "BR-25");
    ASSERT_EQ(missing.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i + 1);
      const std::string location = std::string(s->location) + (i == 0 ? "" : "[" + n + "]");
      EXPECT_EQ(missing[i]->message, "Position L" + n + ": Artikelname fehlt.");
      ASSERT_TRUE(missing[i]->hint);
      EXPECT_TRUE(missing[i]->hint->starts_with("Offizieller Regeltext: ")) << *missing[i]->hint;
      EXPECT_TRUE(missing[i]->hint->ends_with(" · Fundstelle: " + location)) << *missing[i]->hint;
    }
  }
}

// Beyond 50 failures of a rule the rest are summarised in one finding: the summary keeps its
// text, and every count of the report counts the failures it stands for.
TEST(UnlistedFailures, AreSummarisedAndCounted) {
  struct Case {
    const char* name;
    std::size_t lines;
    std::size_t listed;      // BR-25 findings in the list, the summary included
    std::uint64_t errors;    // every error of the report
    const char* rules_text;  // the start of the rules row
  };
  // Besides the lines, the sum of the line amounts differs from the totals: BR-CO-10 and the
  // VAT base BR-S-08.
  const Case cases[] = {
      {"sixty_lines", 60, 51, 62, "62 Fehler – Details im Reiter „Prüfung“ ("},
      {"fifty_lines", 50, 50, 52, "52 Fehler – Details im Reiter „Prüfung“ ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = check_xml(lines_without_item_name(kUblLines, c.lines));
    ASSERT_TRUE(r.ok()) << r.error();
    const std::vector<const Finding*> missing = findings_of(*r, "BR-25");
    ASSERT_EQ(missing.size(), c.listed);
    for (std::size_t i = 0; i < 50; ++i)
      EXPECT_EQ(missing[i]->message, "Position L" + std::to_string(i + 1) + ": Artikelname fehlt.");
    if (c.listed > 50) {
      EXPECT_EQ(missing[50]->message, "Weitere 10 Befunde zu BR-25 nicht einzeln aufgeführt.");
      EXPECT_EQ(missing[50]->hint, std::nullopt);
      EXPECT_EQ(missing[50]->severity, Severity::error);
    }
    EXPECT_EQ(r->summary.errors, c.errors);
    EXPECT_EQ(r->official.fatal, c.errors);

    const Verdict s = decide_verdict(InputKind::xml, &*r, std::nullopt, nullptr, {});
    const CheckRow* rules = row(s, CheckId::rules);
    ASSERT_NE(rules, nullptr);
    EXPECT_TRUE(rules->text.starts_with(c.rules_text)) << rules->text;
    EXPECT_EQ(s.code, VerdictCode::failed);
    EXPECT_TRUE(s.text.starts_with("Die XML verletzt " + std::to_string(c.errors) +
                                   " geprüfte Regel(n) der EN 16931 bzw. XRechnung."))
        << s.text;
  }
}

}  // namespace
}  // namespace fakturo
