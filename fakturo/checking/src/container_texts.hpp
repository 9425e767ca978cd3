// Every German text of the PDF container findings, once each. "{}" marks are filled in order.
#pragma once

#include <string_view>

namespace fakturo::container_texts {

using T = std::string_view;

// Used only when the analysis reports no unused invoice XML either; otherwise the sentence would
// be untrue.
inline constexpr T kNoInvoiceXml =
    "Die PDF enthält keine eingebettete Rechnungs-XML. Es handelt sich nicht um eine "
    "ZUGFeRD/Factur-X-Rechnung (nur Bild-/Text-PDF).";
inline constexpr T kNoInvoiceXmlHint =
    "Seit 01.01.2025 müssen inländische B2B-Rechnungen empfangen werden können; reine "
    "PDF-Rechnungen gelten als „sonstige Rechnung“.";
// An invoice XML that is there but was not used; the first "{}" is kInvoiceXmlName or empty.
inline constexpr T kInvoiceXmlName = " („{}“)";
// The second mark comes after a full stop, so the reason filled in there has to read as a sentence
// of its own.
inline constexpr T kInvoiceXmlNotUsed =
    "Die PDF enthält eine eingebettete Rechnungs-XML{}, die nicht verwendet werden konnte. {}";
inline constexpr T kInvoiceXmlInAnnotation =
    "Die PDF enthält eine Rechnungs-XML{} nur als Dateianhang einer Seite "
    "(FileAttachment-Annotation), nicht als eingebettete Datei des Dokuments; als "
    "ZUGFeRD/Factur-X-Rechnungsdaten wird sie daher nicht verwendet.";
// Goes with both texts above, whichever was chosen, so its wording must suit each of them.
inline constexpr T kInvoiceXmlNotUsedHint =
    "Die Rechnungsdaten wurden daher nicht geprüft. Bitte beim Rechnungssteller eine "
    "korrigierte Datei anfordern.";

inline constexpr T kPdfaUnmarked =
    "Keine PDF/A-Kennzeichnung in den XMP-Metadaten gefunden (ZUGFeRD/Factur-X verlangt "
    "PDF/A-3).";
inline constexpr T kPdfaPart4 =
    "PDF/A-4 gekennzeichnet (ab Factur-X 1.07 / ZUGFeRD 2.3 als PDF/A-4f zulässig).";
// Shares the rule PDFA-01 with kPdfaUnmarked; the mark takes the part as the file states it.
inline constexpr T kPdfaOtherPart =
    "Die PDF ist als PDF/A-{} gekennzeichnet – ZUGFeRD/Factur-X verlangt PDF/A-3.";
inline constexpr T kEncrypted = "Die PDF ist verschlüsselt – in PDF/A nicht zulässig.";
// Not a sentence but the pattern of a rule id, filled with the check's id in upper case.
inline constexpr T kPdfaCheckRule = "PDFA-{}";
// Label first, then detail.
inline constexpr T kPdfaCheckFailed = "{}: {}";
inline constexpr T kPdfaCheckHint =
    "Anforderung nach ISO 19005-3 (PDF/A-3), die ZUGFeRD/Factur-X voraussetzt.";
inline constexpr T kActiveContent =
    "Die PDF enthält aktive Inhalte (JavaScript/Aktionen). Diese werden vom Viewer nicht "
    "ausgeführt.";
inline constexpr T kXmpMissing =
    "XMP-Erweiterung für ZUGFeRD/Factur-X (DocumentFileName, ConformanceLevel) fehlt.";
// The XMP name fills the first mark and the embedded name the second; swapping them would reverse
// the statement.
inline constexpr T kXmpFileName = "XMP nennt die Datei „{}“, eingebettet ist „{}“.";
// Same order as above: the XMP level first, then the profile of the XML.
inline constexpr T kXmpProfile = "Profil laut XMP „{}“ passt nicht zum Profil der XML „{}“.";
inline constexpr T kAfMissing = "AFRelationship der Rechnungs-XML fehlt.";
// The values in brackets repeat kRelationships in container_findings.cpp, so a change there has to
// be made here too.
inline constexpr T kAfUnexpected =
    "AFRelationship der Rechnungs-XML ist „{}“ (erwartet: Alternative, Data oder Source).";
inline constexpr T kNotInAf =
    "Die Rechnungs-XML ist nicht im /AF-Array des Dokuments verknüpft (PDF/A-3 Associated "
    "File).";
inline constexpr T kMime = "MIME-Typ der Rechnungs-XML ist „{}“ (erwartet text/xml).";
inline constexpr T kUnusualName = "Ungewöhnlicher Dateiname der Rechnungs-XML: „{}“.";
// The number leaves out the invoice XML and is at least 1.
inline constexpr T kMoreFiles =
    "Die PDF enthält {} weitere eingebettete Datei(en). Diese werden nicht automatisch geöffnet.";

}  // namespace fakturo::container_texts
