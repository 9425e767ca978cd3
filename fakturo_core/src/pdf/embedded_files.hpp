// The embedded files of a PDF (EmbeddedFiles name tree and the catalog's /AF array) and the
// choice of the invoice XML among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fakturo/pdf_analysis.hpp"
#include "fakturo/pdf_reader.hpp"

namespace fakturo::pdf {

// Name tree nodes are read at depths 0 (the EmbeddedFiles dictionary) to 16.
inline constexpr int kMaxNameTreeDepth = 16;
// File specifications taken from the name tree and /AF together.
inline constexpr std::size_t kMaxFileSpecs = 500;
// Stored and decoded bytes of one file.
inline constexpr std::uint64_t kMaxFileBytes = 67'108'864;
// Decoded bytes of all files together; once passed, nothing more is decoded.
inline constexpr std::uint64_t kMaxAllFilesBytes = 268'435'456;

struct EmbeddedFiles {
  std::vector<EmbeddedFile> files;
  std::optional<std::size_t> invoice;  // index into `files`
};

EmbeddedFiles read_embedded_files(const Document& doc, const Object& catalog);

}  // namespace fakturo::pdf
