// Every hybrid sample PDF through the built program with the text of its pages, extracted with
// poppler's pdftotext (one text per page, split at the form feed that ends each page) and
// written as the page-text file at test time.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kHybrid = fs::path(FAKTURO_SAMPLES_DIR) / "pdf" / "hybrid";

// Standard output of a shell command, and its exit status.
std::pair<std::string, int> capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {out, -1};
  std::array<char, 65536> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int raw = pclose(pipe);
  return {out, WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
}

std::string quoted(const fs::path& p) {
  std::string q = "'";
  q += p.string();
  q += '\'';
  return q;
}

std::vector<std::string> page_texts(const fs::path& pdf) {
  const auto [text, status] = capture("pdftotext -enc UTF-8 " + quoted(pdf) + " - 2>/dev/null");
  EXPECT_EQ(status, 0) << "pdftotext failed on " << pdf;
  std::vector<std::string> pages;
  std::size_t start = 0;
  for (std::size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1)
    pages.push_back(text.substr(start, ff - start));
  if (start < text.size()) pages.push_back(text.substr(start));
  return pages;
}

// The verdict of every sample whose comparison is not a "match", and why. Unlisted samples
// must give "match". Values are looked for as the comparison prescribes, so a page that
// prints a value in another form, or not at all, leaves it missing. The credit notes of type
// 381 (Avoir_FR_type381_*) print their amounts negative while the XML has them positive; they
// match, as the sign of a credit note's amount on the page is not compared.
const std::map<std::string, std::string> kNotMatch = {
    // "457,20" and "70,00" are followed by "Zu-/Abschlag" and "USt-IdNr": up to three letters
    // and a "-" read as a trailing minus (conflicts, the tax total important); the rates are
    // printed "19,0" and "7,0" without a percent sign, amid other numbers.
    {"zugferd-corpus/ZUGFeRDv1/correct/4s4u/additional-data-sample-1.pdf", "mismatch"},
    {"zugferd-corpus/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_EXTENDED_Warenrechnung.pdf",
     "mismatch"},
    // The pages show the insurance number without the "-2014-1" of the invoice number.
    {"zugferd-corpus/ZUGFeRDv1/correct/Intarsys/"
     "ZUGFeRD_1p0_COMFORT_Haftpflichtversicherung_Versicherungssteuer.pdf",
     "partial"},
    {"zugferd-corpus/ZUGFeRDv1/correct/Intarsys/"
     "ZUGFeRD_1p0_COMFORT_Sachversicherung_berechneter_Steuersatz.pdf",
     "partial"},
    // Invoice number shortened; "11. März 2014" follows "01.04.2014" on the next line, so the
    // compact form has a digit before it; the included tax "(35,13 €)" stands in parentheses
    // (a negative sign); net amounts and prices are not printed.
    {"zugferd-corpus/ZUGFeRDv1/correct/Intarsys/"
     "ZUGFeRD_1p0_COMFORT_Kraftfahrversicherung_Bruttopreise.pdf",
     "mismatch"},
    // Rates "19,0" and "7,0" without percent sign.
    {"zugferd-corpus/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_COMFORT_Rechnungskorrektur.pdf",
     "partial"},
    // The PDF shows another delivery date and no tax total.
    {"zugferd-corpus/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_COMFORT_SEPA_Prenotification.pdf",
     "partial"},
    // PDF and XML describe different invoices.
    {"zugferd-corpus/ZUGFeRDv1/correct/Konik/acme_invoice-42_ZUGFeRD.pdf", "mismatch"},
    {"zugferd-corpus/ZUGFeRDv2/correct/PHP__gpFacturX/"
     "sample_inofficial_20190125_atgp_factur-x_v_1_0.pdf",
     "mismatch"},
    // The PDF prints the dates of 2015, the XML has 2014; tax number and buyer VAT id are not
    // printed.
    {"zugferd-corpus/ZUGFeRDv1/correct/Mustangproject/"
     "MustangGnuaccountingBeispielRE-20151008_504.pdf",
     "partial"},
    {"zugferd-corpus/ZUGFeRDv1/correct/Mustangproject/"
     "MustangGnuaccountingBeispielRE-20151008_504new.pdf",
     "partial"},
    {"zugferd-corpus/ZUGFeRDv1/correct/Mustangproject/"
     "MustangGnuaccountingBeispielRE-20170509_505.pdf",
     "partial"},
    {"zugferd-corpus/ZUGFeRDv1/fail/Mustangproject/fail1.pdf", "mismatch"},
    {"zugferd-corpus/ZUGFeRDv1/fail/Mustangproject/fail3.pdf", "partial"},
    {"zugferd-corpus/ZUGFeRDv2/fail/Mustangproject/"
     "MustangGnuaccountingBeispielRE-20190610_507a.pdf",
     "partial"},
    {"zugferd-corpus/ZUGFeRDv2/fail/Mustangproject/"
     "MustangGnuaccountingBeispielRE-20190610_507b.pdf",
     "partial"},
    {"zugferd-corpus/ZUGFeRDv2/fail/python-factur-x/python-factur-x.pdf", "partial"},
    // Little of the head data is text on the page.
    {"zugferd-corpus/ZUGFeRDv2/correct/Mustangproject/"
     "MustangGnuaccountingBeispielRE-20201121_508_withBOM.pdf",
     "partial"},
    // Negative quantities printed without sign.
    {"zugferd-corpus/ZUGFeRDv2/fail/FNFE-factur-x-examples/Avoir_FR_type380_BASIC.pdf", "partial"},
    {"zugferd-corpus/ZUGFeRDv2/fail/FNFE-factur-x-examples/Avoir_FR_type380_EN16931.pdf",
     "partial"},
    // The tax total -1,12 is printed "1,12".
    {"zugferd-corpus/ZUGFeRDv2/correct/intarsys/EXTENDED/"
     "zugferd_2p0_EXTENDED_Rechnungskorrektur.pdf",
     "mismatch"},
    // "8,93" is followed by "Zu- und Abschläge": "zu" and "-" read as a trailing minus.
    {"zugferd-corpus/ZUGFeRDv2/correct/intarsys/EXTENDED/zugferd_2p0_EXTENDED_Warenrechnung.pdf",
     "mismatch"},
    // French rates and bank data not printed as the XML has them.
    {"zugferd-corpus/ZUGFeRDv2/correct/symtrax/Beispiele/BASIC_WL/zugferd_2p1_BASIC-WL_Einfach.pdf",
     "partial"},
    // Tax, gross total, due date and bank data are not text on the page.
    {"zugferd-corpus/ZUGFeRDv2/fail/ZUGFeRD_2.0_fully_compliant_complete.pdf", "mismatch"},
    {"zugferd-corpus/ZUGFeRDv2/fail/ZUGFeRD_2_fully_compliant_complete.pdf", "mismatch"},
    // The attachment's root element is not an invoice root: no XML check result, no
    // comparison.
    {"zugferd-corpus/ZUGFeRDv1/correct/Mustangproject/"
     "MustangGnuaccountingBeispielRE-20140519_499.pdf",
     ""},
};

