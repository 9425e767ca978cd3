// The German errors of the PDF analysis, each in one place.
#pragma once

#include <string_view>

namespace fakturo::analysis_texts {

inline constexpr std::string_view kPdfTooLarge = "PDF-Datei ist zu groß.";
inline constexpr std::string_view kNotAPdf = "Die Datei ist keine PDF-Datei.";
inline constexpr std::string_view kUnreadable = "PDF kann nicht gelesen werden: {}";
inline constexpr std::string_view kNoCatalog = "PDF ohne Katalog: {}";

}  // namespace fakturo::analysis_texts
