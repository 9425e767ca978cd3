// The digit-bounded occurrence search that identifiers, amounts, dates and rates share.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/utf8.hpp"
#include "match_detail.hpp"

namespace fakturo::compare_detail {

// Calls on_hit(start, end) for each occurrence of the needle that no digit touches, left to
// right, until on_hit returns true or `max_hits` occurrences were accepted. An occurrence is
// rejected when the character before it is a digit, or "." or "," after a digit, and
// likewise for the character after it. After each occurrence the search resumes one
// character after its start, so overlapping occurrences are examined too. Returns whether
// on_hit returned true. The needle must not be empty.
template <class OnHit>
bool for_each_bounded_hit(std::string_view haystack, std::string_view needle, std::size_t max_hits,
                          OnHit&& on_hit) {
  std::size_t step = 0;
  base::decode_utf8(needle, step);  // the byte length of the needle's first character
  std::size_t accepted = 0;
  for (std::size_t s = haystack.find(needle); s != std::string_view::npos && accepted < max_hits;
       s = haystack.find(needle, s + step)) {
    const std::size_t e = s + needle.size();
    const auto separator = [&](std::size_t i) {
      return i < haystack.size() && (haystack[i] == '.' || haystack[i] == ',');
    };
    const bool left = s >= 1 && (digit_at(haystack, s - 1) ||
                                 (s >= 2 && separator(s - 1) && digit_at(haystack, s - 2)));
    const bool right = digit_at(haystack, e) || (separator(e) && digit_at(haystack, e + 1));
    if (left || right) continue;
    ++accepted;
    if (on_hit(s, e)) return true;
  }
  return false;
}

}  // namespace fakturo::compare_detail
