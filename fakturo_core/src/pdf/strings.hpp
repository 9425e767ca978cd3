// Small text helpers of the PDF analysis.
#pragma once

#include <string_view>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace fakturo::pdf {

// The text without leading and trailing characters of the Unicode White_Space property.
inline std::string_view trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t next = begin;
    auto c = base::decode_utf8(s, next);
    if (!c || !base::is_white_space(*c)) break;
    begin = next;
  }
  size_t end = begin;
  for (size_t pos = begin; pos < s.size();) {
    auto c = base::decode_utf8(s, pos);
    if (!c || !base::is_white_space(*c)) end = pos;
  }
  return s.substr(begin, end - begin);
}

}  // namespace fakturo::pdf
