// The PDF/A-3 check rows of a loaded PDF: a fixed selection of the requirements of ISO 19005-3,
// reported as nine rows, each ok or fail with a German text.
//
//   auto doc = fakturo::pdf::Document::load(bytes);
//   std::vector<fakturo::PdfaCheck> rows = fakturo::check_pdfa3(bytes, *doc, packet_text);
//   for (const fakturo::PdfaCheck& row : rows)
//     if (row.status == CheckStatus::fail) show(row.label, row.detail);   // "Schriften
//     eingebettet"
//
// The rows, always all nine and in this order: "struct" (6.1, header, binary line, /ID,
// encryption, end marker, LZW filters, external streams), "xmp" (6.6, metadata stream and its
// PDF/A identification), "info" (6.6, information dictionary against XMP), "color" (6.2.3,
// output intent), "fonts" (6.2.11, embedded font programs), "active" (6.5, JavaScript, actions,
// PostScript), "annots" (6.3, annotation flags and appearances), "files" (6.8, file
// specifications of embedded files), "images" (6.2.8, image and form properties).
//
// A defect of the document never fails the run: missing keys, objects of the wrong type and
// unresolvable references count as absent and show as row texts. The work is bounded: every
// object is read in two passes (nested dictionaries to depth 32, at most 2,000,001 of them), the
// colour row reads page content within 16 MiB of stored and of decoded bytes per page on at most
// 200 pages, each content stream is decoded at most once per call, and each annotation object
// and each /Annots array is looked at once however many pages share it.
//
// Pure; keeps no state between calls. The Document belongs to the calling thread for the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakturo/model/check_status.hpp"
#include "fakturo/pdf/reader.hpp"

namespace fakturo {

// One PDF/A-3 check row.
struct PdfaCheck {
  std::string id;                        // short lower-case word naming the row, such as "struct"
  std::string clause;                    // the ISO 19005-3 clause
  std::string label;                     // German title of the row
  CheckStatus status = CheckStatus::ok;  // ok or fail
  std::string detail;  // German text: the problems found, or the text of a passed row
};

// Nesting depth to which dictionaries inside one object are collected (the object is depth 0).
inline constexpr int kPdfaMaxDictionaryDepth = 32;
// Collecting stops once the list holds more than this many dictionaries.
inline constexpr std::size_t kPdfaMaxDictionaries = 2'000'000;
// Pages whose content the colour row reads, and the bytes it reads of one page's content, both
// as stored and as decoded.
inline constexpr std::size_t kPdfaMaxContentPages = 200;
inline constexpr std::uint64_t kPdfaMaxPageContentBytes = 16'777'216;
// Fonts named in the fonts row's message.
inline constexpr std::size_t kPdfaMaxNamedFonts = 8;

// The nine rows for the file `bytes`, loaded as `doc`, with the catalog's XMP packet as text
// (none when the catalog has no metadata stream). Never fails.
std::vector<PdfaCheck> check_pdfa3(std::string_view bytes, const pdf::Document& doc,
                                   std::optional<std::string_view> packet);

// The same with another limit on the dictionaries collected (tests reach it without
// 2,000,000 dictionaries).
std::vector<PdfaCheck> check_pdfa3(std::string_view bytes, const pdf::Document& doc,
                                   std::optional<std::string_view> packet,
                                   std::size_t max_dictionaries);

}  // namespace fakturo
