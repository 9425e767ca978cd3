// Every German text of the compare view and of the text report, once each. "{}" marks are
// filled in order.
#pragma once

#include <cstddef>
#include <string_view>

#include "fakturo/compare/compare.hpp"
#include "fakturo/model/check_status.hpp"
#include "fakturo/model/finding.hpp"

namespace fakturo::report_texts {

using T = std::string_view;

// The compare view.
inline constexpr T kHeadMatch = "{} von {} geprüften Suchwerten im PDF-Text gefunden";
inline constexpr T kHeadPartial = "Nicht alle Suchwerte im PDF-Text gefunden ({} von {})";
inline constexpr T kHeadMismatch = "Viele Suchwerte nicht im PDF-Text gefunden ({} von {})";
// The percentage is filled first, then the hits and the total: 8 hits of 10 read "80 %: 8 von 10".
// The text ends without a full stop, so a piece that opens with its own dash or full stop can
// follow directly.
inline constexpr T kRate =
    "Text-Trefferquote {} %: {} von {} Werten der XML wurden im auslesbaren Text der PDF "
    "gefunden";
// The leading blank and dash belong to the text; without them it would run into whatever it is
// appended to.
inline constexpr T kImportantMissing =
    " – {} Suchwert(e) zu Pflichtangaben nicht im auslesbaren PDF-Text gefunden";
// Opens with the full stop that closes the preceding sentence and has none at its own end.
inline constexpr T kNoProof =
    ". Treffer bestätigen keine vollständige inhaltliche oder sichtbare Übereinstimmung";
inline constexpr T kConflicts =
    " – Achtung: {} Betrag/Beträge stehen in der PDF mit anderem Vorzeichen (z. B. Gutschrift "
    "statt Rechnung)";
// Explains the mark of kStar; the report prints it only when the compare view asks for it.
inline constexpr T kStarNote = "* = Pflichtangabe nach § 14 Abs. 4 UStG.";
inline constexpr T kGraphicNote =
    "Angaben, die in der PDF nur als Grafik vorliegen (z. B. Briefkopf oder Fußzeile als Bild, "
    "eingescannte Seiten), kann der Abgleich nicht lesen – sie erscheinen als „nicht als Text "
    "gefunden“, obwohl sie sichtbar sind. Bitte diese Werte selbst vergleichen.";

// A value outside the four cases falls through to the empty view.
constexpr T status_label(MatchStatus status) {
  switch (status) {
    case MatchStatus::found:
      return "Gefunden";
    case MatchStatus::missing:
      return "Nicht als Text gefunden";
    case MatchStatus::partial:
      return "Teilweise";
    case MatchStatus::conflict:
      return "Vorzeichen abweichend";
  }
  return {};
}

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
// Begins with a blank because it is appended straight to a file name.
inline constexpr T kEmbeddedSuffix = " (eingebettet)";
inline constexpr T kFileSeparator = " + ";
inline constexpr T kInvoiceValue = "{} vom {}";
// Carries its own comma, so a seller without a VAT ID leaves no stray separator behind the name.
inline constexpr T kVatIdSuffix = ", USt-IdNr. {}";
inline constexpr T kNoValue = "–";
inline constexpr T kChecksHead = "Prüfpunkte:";
inline constexpr T kCheckLine = "  {} {} – {}";

// "[OK]" and "[--]" carry four blanks to reach the eight characters of "[FEHLER]", which puts the
// titles behind these three in one column.
constexpr T check_marker(CheckStatus status) {
  switch (status) {
    case CheckStatus::ok:
      return "[OK]    ";
    case CheckStatus::fail:
      return "[FEHLER]";
    case CheckStatus::warn:
      return "[HINWEIS]";
    case CheckStatus::skip:
      return "[--]    ";
  }
  return {};
}

inline constexpr T kFindingsHead = "Befunde ({}):";
// Marks in order: severity word, rule, optional kFindingBt, message. The third touches the second,
// so an empty BT part leaves "rule: message" without a gap.
inline constexpr T kFindingLine = "  - [{}] {}{}: {}";
inline constexpr T kFindingBt = " ({})";

constexpr T severity_word(Severity severity) {
  switch (severity) {
    case Severity::error:
      return "Fehler";
    case Severity::warning:
      return "Hinweis";
    case Severity::info:
      return "Info";
  }
  return {};
}

inline constexpr T kCompareHead = "Abgleich PDF/XML: {}";
// Marks in order: BT, label, star or nothing, XML value, status label. An important item reads "BT
// label *: value – Teilweise".
inline constexpr T kCompareLine = "  - {} {}{}: {} – {}";
inline constexpr T kStar = " *";
inline constexpr T kRuleSets = "Regelstand: {}";
inline constexpr T kRuleSetSeparator = "; ";

}  // namespace fakturo::report_texts
