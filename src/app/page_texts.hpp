// The page-text file: a JSON array of strings, one per PDF page, in page order.
//
//   auto pages = fakturo::read_page_texts(options.pages_path);
//   if (!pages) print_error("Seitentexte nicht lesbar: " + pages.error());
//
// Only this one shape is accepted: white space (space, tab, line feed, carriage return),
// "[", strings separated by ",", "]", white space. Anything else fails with a message and,
// where it applies, " at line {} column {}" (1-based; columns count characters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace fakturo {

// Pages beyond this many are dropped (after the whole file has been checked).
inline constexpr std::size_t kMaxPageTexts = 500;
// Largest page-text file that is read (256 MiB).
inline constexpr std::uint64_t kMaxPageTextFileBytes = 268'435'456;

// Parses the file content; the first kMaxPageTexts strings are kept.
base::Result<std::vector<std::string>, std::string> parse_page_texts(std::string_view content);

// Reads and parses the file, which must be a regular file of at most 256 MiB. The error is
// the reason (the system's error text, a German reason for a file that is no regular file
// or too large, or the parse message), without the "Seitentexte nicht lesbar: " prefix.
base::Result<std::vector<std::string>, std::string> read_page_texts(const std::string& path);

}  // namespace fakturo
