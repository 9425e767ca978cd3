// Every German text of the compare view and of the text report, once each. "{}" marks are
// filled in order.
#pragma once

#include <array>
#include <string_view>

namespace fakturo::report_texts {

using T = std::string_view;

// The compare view.
inline constexpr T kHeadMatch = "{} von {} geprüften Suchwerten im PDF-Text gefunden";
inline constexpr T kHeadPartial = "Nicht alle Suchwerte im PDF-Text gefunden ({} von {})";
inline constexpr T kHeadMismatch = "Viele Suchwerte nicht im PDF-Text gefunden ({} von {})";
inline constexpr T kRate =
    "Text-Trefferquote {} %: {} von {} Werten der XML wurden im auslesbaren Text der PDF "
    "gefunden";
inline constexpr T kImportantMissing =
    " – {} Suchwert(e) zu Pflichtangaben nicht im auslesbaren PDF-Text gefunden";
inline constexpr T kNoProof =
    ". Treffer bestätigen keine vollständige inhaltliche oder sichtbare Übereinstimmung";
inline constexpr T kConflicts =
    " – Achtung: {} Betrag/Beträge stehen in der PDF mit anderem Vorzeichen (z. B. Gutschrift "
    "statt Rechnung)";
inline constexpr T kStarNote = "* = Pflichtangabe nach § 14 Abs. 4 UStG.";
inline constexpr T kGraphicNote =
    "Angaben, die in der PDF nur als Grafik vorliegen (z. B. Briefkopf oder Fußzeile als Bild, "
    "eingescannte Seiten), kann der Abgleich nicht lesen – sie erscheinen als „nicht als Text "
    "gefunden“, obwohl sie sichtbar sind. Bitte diese Werte selbst vergleichen.";

struct StatusLabel {
  T status;
  T label;
};
inline constexpr std::array<StatusLabel, 4> kStatusLabels = {{
    {"found", "Gefunden"},
    {"missing", "Nicht als Text gefunden"},
    {"partial", "Teilweise"},
    {"conflict", "Vorzeichen abweichend"},
}};

// The text report.
inline constexpr T kTitle =
    "HOLVIK PDF – E-Rechnungsprüfung (Prüfkern HOLVIK | E-Rechnung {}) – Prüfbericht";
// Head labels; their values start in one column.
inline constexpr std::size_t kHeadLabelWidth = 12;
inline constexpr T kFileLabel = "Datei:";
inline constexpr T kNoteLabel = "Hinweis:";
inline constexpr T kInvoiceLabel = "Rechnung:";
inline constexpr T kSellerLabel = "Steller:";
inline constexpr T kBuyerLabel = "Empfänger:";
inline constexpr T kPayableLabel = "Zahlbetrag:";
inline constexpr T kFormatLabel = "Format:";
inline constexpr T kResultLabel = "ERGEBNIS:";
inline constexpr T kEmbeddedSuffix = " (eingebettet)";
inline constexpr T kFileSeparator = " + ";
inline constexpr T kInvoiceValue = "{} vom {}";
inline constexpr T kVatIdSuffix = ", USt-IdNr. {}";
inline constexpr T kNoValue = "–";
inline constexpr T kChecksHead = "Prüfpunkte:";
inline constexpr T kCheckLine = "  {} {} – {}";

struct CheckMarker {
  T status;
  T marker;
};
inline constexpr std::array<CheckMarker, 3> kCheckMarkers = {{
    {"ok", "[OK]    "},
    {"fail", "[FEHLER]"},
    {"warn", "[HINWEIS]"},
}};
inline constexpr T kOtherMarker = "[--]    ";

inline constexpr T kFindingsHead = "Befunde ({}):";
inline constexpr T kFindingLine = "  - [{}] {}{}: {}";
inline constexpr T kFindingBt = " ({})";

struct SeverityWord {
  T severity;
  T word;
};
inline constexpr std::array<SeverityWord, 2> kSeverityWords = {{
    {"error", "Fehler"},
    {"warning", "Hinweis"},
}};
inline constexpr T kOtherSeverity = "Info";

inline constexpr T kCompareHead = "Abgleich PDF/XML: {}";
inline constexpr T kCompareLine = "  - {} {}{}: {} – {}";
inline constexpr T kStar = " *";
inline constexpr T kRuleSets = "Regelstand: {}";
inline constexpr T kRuleSetSeparator = "; ";

}  // namespace fakturo::report_texts
