// The German texts of the PDF analysis, each in one place.
#pragma once

#include <string_view>

namespace fakturo::pdf::texts {

// Errors of analyze_pdf.
inline constexpr std::string_view kPdfTooLarge = "PDF-Datei ist zu groß.";
inline constexpr std::string_view kNotAPdf = "Die Datei ist keine PDF-Datei.";
inline constexpr std::string_view kUnreadable = "PDF kann nicht gelesen werden: {}";
inline constexpr std::string_view kNoCatalog = "PDF ohne Katalog: {}";

// Why an embedded file was not extracted.
inline constexpr std::string_view kFileTooLarge = "Nicht geladen: Die Datei ist größer als 64 MB.";
inline constexpr std::string_view kFileNotDecodable =
    "Nicht geladen: Die Datei ist entpackt größer als 64 MB oder beschädigt (angegebene Größe = "
    "gepackte Größe).";
inline constexpr std::string_view kFilesTooLarge =
    "Nicht geladen: Die eingebetteten Dateien dieser PDF überschreiten zusammen 256 MB.";

}  // namespace fakturo::pdf::texts
