// The German text report: whole texts for whole reports, and the fallbacks of single parts.
#include "fakturo/report/text_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fakturo/testing/read_file.hpp"

namespace fakturo {
namespace {

using fakturo::test_io::read_file;
namespace fs = std::filesystem;

// Compares the output of render_text_report character by character with expected texts. Three
// builder functions make complete reports whose texts are stored in files, and a table of small
// changes to a default Report covers single parts, with around and joined supplying the fixed
// lines. A last test looks at the alignment of the head labels. The reports are filled by hand, so
// counts, verdicts and items agree only as far as the builders make them agree. Where a summary or
// a comparison view is derived, its source has to be complete first. The function here just packs
// one check row.
CheckRow row(CheckId id, const char* label, CheckStatus status, const char* detail) {
  return {id, label, status, detail};
}

// The hint is left empty for every finding made here, so none of these reports exercises a hint in
// the text.
Finding finding(Severity severity, const char* rule, Layer layer, std::optional<std::string> bt,
                const char* message) {
  return {severity, rule, layer, std::move(bt), message, std::nullopt};
}

// Shared by two of the full reports, whose golden files contain the rendered text; changing it
// means changing those files as well.
const char* const kCenSet = "EN 16931 Validation Artefacts 1.3.15 (CEN/TC 434)";

// An XRechnung UBL invoice that passed with hints.
Report valid_xml() {
  // The builders return a fresh report by value, so one case cannot alter the data of another.
  Report r;
  r.title = "rechnung-0815.xml";
  r.kind = InputKind::xml;
  r.files = {{"rechnung-0815.xml", "eingang/rechnung-0815.xml", 8342, std::string(64, 'f'),
              FileSource::file}};
  r.verdict.status = VerdictStatus::valid;
  r.verdict.code = VerdictCode::passed;
  r.verdict.title =
      "Technische Prüfung: keine Regelverstöße im geprüften Umfang; Hinweise vorhanden – "
      "XRechnung 3.0.2";
  r.verdict.text =
      "Im vollständig ausgeführten Prüfumfang wurden keine Fehler festgestellt. Die XML hat die "
      "hier aufgeführten Schema- und Regelprüfungen bestanden. Bitte beachten Sie die Hinweise. "
      "Das bestätigt keine inhaltliche Richtigkeit der Rechnung.";
  r.verdict.checks = {
      row(CheckId::xml, "Rechnungs-XML lesbar", CheckStatus::ok, "UBL, XML-Datei"),
      row(CheckId::profile, "Profil", CheckStatus::ok,
          "Erkannte Profilkennung: XRechnung 3.0 · UBL. Die Kennung allein bestätigt nicht, dass "
          "die Datei die Anforderungen dieses Profils erfüllt."),
      row(CheckId::xsd, "XML-Schema (XSD)", CheckStatus::ok,
          "Aufbau entspricht dem Schema UBL 2.1 Invoice"),
      row(CheckId::rules, "Offizielle Regeln CEN + KoSIT", CheckStatus::ok,
          "keine Fehler, 1 Hinweis(e) (XRechnung · Prüfszenario XRechnung)")};
  // The list mixes a warning with a term, an informational "OK" entry and an ordinary
  // informational entry. The table further down shows that an "OK" entry alone yields no findings
  // section.
  r.findings = {finding(Severity::warning, "BR-DE-18", Layer::kosit_rules, "BT-20",
                        "Die Zahlungsbedingungen sollten angegeben werden."),
                finding(Severity::info, "OK", Layer::plausibility, std::nullopt,
                        "Keine Auffälligkeiten in den eigenen Plausibilitätsprüfungen."),
                finding(Severity::info, "INFO-PROJEKT", Layer::format, std::nullopt,
                        "Die Rechnung nennt eine Projektreferenz.")};
  // The summary is computed from the findings as they are now. A finding added after this call
  // would be missing from the counts.
  r.summary = summarize_findings(r.findings);
  // The outer braces fill the optional and the inner ones the list, here with two entries.
  r.rule_sets = {{kCenSet, "XRechnung-Schematron 2.5.0 für XRechnung 3.0.2 (KoSIT)"}};
  // Creates the invoice inside the optional and returns a reference, so the lines below write into
  // the report itself.
  InvoiceSummary& i = r.invoice.emplace();
  i.number = "RE-2024-0815";
  i.issue_date = "2024-03-05";
  i.due_date = "2024-04-04";
  i.type_code = "380";
  i.currency = "EUR";
  i.buyer_reference = "04011000-12345-34";
  i.format = "XRechnung 3.0 · UBL";
  i.profile = Profile::xrechnung_cius;
  // Positional values: name, VAT id, e-mail, contact name, country, postcode and endpoint.
  // Inserting a field in the middle of the struct would shift them, mostly without a compile error
  // since they are texts. E-mail and endpoint are equal here, so swapping those two would go
  // unnoticed.
  i.seller = {"Muster GmbH", "DE123456789", "rechnung@muster.de", "Erika Muster",
              "DE",          "10115",       "rechnung@muster.de"};
  // Only name and country are set; the buyer's other fields stay empty.
  i.buyer.name = "Stadtverwaltung Beispielstadt";
  i.buyer.country = "DE";
  i.net = "1000.00";
  i.tax = "190.00";
  i.gross = "1190.00";
  i.payable = "1190.00";
  i.line_count = 2;
  return r;
}

// Packs one compared value in the order of the struct's fields. Page and matched text are
// optional, and the last flag marks values that count as important.
CompareItem item(const char* group, const char* bt, const char* label, const char* value,
                 MatchStatus status, std::optional<std::uint32_t> page, OptText matched,
                 bool important) {
  return {group, bt, label, value, status, page, std::move(matched), important};
}

// A hybrid PDF whose embedded XML fails, compared with its page texts.
Report hybrid_pdf_compare() {
  // This report combines failing checks, mixed findings and a comparison, so it reaches more of
  // the renderer than the other two builders.
  Report r;
  r.title = "EN16931_Einfach.pdf";
  r.kind = InputKind::zugferd;
  // The embedded XML has no path and is marked by its source, which sets it apart from the PDF
  // read as a file.
  r.files = {{"EN16931_Einfach.pdf", "EN16931_Einfach.pdf", 141236, "0d0e0f", FileSource::file},
             {"factur-x.xml", std::nullopt, 9120, "0a0b0c", FileSource::embedded}};
  r.verdict.status = VerdictStatus::invalid;
  r.verdict.code = VerdictCode::failed;
  r.verdict.title = "Technische Prüfung: Fehler festgestellt – ZUGFeRD / Factur-X";
  r.verdict.text =
      "Die XML verletzt 1 geprüfte Regel(n) der EN 16931 und ist nicht schemakonform (XSD). "
      "Bitte beim Rechnungssteller eine korrigierte Rechnung anfordern.";
  // All four check states occur here: ok, fail, warn and skip. The last row also has an empty
  // detail text.
  r.verdict.checks = {
      row(CheckId::xml, "Rechnungs-XML lesbar", CheckStatus::ok, "CII, in der PDF eingebettet"),
      row(CheckId::profile, "Profil", CheckStatus::ok,
          "Erkannte Profilkennung: ZUGFeRD / Factur-X · EN 16931 (COMFORT) · CII. Die Kennung "
          "allein bestätigt nicht, dass die Datei die Anforderungen dieses Profils erfüllt."),
      row(CheckId::xsd, "XML-Schema (XSD)", CheckStatus::fail,
          "2 Verstöße gegen das Schema UN/CEFACT CII D16B – Details im Reiter „Prüfung“"),
      row(CheckId::rules, "Offizielle Regeln EN 16931 (CEN)", CheckStatus::warn,
          "keine Fehler, 1 Hinweis(e)"),
      row(CheckId::pdfa, "PDF/A-3", CheckStatus::fail,
          "Als PDF/A-3b gekennzeichnet, aber nicht konform: Schriften – nicht eingebettet"),
      row(CheckId::xmp, "ZUGFeRD-Metadaten (XMP)", CheckStatus::ok, "EN 16931, Version 1.0"),
      row(CheckId::embed, "Einbettung der XML", CheckStatus::skip, "")};
  // The severities are not grouped: an info comes first, then two errors, a warning and another
  // info. The golden text therefore shows in which order the renderer prints them.
  r.findings = {
      finding(Severity::info, "OK", Layer::plausibility, std::nullopt,
              "Keine Auffälligkeiten in den eigenen Plausibilitätsprüfungen."),
      finding(Severity::error, "BR-01", Layer::cen_rules, "BT-1",
              "Eine Rechnung muss eine Rechnungsnummer enthalten."),
      finding(Severity::error, "XSD", Layer::schema, std::nullopt, "Element nicht erwartet."),
      finding(Severity::warning, "BR-08", Layer::cen_rules, "BG-4",
              "Die Anschrift des Verkäufers sollte vollständig sein."),
      finding(Severity::info, "PDFA-05", Layer::pdfa, std::nullopt,
              "Nicht alle Schriften sind eingebettet.")};
  r.summary = summarize_findings(r.findings);
  r.rule_sets = {{kCenSet}};
  // Due date, currency, tax and gross are left empty, so this report also covers an amount to pay
  // without a currency.
  InvoiceSummary& i = r.invoice.emplace();
  i.number = "471102";
  i.issue_date = "2018-03-05";
  i.type_code = "380";
  i.format = "ZUGFeRD / Factur-X · EN 16931 (COMFORT) · CII";
  i.profile = Profile::en16931_comfort;
  i.seller.name = "Lieferant GmbH";
  i.buyer.name = "Kunden AG Mitte";
  i.payable = "529.87";
  i.line_count = 2;
  // Creates two nested optionals in one go, first the PDF part and then its info. Both must exist
  // before the page count can be stored.
  r.pdf.emplace().info.emplace().pages = 1;
  CompareResult c;
  // The eight items are five found and one each missing, partial and in conflict. Four of the
  // found ones are important, as are the missing and the partial one.
  c.items = {
      item("Kopfdaten", "BT-1", "Rechnungsnummer", "471102", MatchStatus::found, 1, "471102", true),
      item("Kopfdaten", "BT-2", "Rechnungsdatum", "2018-03-05", MatchStatus::found, 1, "05.03.2018",
           true),
      item("Parteien", "BT-27", "Verkäufer", "Lieferant GmbH", MatchStatus::found, 1,
           "Lieferant GmbH", true),
      item("Parteien", "BT-31", "Verkäufer – USt-IdNr.", "DE123456789", MatchStatus::missing,
           std::nullopt, std::nullopt, true),
      item("Parteien", "BT-44", "Käufer", "Kunden AG Mitte", MatchStatus::partial, 1, std::nullopt,
           true),
      item("Parteien", "BT-37", "Verkäufer – Ort", "München", MatchStatus::found, 1, "München",
           false),
      item("Beträge", "BT-112", "Gesamtbetrag brutto", "529.87", MatchStatus::found, 1, "529,87",
           true),
      item("Beträge", "BT-92", "Abschlag Sonderrabatt", "10.00", MatchStatus::conflict, 1, "10,00",
           false)};
  c.verdict = CompareVerdict::partial;
  // These counts are typed in and not derived, so they must be kept in step with the items: five
  // have the status found, out of eight. Only BT-31 is both important and missing; BT-44 is
  // important but partial and does not count as missing.
  c.found = 5;
  c.total = 8;
  c.important_missing = 1;
  // The view has to be built before the result is moved into the report on the next line;
  // afterwards the items would be gone from c.
  CompareView view = build_compare_view(c);
  r.compare = Comparison{std::move(c), std::move(view)};
  return r;
}

// A PDF and a separate XML that is not well-formed.
Report unreadable_xml() {
  // There is no invoice and no comparison here, only a PDF, the failed XML and a note on why they
  // are shown together.
  Report r;
  r.title = "Rechnung_17.pdf";
  r.kind = InputKind::pair;
  r.files = {{"Rechnung_17.pdf", "Rechnung_17.pdf", 52110, "1a", FileSource::file},
             {"Rechnung_17.xml", "Rechnung_17.xml", 311, "2b", FileSource::file}};
  r.pair_note =
      "PDF und XML aufgrund des Dateinamens zusammen angezeigt; Zusammengehörigkeit nicht "
      "bestätigt";
  r.verdict.status = VerdictStatus::invalid;
  r.verdict.code = VerdictCode::xml_unreadable;
  r.verdict.title = "Technische Prüfung: Rechnungs-XML nicht lesbar";
  r.verdict.text =
      "Die Rechnungs-XML ist fehlerhaft oder hat kein unterstütztes Format. Bitte beim "
      "Rechnungssteller eine korrekte E-Rechnung anfordern.";
  // The check row and the finding carry the same text, so the golden file contains whatever the
  // renderer prints for both.
  const char* const error = "XML ist nicht wohlgeformt: line 3, column 12: mismatched tag";
  r.verdict.checks = {row(CheckId::xml, "Rechnungs-XML lesbar", CheckStatus::fail, error)};
  r.findings = {finding(Severity::error, "XML", Layer::format, std::nullopt, error)};
  r.summary = summarize_findings(r.findings);
  r.pdf.emplace().info.emplace().pages = 2;
  return r;
}

// The goldens were written line by line for the reports above.
struct GoldenCase {
  // Used twice: with ".txt" appended as the golden's file name, and with hyphens replaced as the
  // test name.
  const char* name;
  // Holds the builder and not a finished report, so the report is made when its test runs and not
  // while the cases are registered.
  std::function<Report()> report;
};

// Needs no set-up of its own; each case brings its name and its builder as the parameter.
class TextReportGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(TextReportGolden, WholeText) {
  const fs::path dir = fs::path(FAKTURO_TEST_DATA_DIR) / "text_reports";
  const std::string want = read_file(dir / (std::string(GetParam().name) + ".txt"));
  // An empty golden ends the case here, before the whole report would be printed as a difference.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(render_text_report(GetParam().report()), want);
}

INSTANTIATE_TEST_SUITE_P(Reports, TextReportGolden,
                         testing::Values(GoldenCase{"valid-xml", valid_xml},
                                         GoldenCase{"hybrid-pdf-compare", hybrid_pdf_compare},
                                         GoldenCase{"unreadable-xml", unreadable_xml}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "valid-xml" becomes "valid_xml". The change is made on a
                           // copy, and the file is still looked up with its hyphen.
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// First line of every expected text built by around. It contains the program version, so it
// changes with each new version.
const std::string kTitle =
    "HOLVIK PDF – E-Rechnungsprüfung (Prüfkern HOLVIK | E-Rechnung v1.0.4) – Prüfbericht";
// The same wording that the JSON result carries as its scope. Both expectations have to follow if
// the text changes.
const std::string kClosing =
    "Maßgeblich sind nur die hier als ausgeführt aufgeführten Prüfungen und Regelstände. Das "
    "Ergebnis bestätigt weder die inhaltliche Richtigkeit der Rechnung noch die Erbringung der "
    "Leistung oder die Berechtigung zum Vorsteuerabzug. Keine Steuer- oder Rechtsberatung.";
// Expected as the last line of a comparison section, even when every value was found.
const std::string kGraphicNote =
    "Angaben, die in der PDF nur als Grafik vorliegen (z. B. Briefkopf oder Fußzeile als Bild, "
    "eingescannte Seiten), kann der Abgleich nicht lesen – sie erscheinen als „nicht als Text "
    "gefunden“, obwohl sie sichtbar sind. Bitte diese Werte selbst vergleichen.";
// Begins with a space because it is appended to the sentence with the hit rate. The mismatch case
// cuts off its final full stop, since the warning about the sign continues the sentence there.
const std::string kNoProof =
    " Treffer bestätigen keine vollständige inhaltliche oder sichtbare Übereinstimmung.";

// Puts line breaks between the lines and none at the end, so {"a", "b"} gives "a\nb". A rendered
// report has no final line break either, and a trailing one would make every comparison fail.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// The lines that every report has around its variable part.
std::vector<std::string> around(const std::vector<std::string>& head,
                                const std::vector<std::string>& tail) {
  // Head lines follow the title and a blank line; tail lines follow the heading of the checks. A
  // tail that starts a new section has to bring its own blank line first.
  std::vector<std::string> lines = {kTitle, ""};
  lines.insert(lines.end(), head.begin(), head.end());
  // These lines fit only a verdict without title and text: the result label keeps its padding, the
  // first empty line after it is the missing text and the second is the separator. The heading of
  // the checks is printed even when there are none.
  lines.insert(lines.end(), {"", "ERGEBNIS:   ", "", "", "Prüfpunkte:"});
  lines.insert(lines.end(), tail.begin(), tail.end());
  lines.insert(lines.end(), {"", kClosing});
  return lines;
}

// The view is built as a separate step because the result is moved in the return. Building it
// inside the braces after the move would work on an emptied result.
Comparison comparison(CompareResult result) {
  CompareView view = build_compare_view(result);
  return {std::move(result), std::move(view)};
}

// Each row changes one part of an otherwise default report and gives the complete expected text,
// so a stray extra line is noticed too. The last two rows differ finely: an existing but empty
// list of rule sets prints nothing, while a list with one empty text still prints its label.
TEST(TextReport, FallbacksOfSingleParts) {
  struct Case {
    const char* name;
    std::function<void(Report&)> change;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty_report", [](Report&) {}, around({"Datei:      "}, {})},
      {"file_without_name_and_no_pair_note",
       [](Report& r) {
         // The name is empty but the marker for embedded files keeps its leading space. That is
         // why seven spaces follow "Datei:" here, six of padding and one from the marker. Files
         // are joined with " + ".
         r.files = {{"", std::nullopt, 0, "", FileSource::embedded},
                    {"b.xml", std::nullopt, 0, "", FileSource::file}};
       },
       around({"Datei:       (eingebettet) + b.xml"}, {})},
      {"invoice_values_missing", [](Report& r) { r.invoice.emplace(); },
       around({"Datei:      ", "Rechnung:   – vom –", "Steller:    –", "Empfänger:  –",
               "Zahlbetrag: – ", "Format:     "},
              {})},
      {"vat_id_without_name",
       [](Report& r) {
         InvoiceSummary& i = r.invoice.emplace();
         // The VAT id is added even when the name is missing, giving the dash followed by the id.
         // The currency likewise follows the dash that stands for the amount.
         i.seller.vat_id = "DE1";
         i.currency = "EUR";
         i.format = "UBL";
       },
       around({"Datei:      ", "Rechnung:   – vom –", "Steller:    –, USt-IdNr. DE1",
               "Empfänger:  –", "Zahlbetrag: – EUR", "Format:     UBL"},
              {})},
      {"check_markers",
       [](Report& r) {
         // Rows come out in the order given, not sorted by id or state. Labels after [--] and
         // [FEHLER] start in the same column, while [HINWEIS] is one character longer and pushes
         // its label one further. Empty texts still leave the separating dash.
         r.verdict.checks = {row(CheckId::xml, "A", CheckStatus::skip, "a"),
                             row(CheckId::rules, "B", CheckStatus::warn, ""),
                             row(CheckId::xsd, "C", CheckStatus::fail, "c"),
                             row(CheckId::embed, "", CheckStatus::skip, "")};
       },
       around({"Datei:      "},
              {"  [--]     A – a", "  [HINWEIS] B – ", "  [FEHLER] C – c", "  [--]      – "})},
      {"only_ok_findings",
       [](Report& r) {
         // An informational "OK" finding alone leaves out the whole section, its heading included.
         r.findings = {finding(Severity::info, "OK", Layer::format, std::nullopt, "gut")};
       },
       around({"Datei:      "}, {})},
      {"finding_fallbacks",
       [](Report& r) {
         // The second finding has neither rule nor message, so the gap before the term and the
         // space after the colon remain. The heading counts both.
         r.findings = {finding(Severity::error, "X", Layer::format, std::nullopt, "m"),
                       finding(Severity::info, "", Layer::format, "BT-9", "")};
       },
       around({"Datei:      "}, {"", "Befunde (2):", "  - [Fehler] X: m", "  - [Info]  (BT-9): "})},
      {"comparison_all_found",
       [](Report& r) {
         // The verdict keeps its default, and the heading expected for it is the plain one with
         // the counts. A found item gets no line of its own, so only the heading, the rate and the
         // note remain.
         CompareResult c;
         c.items = {
             item("Kopfdaten", "BT-1", "Rechnungsnummer", "1", MatchStatus::found, 1, "1", true)};
         // 1 of 1 gives 100 %. The rate in the text follows these two fields and not the length of
         // the item list, as the next case shows.
         c.found = 1;
         c.total = 1;
         r.compare = comparison(std::move(c));
       },
       around({"Datei:      "},
              {"", "Abgleich PDF/XML: 1 von 1 geprüften Suchwerten im PDF-Text gefunden",
               "Text-Trefferquote 100 %: 1 von 1 Werten der XML wurden im auslesbaren Text der "
               "PDF gefunden." +
                   kNoProof,
               kGraphicNote})},
      {"comparison_items_with_empty_texts",
       [](Report& r) {
         // Found and total stay at 0 although there are three items. The text must then say 0 of 0
         // and 0 %, so a zero total may not lead to a division.
         CompareResult c;
         c.items = {
             item("", "BT-2", "", "", MatchStatus::partial, std::nullopt, std::nullopt, false),
             item("", "", "", "", MatchStatus::conflict, 1, std::nullopt, false),
             item("", "", "L", "v", MatchStatus::missing, std::nullopt, std::nullopt, false)};
         // The verdict selects the heading about many values not found. The warning about a
         // different sign comes from the one item in conflict, and each of the three items gets a
         // line ending in the words for its status.
         c.verdict = CompareVerdict::mismatch;
         r.compare = comparison(std::move(c));
       },
       around({"Datei:      "},
              {"", "Abgleich PDF/XML: Viele Suchwerte nicht im PDF-Text gefunden (0 von 0)",
               "Text-Trefferquote 0 %: 0 von 0 Werten der XML wurden im auslesbaren Text der "
               "PDF gefunden." +
                   kNoProof.substr(0, kNoProof.size() - 1) +
                   " – Achtung: 1 Betrag/Beträge stehen in der PDF mit anderem Vorzeichen (z. B. "
                   "Gutschrift statt Rechnung).",
               "  - BT-2 :  – Teilweise", "  -  :  – Vorzeichen abweichend",
               "  -  L: v – Nicht als Text gefunden", kGraphicNote})},
      {"rule_sets_empty", [](Report& r) { r.rule_sets.emplace(); }, around({"Datei:      "}, {})},
      {"rule_sets_without_texts", [](Report& r) { r.rule_sets = {{""}}; },
       around({"Datei:      "}, {"", "Regelstand: "})},
  };
  // Every case starts from a new Report, so nothing set by one change reaches the next, and a
  // failure does not stop the cases after it.
  for (const Case& c : cases) {
    Report report;
    c.change(report);
    EXPECT_EQ(render_text_report(report), joined(c.lines)) << c.name;
  }
}

TEST(TextReport, HeadLabelsAlignInCharactersNotBytes) {
  Report report;
  // This note fills the head line labelled "Hinweis:", which the texts above without a note do not
  // have.
  report.pair_note = "n";
  InvoiceSummary& i = report.invoice.emplace();
  i.buyer.name = "Käufer";
  i.number = "1";
  const std::string text = render_text_report(report);
  // "Empfänger:" has ten characters but eleven bytes; its value starts in column 13 as the
  // others do.
  EXPECT_NE(text.find("\nEmpfänger:  Käufer\n"), std::string::npos) << text;
  // The searched texts include the line breaks on both sides, so they match whole lines. Eight
  // label characters need four spaces here, and nine need three in the line below, to reach the
  // same column.
  EXPECT_NE(text.find("\nHinweis:    n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nRechnung:   1 vom –\n"), std::string::npos) << text;
  // Whoever prints or stores the text has to add a final line break if one is wanted.
  EXPECT_NE(text.back(), '\n');
}

}  // namespace
}  // namespace fakturo
