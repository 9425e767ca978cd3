// The rows of the PDF/A-3 check and their German texts, each in one place.
#pragma once

#include <array>
#include <string_view>

namespace fakturo::pdfa {

// Holds the fixed wording of the check as compile-time constants: a row pairs an id, clause and
// label, and the texts below supply either its success message or its problems. Row functions
// collect problem texts, fill each "{}" with values in order, and hand the list to add_check_row,
// which joins problems by a space or falls back to the OK text. Problem texts therefore end in a
// full stop, while OK texts do not. The views refer to string literals, so they stay valid for the
// whole program.
struct RowSpec {
  std::string_view id;
  std::string_view clause;  // the ISO 19005-3 clause the row stands for
  std::string_view label;
};

inline constexpr RowSpec kStructRow{"struct", "6.1", "Dateistruktur"};
inline constexpr RowSpec kXmpRow{"xmp", "6.6", "XMP-Metadaten"};
// Shares clause 6.6 with the xmp row, so only the id tells the two apart.
inline constexpr RowSpec kInfoRow{"info", "6.6", "Info-Verzeichnis = XMP"};
inline constexpr RowSpec kColorRow{"color", "6.2.3", "Farbprofil (OutputIntent)"};
inline constexpr RowSpec kFontsRow{"fonts", "6.2.11", "Schriften eingebettet"};
inline constexpr RowSpec kActiveRow{"active", "6.5", "Keine aktiven Inhalte"};
inline constexpr RowSpec kAnnotsRow{"annots", "6.3", "Anmerkungen"};
inline constexpr RowSpec kFilesRow{"files", "6.8", "Eingebettete Dateien"};
inline constexpr RowSpec kImagesRow{"images", "6.2.8", "Bilder und Formulare"};

namespace texts {

// Row "struct".
inline constexpr std::string_view kStructOk = "Dateikopf, Dokument-ID und Filter in Ordnung";
inline constexpr std::string_view kNoHeader = "Die Datei beginnt nicht mit dem PDF-Kopf (%PDF-).";
inline constexpr std::string_view kNoBinaryLine = "Die Binär-Kennzeile nach dem Dateikopf fehlt.";
inline constexpr std::string_view kNoId = "Die Dokument-ID (/ID im Trailer) fehlt.";
inline constexpr std::string_view kEncrypted = "Die PDF ist verschlüsselt.";
// The doubled percent sign is part of the PDF end marker itself, not a printf escape; placeholders
// here are "{}".
inline constexpr std::string_view kAfterEof =
    "Nach dem Dateiende-Marker (%%EOF) folgen weitere Daten.";
inline constexpr std::string_view kLzw =
    "{} Datenstrom/Datenströme mit dem unzulässigen LZW-Filter.";
inline constexpr std::string_view kExternal =
    "{} Datenstrom/Datenströme verweisen auf externe Dateien.";

// Row "xmp".
inline constexpr std::string_view kXmpOk = "vorhanden und als PDF/A-3 gekennzeichnet";
inline constexpr std::string_view kNoMetadata = "Die XMP-Metadaten im Dokumentkatalog fehlen.";
inline constexpr std::string_view kNoPart =
    "Die PDF/A-Kennzeichnung (pdfaid:part) fehlt in den XMP-Daten.";
inline constexpr std::string_view kWrongPart =
    "Die XMP-Daten kennzeichnen PDF/A-{}, nicht PDF/A-3.";
inline constexpr std::string_view kNoConformance =
    "Die PDF/A-Konformitätsstufe (pdfaid:conformance) fehlt.";
inline constexpr std::string_view kXmpMalformed = "Die XMP-Daten sind nicht wohlgeformt.";

// Row "info".
inline constexpr std::string_view kInfoOk = "Angaben stimmen überein";
inline constexpr std::string_view kInfoOnly =
    "{} steht im Info-Verzeichnis, fehlt aber in den XMP-Daten.";
inline constexpr std::string_view kInfoDiffers = "{}: Info „{}“ ≠ XMP „{}“.";

// Row "color".
inline constexpr std::string_view kIntentOk = "PDF/A-OutputIntent mit ICC-Profil vorhanden";
// Chosen before any page content is read, as soon as one collected dictionary has a default colour
// space.
inline constexpr std::string_view kDefaultSpacesOk =
    "kein OutputIntent nötig – Default-Farbräume definiert";
inline constexpr std::string_view kNoContentOk =
    "kein OutputIntent nötig – die Seiten haben keinen Inhalt";
// Added once for each GTS_PDFA1 intent whose DestOutputProfile is not a stream, so two such
// intents repeat the sentence.
inline constexpr std::string_view kIntentWithoutProfile =
    "Der PDF/A-OutputIntent enthält kein ICC-Farbprofil.";
inline constexpr std::string_view kNoIntent =
    "Kein PDF/A-OutputIntent mit Farbprofil vorhanden – nötig, weil die Seiten "
    "geräteabhängige Farben verwenden (auch das voreingestellte Schwarz/Grau).";

// Row "fonts".
inline constexpr std::string_view kFontsOk = "alle {} Schriften eingebettet";
// Takes the names joined by commas, each once and at most kPdfaMaxNamedFonts of them, so the list
// can be shorter than the number of fonts concerned.
inline constexpr std::string_view kNotEmbedded = "Nicht eingebettet: {}.";
// Stands in for a font without a readable BaseFont; several such fonts collapse into one entry.
inline constexpr std::string_view kUnnamedFont = "unbenannt";

// Row "active".
inline constexpr std::string_view kActiveOk = "kein JavaScript, keine unzulässigen Aktionen";
// Depends on the JavaScript key in the catalog's Names dictionary; JavaScript actions are listed
// through kForbiddenActions instead.
inline constexpr std::string_view kJavaScript = "Die PDF enthält JavaScript.";
inline constexpr std::string_view kCatalogActions =
    "Der Dokumentkatalog enthält automatische Aktionen (/AA).";
inline constexpr std::string_view kForbiddenActions = "Unzulässige Aktionen: {}.";
inline constexpr std::string_view kPostScript = "PostScript-Objekte sind enthalten.";

// Row "annots".
inline constexpr std::string_view kNoAnnotsOk = "keine Anmerkungen";
// The number includes Popup annotations, although their flags and appearance are not tested.
inline constexpr std::string_view kAnnotsOk = "{} Anmerkung(en) in Ordnung";
inline constexpr std::string_view kPageActions = "Seiten enthalten automatische Aktionen (/AA).";
// Used when /F is missing or (F & 39) is not 4: F = 4 passes, F = 6 gives 6 and fails. Equal
// messages are kept once, so ten faulty annotations of one subtype give one sentence.
inline constexpr std::string_view kNotPrintable =
    "Anmerkung „{}“ ist nicht als druckbar und sichtbar gekennzeichnet.";
// Link and Popup annotations are exempt, as is one whose Rect holds four direct zeros.
inline constexpr std::string_view kNoAppearance = "Anmerkung „{}“ ohne Erscheinungsbild (/AP).";

// Row "files".
inline constexpr std::string_view kFilesOk = "{} Datei(en) korrekt als Associated File eingebettet";
// First the file name, then the lacking entries in fixed order, for example „a.xml“: es fehlt /F,
// /AFRelationship.
inline constexpr std::string_view kFileLacks = "„{}“: es fehlt {}.";
inline constexpr std::string_view kUnnamedFile = "?";
inline constexpr std::string_view kLacksF = "/F";
inline constexpr std::string_view kLacksUf = "/UF";
inline constexpr std::string_view kLacksRelationship = "/AFRelationship";
// This and the modification date are tested only when /EF leads to a stream under /F.
inline constexpr std::string_view kLacksMime = "MIME-Typ (/Subtype)";
inline constexpr std::string_view kLacksModDate = "Änderungsdatum (/Params /ModDate)";

// Row "images": the problem and the image properties it names.
inline constexpr std::string_view kImagesOk = "keine unzulässigen Bildeigenschaften";
// The names are sorted by bytes and deduplicated before joining, so Alternativbilder precedes
// Bildinterpolation whatever order they were met in.
inline constexpr std::string_view kForbiddenImages = "Unzulässig: {}.";
inline constexpr std::string_view kRefXObject = "Referenz-XObjects (/Ref)";
inline constexpr std::string_view kAlternates = "Alternativbilder (/Alternates)";
inline constexpr std::string_view kOpi = "OPI-Verweise";
inline constexpr std::string_view kInterpolate = "Bildinterpolation (/Interpolate true)";

}  // namespace texts

// Action types that PDF/A forbids, as the /S of an action dictionary names them.
inline constexpr std::array<std::string_view, 11> kForbiddenActionTypes = {
    "Launch", "Sound",       "Movie",     "ResetForm", "ImportData", "JavaScript",
    "Hide",   "SetOCGState", "Rendition", "Trans",     "GoTo3DView"};

// Text entries of the information dictionary and the XMP properties they must match.
struct InfoEntry {
  std::string_view info_key;
  std::string_view xmp_property;
  std::string_view german_name;
};
// The array size must follow the list: a missing initialiser would leave an entry with empty
// views, an extra one does not compile.
inline constexpr std::array<InfoEntry, 6> kInfoTexts = {{
    {"Title", "dc:title", "Titel"},
    {"Author", "dc:creator", "Autor"},
    {"Producer", "pdf:Producer", "Hersteller"},
    {"Creator", "xmp:CreatorTool", "Erstellprogramm"},
    {"Subject", "dc:description", "Thema"},
    {"Keywords", "pdf:Keywords", "Stichwörter"},
}};
// Kept apart from the texts because PDF and XMP spell the same moment differently, as in
// D:20240131120000Z and 2024-01-31T12:00:00Z.
inline constexpr std::array<InfoEntry, 2> kInfoDates = {{
    {"CreationDate", "xmp:CreateDate", "Erstelldatum"},
    {"ModDate", "xmp:ModifyDate", "Änderungsdatum"},
}};

}  // namespace fakturo::pdfa
