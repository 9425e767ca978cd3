// Input values as the texts of a report quote them: messages, hints, check rows, file entries,
// the PDF's attachment list, the comparison and the text report.
//
//   fill("Ungültiges Datum „{}“ ({}).", {value_excerpt(*date), "BT-2"});
//
// A value of a hostile file may be tens of megabytes long and would otherwise stand in each of
// these places once more; a text quotes at most kQuotedValueBytes of it and ends it with "…".
// The invoice data (`invoice` in the JSON) keeps its values whole. Pure; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_template.hpp"

namespace fakturo {

// Well above what real invoices and PDFs quote (in the shared samples at most 179 bytes, a
// location path; 109 bytes of a value as written), small enough that the few dozen texts
// that quote values stay small.
inline constexpr std::size_t kQuotedValueBytes = 1024;

// The value whole when it has at most kQuotedValueBytes bytes, else cut at the first
// character boundary at or after that many bytes and ended with "…".
inline std::string value_excerpt(std::string_view value) {
  return base::excerpt(value, kQuotedValueBytes);
}

// The same for a value that may be absent.
inline std::optional<std::string> optional_value_excerpt(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return value_excerpt(std::string_view(*value));
}

}  // namespace fakturo
