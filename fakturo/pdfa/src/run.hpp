// The working data of one PDF/A-3 check and the rows built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/pdf/reader.hpp"
#include "fakturo/pdfa/pdfa.hpp"
#include "texts.hpp"

namespace fakturo::pdfa {

// A collected dictionary, with the keys that the rows look for marked when it has them, so
// that the rows pass over the others without a lookup.
struct Dictionary {
  enum Key : std::uint8_t {
    action_type = 1,    // /S
    type = 2,           // /Type
    embedded_file = 4,  // /EF
    default_space = 8,  // /DefaultGray, /DefaultRGB or /DefaultCMYK
  };
  pdf::Object object;
  std::uint8_t keys = 0;

  bool may_have(Key k) const { return (keys & k) != 0; }
};

// Everything the rows share, built once per call by the two passes over the object table.
struct CheckRun {
  CheckRun(std::string_view file, const pdf::Document& document,
           std::optional<std::string_view> xmp_packet)
      : bytes(file), doc(document), packet(xmp_packet) {}

  std::string_view bytes;  // the file as read
  const pdf::Document& doc;
  std::optional<std::string_view> packet;
  std::optional<pdf::Object> catalog;    // none when the reader cannot produce it
  std::optional<std::string> pdfa_part;  // pdfaid:part as the xmp row reads it
  std::size_t max_dictionaries = 0;      // collecting stops beyond this many

  // Every dictionary and stream dictionary with a key of Dictionary::Key, in object-table
  // order, each before those nested in it; and how many dictionaries were met in all.
  std::vector<Dictionary> dictionaries;
  std::size_t dictionaries_met = 0;
  // Forbidden action types met, each once, in the order first met.
  std::vector<std::string> action_names;
  std::uint32_t lzw_streams = 0;
  std::uint32_t external_streams = 0;
  std::uint32_t postscript = 0;
  // Fixed texts of image properties, with repetitions.
  std::vector<std::string_view> image_problems;
};

// The value of `key` as text when it is a name (a reference resolved), else none. Invalid
// UTF-8 in the name becomes U+FFFD.
std::optional<std::string> resolved_get(const pdf::Object& dict, std::string_view key);

// Fail with the problems joined by one space, or ok with the OK text.
PdfaCheck add_check_row(const RowSpec& row, const std::vector<std::string>& problems,
                        std::string ok_text);

// The passes over the object table that fill the shared data.
void collect_shared_data(CheckRun& run);

// The rows of the file ("struct", "xmp", "info"), then those of the content ("color" to
// "images"), appended to `rows`.
void add_file_rows(CheckRun& run, std::vector<PdfaCheck>& rows);
void add_content_rows(const CheckRun& run, std::vector<PdfaCheck>& rows);

}  // namespace fakturo::pdfa
