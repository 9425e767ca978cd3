// The German errors of the PDF analysis, each in one place.
#pragma once

#include <string_view>

namespace fakturo::analysis_texts {

inline constexpr std::string_view kPdfTooLarge = "PDF-Datei ist zu groß.";
inline constexpr std::string_view kNotAPdf = "Die Datei ist keine PDF-Datei.";
inline constexpr std::string_view kUnreadable = "PDF kann nicht gelesen werden: {}";
inline constexpr std::string_view kNoCatalog = "PDF ohne Katalog: {}";

// Why the reader could not read the file: the text after the colon above, then the reader's
// own words as detail.
inline constexpr std::string_view kDamaged =
    "Die Datei ist beschädigt oder unvollständig, zum Beispiel abgeschnitten";
inline constexpr std::string_view kPassword =
    "Die Datei ist verschlüsselt und lässt sich ohne ihr Kennwort nicht öffnen";
inline constexpr std::string_view kOverLimit =
    "Die Datei überschreitet eine Grenze dieses Programms ({})";
inline constexpr std::string_view kNotOpened = "Die Datei lässt sich nicht als PDF öffnen";
inline constexpr std::string_view kCatalogUnreadable =
    "Der Dokumentkatalog, von dem Seiten und Anhänge ausgehen, fehlt oder ist nicht lesbar";
inline constexpr std::string_view kWithDetail = "{} (technische Meldung: {}).";
inline constexpr std::string_view kWithoutDetail = "{}.";

}  // namespace fakturo::analysis_texts
