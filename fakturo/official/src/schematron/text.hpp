// Text helpers of the rule runner and the official check driver, on Unicode scalar values.
#pragma once

#include <string>
#include <string_view>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace fakturo::schematron_detail {

// The first `count` characters of a text (all of it when it is shorter).
inline std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) (void)base::decode_utf8(text, pos);
  return std::string(text.substr(0, pos));
}

// The text without leading and trailing Unicode White_Space.
inline std::string_view trim(std::string_view text) {
  auto space_at = [&](std::size_t pos) {
    return base::is_white_space(base::decode_utf8(text, pos).value_or(0));
  };
  while (!text.empty() && space_at(0)) {
    std::size_t p = 0;
    (void)base::decode_utf8(text, p);
    text.remove_prefix(p);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!space_at(start)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace fakturo::schematron_detail
