// Every German text of the overall verdict, once each. "{}" marks are filled in order.
#pragma once

#include <string_view>

namespace fakturo::verdict_texts {

using T = std::string_view;

// Row titles.
inline constexpr T kRowXmlData = "Strukturierte Rechnungsdaten (XML)";
// Used as a row title of its own, apart from kRowXmlData: that title asks whether the data is
// there, this one whether it can be read.
inline constexpr T kRowXmlReadable = "Rechnungs-XML lesbar";
inline constexpr T kRowProfile = "Profil";
inline constexpr T kRowXsd = "XML-Schema (XSD)";
// Four titles cover the rule row along two lines: "Offizielle Regeln" against plain "Regeln", and
// with or without the XRechnung part. A new wording has to be placed in both pairs to stay
// consistent.
inline constexpr T kRowRulesAppliedXRechnung = "Offizielle Regeln CEN + KoSIT";
inline constexpr T kRowRulesApplied = "Offizielle Regeln EN 16931 (CEN)";
inline constexpr T kRowRulesXRechnung = "Regeln EN 16931 / XRechnung";
inline constexpr T kRowRules = "Regeln EN 16931";
inline constexpr T kRowPdfa = "PDF/A-3";
inline constexpr T kRowXmp = "ZUGFeRD-Metadaten (XMP)";
inline constexpr T kRowEmbed = "Einbettung der XML";

// No structured invoice data (code "no_einvoice").
inline constexpr T kNoDataRow = "In dieser PDF wurde keine eingebettete Rechnungs-XML erkannt.";
inline constexpr T kNoDataTitle = "Keine strukturierten Rechnungsdaten erkannt";
// Adjacent literals are joined without a separator, so each piece carries its own trailing blank.
// Dropping one would glue two words together. The last sentence limits the claim: no data found
// does not settle whether the document is an invoice.
inline constexpr T kNoDataText =
    "In dieser PDF wurden keine strukturierten Rechnungsdaten erkannt. Für Deutschland gilt: Eine "
    "Rechnung, die ausschließlich als unstrukturiertes PDF vorliegt, ist eine ‚sonstige Rechnung‘ "
    "und keine E-Rechnung im Sinne von § 14 des Umsatzsteuergesetzes. Ob das Dokument überhaupt "
    "eine Rechnung ist oder strukturierte Daten separat übermittelt wurden, ergibt sich daraus "
    "nicht.";

// A PDF that could not be read (code "no_einvoice"): the row holds the analysis's error.
inline constexpr T kPdfUnreadableTitle = "Technische Prüfung: PDF-Datei nicht lesbar";
// The mark opens the text and "Der Inhalt" follows after one blank, so the inserted error has to
// read as a finished sentence with its own full stop.
inline constexpr T kPdfUnreadableText =
    "{} Der Inhalt der Datei wurde daher nicht geprüft; ob sie strukturierte Rechnungsdaten "
    "enthält, ist nicht bekannt. Bitte beim Rechnungssteller eine lesbare Datei anfordern.";

// An invoice XML in the PDF that could not be used (code "no_einvoice"): the row holds the
// HYB-01 message.
inline constexpr T kUnusedInvoiceTitle = "Rechnungs-XML gefunden, aber nicht verwendbar";
// Has no mark and points to the list of findings instead. It claims neither a valid nor an invalid
// invoice, because the data inside was not checked.
inline constexpr T kUnusedInvoiceText =
    "In dieser PDF wurde eine Rechnungs-XML gefunden, die nicht verwendet werden konnte (siehe "
    "Prüfpunkte). Ihre Rechnungsdaten wurden daher nicht geprüft; ob die Datei eine gültige "
    "E-Rechnung ist, ergibt sich aus dieser Prüfung nicht. Bitte beim Rechnungssteller eine "
    "korrigierte Datei anfordern.";

// Unreadable XML (code "xml_unreadable").
inline constexpr T kUnreadableRow = "Die XML konnte nicht gelesen werden.";
inline constexpr T kUnreadableTitle = "Technische Prüfung: Rechnungs-XML nicht lesbar";
inline constexpr T kUnreadableText =
    "Die Rechnungs-XML ist fehlerhaft oder hat kein unterstütztes Format. Bitte beim "
    "Rechnungssteller eine korrekte E-Rechnung anfordern.";

// Row "xml".
inline constexpr T kXmlRow = "{}, {}";
// With this and kSourceEmbedded, kXmlRow reads "CII (ZUGFeRD 1.0), in der PDF eingebettet".
inline constexpr T kSyntaxZugferd1 = "CII (ZUGFeRD 1.0)";
inline constexpr T kSourceEmbedded = "in der PDF eingebettet";
// The three sources exclude one another: embedded in the PDF, a separate file beside it, or an XML
// on its own.
inline constexpr T kSourcePair = "separate Datei";
inline constexpr T kSourceFile = "XML-Datei";

// Row "profile".
inline constexpr T kProfileOk =
    "Erkannte Profilkennung: {}. Die Kennung allein bestätigt nicht, dass die Datei die "
    "Anforderungen dieses Profils erfüllt.";
inline constexpr T kProfileUnknown = "Kein bekanntes Rechnungsprofil angegeben (BT-24).";
// Names the profile in fixed words, while kProfileNotChecked has a mark for the name. Both end
// with the same statement that no final verdict is given, so they should be changed together.
inline constexpr T kProfileZugferd1 =
    "Profil ZUGFeRD 1.0: Für dieses Profil wird keine vollständige EN-16931-Prüfung "
    "durchgeführt. Ein abschließendes Prüfurteil wird nicht erteilt.";
inline constexpr T kProfileNotChecked =
    "Profil {}: Für dieses Profil wird keine vollständige EN-16931-Prüfung durchgeführt. Ein "
    "abschließendes Prüfurteil wird nicht erteilt.";

// Row "xsd".
inline constexpr T kXsdNotRun = "Die Schemaprüfung konnte nicht durchgeführt werden.";
// The marks take a count, the matching noun and the schema name, in this order. With 1 and
// kXsdViolationOne it begins "1 Verstoß gegen das Schema", with 3 and kXsdViolationMany "3
// Verstöße gegen das Schema".
inline constexpr T kXsdViolations = "{} {} gegen das Schema {} – Details im Reiter „Prüfung“";
inline constexpr T kXsdViolationOne = "Verstoß";
inline constexpr T kXsdViolationMany = "Verstöße";
// Has no marks: where the root element or namespace fits no known schema, there is neither a
// schema name nor a number of violations to show.
inline constexpr T kXsdNoSchema =
    "Wurzelelement oder Namensraum entspricht weder UBL 2.1 (Invoice/CreditNote) noch UN/CEFACT "
    "CII – die Datei ist keine normgerechte E-Rechnung und kann nicht geprüft werden.";
// The mark takes the schema name as the check reports it, for example "Aufbau entspricht dem
// Schema UN/CEFACT CII D16B".
inline constexpr T kXsdOk = "Aufbau entspricht dem Schema {}";

// Row "rules".
inline constexpr T kRulesSuffix = " ({})";
// Joins several entries inside the one pair of brackets of kRulesSuffix, so that two entries a and
// b give " (a, b)".
inline constexpr T kRulesSuffixSeparator = ", ";
inline constexpr T kRulesScenario = "{} · Prüfszenario {}";
// The last mark follows the closing quote without a blank, because kRulesSuffix brings its own. An
// empty suffix then leaves no stray blank at the end of the row. The next three templates with a
// final mark work the same way.
inline constexpr T kRulesErrors = "{} Fehler – Details im Reiter „Prüfung“{}";
// The zero is part of the text. It keeps a run in which no rule could be evaluated apart from
// kRulesOk, which would otherwise claim "alle Regeln erfüllt" for 0 checks.
inline constexpr T kRulesNotEvaluated = "Regeln konnten nicht ausgewertet werden – 0 Prüfungen{}";
// "Hinweis(e)" serves one and many alike, so no separate singular is needed as with the schema
// violations.
inline constexpr T kRulesWarnings = "keine Fehler, {} Hinweis(e){}";
inline constexpr T kRulesOk = "alle Regeln erfüllt – {} Prüfungen{}";
inline constexpr T kRulesNoViolation = "keine Verstöße gegen die geprüften Regeln";

// Row "pdfa".
inline constexpr T kPdfaUnmarked = "Die PDF ist nicht als PDF/A-3 gekennzeichnet.";
inline constexpr T kPdfaPart4 = "PDF/A-4 (ab ZUGFeRD 2.3 zulässig)";
// The mark touches the digit, so a conformance letter is attached directly: "B" gives "PDF/A-3B",
// and an empty value leaves "PDF/A-3".
inline constexpr T kPdfaPart3 = "PDF/A-3{}";
inline constexpr T kPdfaOtherPart =
    "Die PDF ist als PDF/A-{} gekennzeichnet, verlangt ist PDF/A-3.";
inline constexpr T kPdfaEncrypted = "Die PDF ist verschlüsselt – in PDF/A nicht zulässig.";
// The first mark names the claimed standard, the second takes the list of failed checks. Each
// entry has the form of kPdfaFailedCheck and entries are joined by kPdfaFailedCheckSeparator, so
// two failures read "a – b · c – d".
inline constexpr T kPdfaNotConform = "Als {} gekennzeichnet, aber nicht konform: {}";
inline constexpr T kPdfaFailedCheck = "{} – {}";
// A middle dot instead of a comma, since the entries it divides are free text that may hold commas
// and already contain a dash.
inline constexpr T kPdfaFailedCheckSeparator = " · ";
inline constexpr T kPdfaConform = "{} – {} Prüfpunkte nach ISO 19005-3 erfüllt";

// Row "xmp".
inline constexpr T kXmpMissing =
    "Die Kennzeichnung als ZUGFeRD/Factur-X in den PDF-Metadaten fehlt.";
// Two marks with nothing between them: the second takes kXmpVersion, which starts with its own
// comma. Without a version it stays empty and no comma is left over. With "EN 16931" and "1.0" the
// row reads "EN 16931, Version 1.0".
inline constexpr T kXmpOk = "{}{}";
inline constexpr T kXmpVersion = ", Version {}";

// Row "embed".
inline constexpr T kEmbedFileName =
    "Dateiname „{}“ statt „factur-x.xml“ bzw. „zugferd-invoice.xml“.";

// Titles of the container rows as the verdict "passed_container_defect" lists them.
inline constexpr T kDefectXmp = "ZUGFeRD-Kennzeichnung (XMP)";
// Same wording as kRowEmbed, and kDefectPdfa the same as kRowPdfa, but held as separate constants:
// changing a row title does not change the list in the verdict.
inline constexpr T kDefectEmbed = "Einbettung der XML";
inline constexpr T kDefectPdfa = "PDF/A-3";

// Verdict "profile_not_checked".
inline constexpr T kProfileUnknownTitle =
    "Kein bekanntes E-Rechnungsprofil – kein abschließendes Prüfurteil";
inline constexpr T kProfileUnknownPart =
    "Die XML nennt kein Profil, das dieses Programm prüfen kann.";
inline constexpr T kProfilePartialTitle =
    "Profil erkannt, durch dieses Programm nicht vollständig geprüft – kein abschließendes "
    "Prüfurteil";
inline constexpr T kProfileZugferd1Part =
    "ZUGFeRD 1.0 beruht nicht auf der EN 16931; deren Regeln werden daher nicht angewendet.";
// The mark takes the profile name inside German quotes. The finished sentence can then stand at
// the front of kProfileNotCheckedText.
inline constexpr T kProfilePartialPart =
    "Das Profil „{}“ enthält nicht alle Rechnungsangaben der EN 16931; deren Regeln werden "
    "daher nicht vollständig angewendet.";
// The opening mark takes one of the three reasons above, kProfileUnknownPart, kProfileZugferd1Part
// or kProfilePartialPart. Each ends with a full stop, so the fixed sentences can follow directly.
inline constexpr T kProfileNotCheckedText =
    "{} Für dieses Profil wird keine vollständige EN-16931-Prüfung durchgeführt. Ein "
    "abschließendes Prüfurteil wird nicht erteilt. Ob die Datei die Voraussetzungen einer "
    "E-Rechnung nach § 14 UStG erfüllt, ergibt sich aus dieser Prüfung nicht.";

// Verdict "failed".
inline constexpr T kLabelZugferd = "ZUGFeRD / Factur-X";
inline constexpr T kLabelXRechnung = "XRechnung";
inline constexpr T kLabelEn16931 = "E-Rechnung (EN 16931)";
inline constexpr T kFailedTitle = "Technische Prüfung: Fehler festgestellt – {}";
inline constexpr T kFailedSchemaPart =
    "Die XML ist nicht schemakonform aufgebaut (XML-Schema/XSD).";
inline constexpr T kFailedRulesNotEvaluatedPart =
    "Die offiziellen Regeln konnten auf diese Datei nicht ausgewertet werden; die XML enthält "
    "keine Angaben, auf die sich ihre Prüfungen beziehen.";
// The first mark is the number of violated rules. The other two are optional and bring their own
// leading blank. With 2, kFailedXRechnung and kFailedAndSchema it reads "Die XML verletzt 2
// geprüfte Regel(n) der EN 16931 bzw. XRechnung und ist nicht schemakonform (XSD)."
inline constexpr T kFailedRulesPart = "Die XML verletzt {} geprüfte Regel(n) der EN 16931{}{}.";
inline constexpr T kFailedXRechnung = " bzw. XRechnung";
inline constexpr T kFailedAndSchema = " und ist nicht schemakonform (XSD)";
// Starts with the reason as a whole sentence, as the "Part" texts above supply it, and adds the
// advice to ask for a corrected invoice.
inline constexpr T kFailedText =
    "{} Bitte beim Rechnungssteller eine korrigierte Rechnung anfordern.";

// Verdict "incomplete".
inline constexpr T kIncompleteNotApplied =
    "Die offiziellen Regeln konnten auf diese Datei nicht angewendet werden.";
inline constexpr T kIncompleteUnevaluable =
    "{} Regelprüfung(en) konnten auf diese Datei nicht ausgewertet werden (Details im Reiter "
    "„Prüfung“).";
// Names the time limit as the cause in the title, where kIncompleteTitle leaves the cause to the
// text.
inline constexpr T kIncompleteTimedOutTitle =
    "Technische Prüfung unvollständig – Zeitlimit erreicht; keine abschließende Bewertung";
inline constexpr T kIncompleteTitle = "Technische Prüfung unvollständig";
// States that no errors were found, so it suits only a run without errors;
// kIncompleteWithErrorsText gives their number instead. The reason sits before "Das Ergebnis" and
// needs a closing full stop, which kSentenceEnd can add.
inline constexpr T kIncompleteText =
    "Es wurden keine Fehler gefunden, aber nicht alle vorgesehenen Prüfungen konnten ausgeführt "
    "werden: {} Das Ergebnis ist daher keine Bestätigung der Normkonformität.";
// With errors that decide nothing on their own (the schema check not possible, the PDF
// container), counted as the summary counts them.
inline constexpr T kIncompleteWithErrorsText =
    "Nicht alle vorgesehenen Prüfungen konnten ausgeführt werden: {} Außerdem wurden {} Fehler "
    "festgestellt (Details im Reiter „Prüfung“). Das Ergebnis ist daher keine Bestätigung der "
    "Normkonformität.";
// Ends a reason that is no sentence yet.
inline constexpr T kSentenceEnd = ".";

// Verdict "passed".
inline constexpr T kPassedXRechnung = "XRechnung{}{}";
// Starts with a blank because kPassedXRechnung has no gap before its marks. Version "3.0" followed
// by kPassedCvd gives "XRechnung 3.0 (CVD)", and two empty values give plain "XRechnung".
inline constexpr T kPassedVersion = " {}";
inline constexpr T kPassedCvd = " (CVD)";
inline constexpr T kPassedExtension = " (Extension)";
inline constexpr T kPassedZugferd = "ZUGFeRD/Factur-X-Rechnung";
inline constexpr T kPassedWithHintsTitle =
    "Technische Prüfung: keine Regelverstöße im geprüften Umfang; Hinweise vorhanden – {}";
inline constexpr T kPassedHintPart = " Bitte beachten Sie die Hinweise.";
inline constexpr T kPassedTitle = "Technische Prüfung: keine Fehler im geprüften Umfang – {}";
// Its three marks are optional and fit kPassedPdfPart, kPassedHintPart and kPassedHybridPart, in
// this order. Each part brings its own comma or blank. With all three empty the text still reads
// correctly: "bestanden. Das bestätigt keine inhaltliche Richtigkeit der Rechnung."
inline constexpr T kPassedText =
    "Im vollständig ausgeführten Prüfumfang wurden keine Fehler festgestellt. Die XML hat die "
    "hier aufgeführten Schema- und Regelprüfungen bestanden{}.{} Das bestätigt keine inhaltliche "
    "Richtigkeit der Rechnung.{}";
// Begins with a comma and has no full stop, because it continues a sentence that kPassedText
// closes itself.
inline constexpr T kPassedPdfPart =
    ", die PDF die aufgeführten ZUGFeRD-Prüfungen zu PDF/A-3, Metadaten und Einbettung";
inline constexpr T kPassedHybridPart =
    " Für die umsatzsteuerliche Beurteilung in Deutschland sind bei hybriden E-Rechnungen die "
    "strukturierten Rechnungsdaten maßgeblich. Abweichende Angaben im PDF-Bildteil können "
    "zusätzliche steuerliche Folgen haben und sollten mit dem Rechnungssteller geklärt werden. "
    "Das technische Prüfergebnis ist keine steuerliche Freigabe.";

// Verdict "passed_pdf_defect".
inline constexpr T kPdfDefectTitle =
    "XML-Prüfung bestanden – festgestellter Fehler betrifft die PDF-Datei (PDF/A-3)";
// For a fault in PDF/A-3 alone. It says that the XML data passed and leaves a correction to the
// reader's choice, whereas kContainerDefectText asks for a corrected file.
inline constexpr T kPdfDefectText =
    "Die eingebettete XML hat alle geprüften Regeln der EN 16931 bestanden. Der festgestellte "
    "PDF/A-3-Fehler betrifft die PDF-Datei; er ist kein festgestellter Fehler der "
    "XML-Rechnungsdaten. Dass die Rechnung neu ausgestellt werden muss, lässt sich aus diesem "
    "Befund allein nicht ableiten. Formal entspricht die Datei nicht der "
    "ZUGFeRD/Factur-X-Spezifikation (PDF/A-3 vorausgesetzt); andere Programme können sie deshalb "
    "eventuell nicht verarbeiten. Sie können den Rechnungssteller um Korrektur bitten.";

// Verdict "passed_container_defect".
inline constexpr T kContainerDefectTitle = "XML-Prüfung bestanden – ZUGFeRD-Datei fehlerhaft: {}";
// Here the fault touches whether the data is recognised as a ZUGFeRD invoice at all. The mark
// takes the same kind of list as the title, for example "ZUGFeRD-Kennzeichnung (XMP), PDF/A-3".
inline constexpr T kContainerDefectText =
    "Die eingebettete XML hat alle geprüften Regeln der EN 16931 bestanden. Die ZUGFeRD-Datei "
    "selbst ist fehlerhaft ({}): Davon hängt ab, ob die Rechnungsdaten als ZUGFeRD-E-Rechnung "
    "erkannt und zugeordnet werden. Bitte beim Rechnungssteller eine korrigierte Datei "
    "anfordern.";
inline constexpr T kDefectSeparator = ", ";

}  // namespace fakturo::verdict_texts