// The official ZUGFeRD / XRechnung example PDFs: their text carries every compared value in
// a printed form, so the comparison is a match or at worst partial.
bool is_official_example(const std::string& relative) {
  return relative.starts_with("zugferd-corpus/XML-Rechnung/");
}

std::vector<std::string> samples() {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(kHybrid))
    if (e.is_regular_file() && e.path().extension() == ".pdf")
      out.push_back(fs::relative(e.path(), kHybrid).string());
  std::sort(out.begin(), out.end());
  return out;
}

class HybridSample : public testing::TestWithParam<std::string> {};

TEST_P(HybridSample, ComparisonWithPdfText) {
  const std::string& relative = GetParam();
  const fs::path pdf = kHybrid / relative;
  const fs::path pages =
      fs::temp_directory_path() / ("fakturo_pages_" + std::to_string(::getpid()) + ".json");
  std::ofstream(pages, std::ios::binary)
      << json(page_texts(pdf)).dump(-1, ' ', false, json::error_handler_t::replace);
  const auto [out, status] = capture("'" FAKTURO_CHECK_BINARY "' --json --pages " + quoted(pages) +
                                     " " + quoted(pdf) + " 2>/dev/null");
  fs::remove(pages);
  ASSERT_EQ(status, 0) << out;
  const json report = json::parse(out);

  const auto listed = kNotMatch.find(relative);
  const std::string want = listed == kNotMatch.end() ? "match" : listed->second;
  if (is_official_example(relative)) {
    EXPECT_TRUE(want == "match" || want == "partial");
  }
  const json& compare = report["compare"];
  if (want.empty()) {
    EXPECT_TRUE(compare.is_null());
    EXPECT_TRUE(report["compareView"].is_null());
    return;
  }
  ASSERT_TRUE(compare.is_object()) << report["checks"].dump();
  EXPECT_EQ(compare["verdict"], want);
  EXPECT_LE(compare["found"].get<std::uint64_t>(), compare["total"].get<std::uint64_t>());

  // The text report carries the comparison as the compare view says it and lists every value
  // that was not found.
  const json& view = report["compareView"];
  const std::string text = report["report"].get<std::string>();
  const std::string block = "\nAbgleich PDF/XML: " + view["head"].get<std::string>() + "\n" +
                            view["text"].get<std::string>() + "\n";
  EXPECT_NE(text.find(block), std::string::npos) << text;
  for (const json& item : compare["items"]) {
    if (item["status"] == "found") continue;
    const std::string line =
        "\n  - " + item["bt"].get<std::string>() + " " + item["label"].get<std::string>() +
        (item["important"] == true ? " *" : "") + ": " + item["xmlValue"].get<std::string>() +
        " – " + view["statusLabels"][item["status"].get<std::string>()].get<std::string>() + "\n";
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, HybridSample, testing::ValuesIn(samples()), [](const auto& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// When the comparison runs: page texts, a PDF (analysed or not) and an XML check result.
TEST(HybridSampleReport, ComparisonNeedsPagesPdfAndXml) {
  const fs::path dir =
      fs::temp_directory_path() / ("fakturo_condition_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path pdf = kHybrid / "zugferd-corpus/XML-Rechnung/FX/EN16931_Einfach.pdf";
  const fs::path xml = fs::path(FAKTURO_SAMPLES_DIR) /
                       "xml/cii/zugferd-corpus/XML-Rechnung/CII/EN16931_Einfach.cii.xml";
  const fs::path ubl = fs::path(FAKTURO_SAMPLES_DIR) /
                       "xml/ubl/zugferd-corpus/XML-Rechnung/UBL/EN16931_Einfach.ubl.xml";
  const fs::path other_xml = fs::path(FAKTURO_SAMPLES_DIR) /
                             "xml/cii/zugferd-corpus/XML-Rechnung/CII/EN16931_Miete.cii.xml";
  std::ofstream(dir / "pages.json", std::ios::binary) << json(page_texts(pdf)).dump();
  std::ofstream(dir / "broken.pdf", std::ios::binary) << "%PDF-1.4\n";
  std::ofstream(dir / "broken.xml", std::ios::binary) << "<Invoice>";
  const std::string pages = "--pages " + quoted(dir / "pages.json") + " ";
  struct Case {
    const char* name;
    std::string args;
    const char* verdict;  // nullptr: no comparison
  } cases[] = {
      {"pdf_without_pages", quoted(pdf), nullptr},
      {"xml_without_pdf", pages + quoted(xml), nullptr},
      {"hybrid_pdf", pages + quoted(pdf), "match"},
      {"pdf_with_its_xml_in_ubl", pages + quoted(pdf) + " " + quoted(ubl), "match"},
      {"pdf_with_another_xml", pages + quoted(pdf) + " " + quoted(other_xml), "mismatch"},
      {"unreadable_pdf_with_xml", pages + quoted(dir / "broken.pdf") + " " + quoted(xml), "match"},
      {"pdf_with_unreadable_xml", pages + quoted(pdf) + " " + quoted(dir / "broken.xml"), nullptr},
  };
  for (const Case& c : cases) {
    const auto [out, status] = capture("'" FAKTURO_CHECK_BINARY "' --json " + c.args);
    ASSERT_EQ(status, 0) << c.name << ": " << out;
    const json report = json::parse(out);
    if (c.verdict == nullptr) {
      EXPECT_TRUE(report["compare"].is_null()) << c.name;
      EXPECT_TRUE(report["compareView"].is_null()) << c.name;
      EXPECT_EQ(report["report"].get<std::string>().find("Abgleich PDF/XML"), std::string::npos)
          << c.name;
    } else {
      EXPECT_EQ(report["compare"]["verdict"], c.verdict) << c.name;
      EXPECT_TRUE(report["compareView"].is_object()) << c.name;
    }
  }
  fs::remove_all(dir);
}

// Two whole comparison blocks of the text report, written from the pages of the PDFs.
TEST(HybridSampleReport, ComparisonBlocks) {
  struct Case {
    const char* pdf;
    std::vector<std::string> lines;
  } cases[] = {
      {"zugferd-corpus/XML-Rechnung/FX/EN16931_Einfach.pdf",
       {"Abgleich PDF/XML: 31 von 31 geprüften Suchwerten im PDF-Text gefunden",
        "Text-Trefferquote 100 %: 31 von 31 Werten der XML wurden im auslesbaren Text der PDF "
        "gefunden. Treffer bestätigen keine vollständige inhaltliche oder sichtbare "
        "Übereinstimmung."}},
      {"zugferd-corpus/ZUGFeRDv2/correct/intarsys/EXTENDED/"
       "zugferd_2p0_EXTENDED_Rechnungskorrektur.pdf",
       {"Abgleich PDF/XML: Viele Suchwerte nicht im PDF-Text gefunden (34 von 35)",
        "Text-Trefferquote 97 %: 34 von 35 Werten der XML wurden im auslesbaren Text der PDF "
        "gefunden. Treffer bestätigen keine vollständige inhaltliche oder sichtbare "
        "Übereinstimmung – Achtung: 1 Betrag/Beträge stehen in der PDF mit anderem Vorzeichen "
        "(z. B. Gutschrift statt Rechnung).",
        "  - BT-110 Umsatzsteuer gesamt *: -1.12 – Vorzeichen abweichend"}},
  };
  const std::string graphic_note =
      "Angaben, die in der PDF nur als Grafik vorliegen (z. B. Briefkopf oder Fußzeile als "
      "Bild, eingescannte Seiten), kann der Abgleich nicht lesen – sie erscheinen als „nicht "
      "als Text gefunden“, obwohl sie sichtbar sind. Bitte diese Werte selbst vergleichen.";
  for (const Case& c : cases) {
    const fs::path pdf = kHybrid / c.pdf;
    const fs::path pages =
        fs::temp_directory_path() / ("fakturo_block_" + std::to_string(::getpid()) + ".json");
    std::ofstream(pages, std::ios::binary) << json(page_texts(pdf)).dump();
    const auto [out, status] = capture("'" FAKTURO_CHECK_BINARY "' --json --pages " +
                                       quoted(pages) + " " + quoted(pdf) + " 2>/dev/null");
    fs::remove(pages);
    ASSERT_EQ(status, 0) << c.pdf;
    const std::string text = json::parse(out)["report"].get<std::string>();
    std::string block = "\n\n";
    for (const std::string& l : c.lines) block += l + "\n";
    block += graphic_note;
    if (c.lines.size() > 2) block += "\n* = Pflichtangabe nach § 14 Abs. 4 UStG.";
    block += "\n\n";
    EXPECT_NE(text.find(block), std::string::npos) << c.pdf << "\n" << text;
  }
}

}  // namespace
