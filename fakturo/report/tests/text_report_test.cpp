// The German text report: whole texts for whole report objects, and the fallbacks of single
// parts.
#include "fakturo/report/text_report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakturo/testing/read_file.hpp"

namespace fakturo {
namespace {

using fakturo::test_io::read_file;

using nlohmann::json;
namespace fs = std::filesystem;

// The goldens were written line by line from the report objects beside them.
class TextReportGolden : public testing::TestWithParam<const char*> {};

TEST_P(TextReportGolden, WholeText) {
  const fs::path dir = fs::path(FAKTURO_TEST_DATA_DIR) / "text_reports";
  const std::string name = GetParam();
  const json report = json::parse(read_file(dir / (name + ".json")));
  const std::string want = read_file(dir / (name + ".txt"));
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(render_text_report(report), want);
}

INSTANTIATE_TEST_SUITE_P(Reports, TextReportGolden,
                         testing::Values("valid-xml", "hybrid-pdf-compare", "unreadable-xml"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

const std::string kTitle =
    "HOLVIK PDF – E-Rechnungsprüfung (Prüfkern HOLVIK | E-Rechnung v1.0.4) – Prüfbericht";
const std::string kClosing =
    "Maßgeblich sind nur die hier als ausgeführt aufgeführten Prüfungen und Regelstände. Das "
    "Ergebnis bestätigt weder die inhaltliche Richtigkeit der Rechnung noch die Erbringung der "
    "Leistung oder die Berechtigung zum Vorsteuerabzug. Keine Steuer- oder Rechtsberatung.";
const std::string kGraphicNote =
    "Angaben, die in der PDF nur als Grafik vorliegen (z. B. Briefkopf oder Fußzeile als Bild, "
    "eingescannte Seiten), kann der Abgleich nicht lesen – sie erscheinen als „nicht als Text "
    "gefunden“, obwohl sie sichtbar sind. Bitte diese Werte selbst vergleichen.";

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// The lines that every report has around its variable part.
std::vector<std::string> around(const std::vector<std::string>& head,
                                const std::vector<std::string>& tail) {
  std::vector<std::string> lines = {kTitle, ""};
  lines.insert(lines.end(), head.begin(), head.end());
  lines.insert(lines.end(), {"", "ERGEBNIS:   ", "", "", "Prüfpunkte:"});
  lines.insert(lines.end(), tail.begin(), tail.end());
  lines.insert(lines.end(), {"", kClosing});
  return lines;
}

TEST(TextReport, FallbacksOfSingleParts) {
  struct Case {
    const char* name;
    const char* report;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty_object", "{}", around({"Datei:      "}, {})},
      {"not_an_object", "[1,2]", around({"Datei:      "}, {})},
      {"file_without_name_and_pair_note_not_text",
       R"({"files":[{"source":"embedded"},{"name":"b.xml"}],"pairNote":false})",
       around({"Datei:       (eingebettet) + b.xml"}, {})},
      {"invoice_values_missing", R"({"invoice":{"seller":{"vatId":null},"totals":{"payable":12}}})",
       around({"Datei:      ", "Rechnung:   – vom –", "Steller:    –", "Empfänger:  –",
               "Zahlbetrag: – ", "Format:     –"},
              {})},
      {"invoice_not_an_object", R"({"invoice":"x"})",
       around({"Datei:      ", "Rechnung:   – vom –", "Steller:    –", "Empfänger:  –",
               "Zahlbetrag: – ", "Format:     –"},
              {})},
      {"vat_id_without_name", R"({"invoice":{"seller":{"vatId":"DE1"},"currency":"EUR"}})",
       around({"Datei:      ", "Rechnung:   – vom –", "Steller:    –, USt-IdNr. DE1",
               "Empfänger:  –", "Zahlbetrag: – EUR", "Format:     –"},
              {})},
      {"check_markers",
       R"({"checks":[{"status":"skip","label":"A","detail":"a"},{"status":"warn","label":"B"},)"
       R"({"status":"OK","label":"C","detail":"c"},{}]})",
       around({"Datei:      "},
              {"  [--]     A – a", "  [HINWEIS] B – ", "  [--]     C – c", "  [--]      – "})},
      {"only_ok_findings", R"({"findings":[{"rule":"OK","severity":"info","message":"gut"}]})",
       around({"Datei:      "}, {})},
      {"finding_fallbacks",
       R"({"findings":[{"severity":"error","rule":"X","bt":7,"message":"m"},{"bt":"BT-9"}]})",
       around({"Datei:      "}, {"", "Befunde (2):", "  - [Fehler] X: m", "  - [Info]  (BT-9): "})},
      {"findings_not_an_array", R"({"findings":{"rule":"X"}})", around({"Datei:      "}, {})},
      {"comparison_all_found",
       R"({"compare":{"found":1,"total":1,"verdict":"match","importantMissing":0,)"
       R"("items":[{"bt":"BT-1","label":"Rechnungsnummer","xmlValue":"1","status":"found",)"
       R"("important":true}]}})",
       around({"Datei:      "},
              {"", "Abgleich PDF/XML: 1 von 1 geprüften Suchwerten im PDF-Text gefunden",
               "Text-Trefferquote 100 %: 1 von 1 Werten der XML wurden im auslesbaren Text der "
               "PDF gefunden. Treffer bestätigen keine vollständige inhaltliche oder sichtbare "
               "Übereinstimmung.",
               kGraphicNote})},
      {"comparison_item_fallbacks",
       R"({"compare":{"items":[{"status":"unklar","bt":"BT-2"},{"important":false},)"
       R"({"status":"missing","important":"ja","label":"L","xmlValue":"v"}]}})",
       around(
           {"Datei:      "},
           {"", "Abgleich PDF/XML: Viele Suchwerte nicht im PDF-Text gefunden (0 von 0)",
            "Text-Trefferquote 0 %: 0 von 0 Werten der XML wurden im auslesbaren Text der "
            "PDF gefunden. Treffer bestätigen keine vollständige inhaltliche oder sichtbare "
            "Übereinstimmung.",
            "  - BT-2 :  – ", "  -  :  – ", "  -  L: v – Nicht als Text gefunden", kGraphicNote})},
      {"rule_sets_empty", R"({"ruleSets":[]})", around({"Datei:      "}, {})},
      {"rule_sets_not_an_array", R"({"ruleSets":"EN 16931"})", around({"Datei:      "}, {})},
      {"rule_sets_without_texts", R"({"ruleSets":[1,null]})",
       around({"Datei:      "}, {"", "Regelstand: "})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render_text_report(json::parse(c.report)), joined(c.lines)) << c.name;
}

TEST(TextReport, HeadLabelsAlignInCharactersNotBytes) {
  const std::string text = render_text_report(
      json::parse(R"({"invoice":{"buyer":{"name":"Käufer"},"number":"1"},"pairNote":"n"})"));
  // "Empfänger:" has ten characters but eleven bytes; its value starts in column 13 as the
  // others do.
  EXPECT_NE(text.find("\nEmpfänger:  Käufer\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nHinweis:    n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nRechnung:   1 vom –\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
}

}  // namespace
}  // namespace fakturo
