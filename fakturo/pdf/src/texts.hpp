// The German texts of the embedded files, each in one place.
#pragma once

#include <string_view>

namespace fakturo::pdf::texts {

// Why an embedded file was not extracted.
inline constexpr std::string_view kFileTooLarge = "Nicht geladen: Die Datei ist größer als 64 MB.";
inline constexpr std::string_view kFileNotDecodable =
    "Nicht geladen: Die Datei ist entpackt größer als 64 MB oder beschädigt (angegebene Größe = "
    "gepackte Größe).";
inline constexpr std::string_view kFilesTooLarge =
    "Nicht geladen: Die eingebetteten Dateien dieser PDF überschreiten zusammen 256 MB.";

}  // namespace fakturo::pdf::texts
