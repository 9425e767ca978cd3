// Pieces that the text, identifier and number matching share.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "fakturo/compare/compare.hpp"

namespace fakturo::compare_detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The byte at `i` is a digit; false outside the text.
inline bool digit_at(std::string_view text, std::size_t i) {
  return i < text.size() && is_digit(text[i]);
}

// The text without its U+0020 blanks.
std::string without_blanks(std::string_view text);

// Number of ASCII digits in the text.
std::size_t digit_count(std::string_view text);

// Whether the text is non-empty and made of ASCII digits only.
bool all_digits(std::string_view text);

// The outcome on the 0-based page.
MatchOutcome outcome_on(std::size_t page_index, MatchStatus status,
                        std::optional<std::string> matched);

MatchOutcome missing();

// Amounts, dates and rates (every kind but Text and Identifier).
MatchOutcome match_number_value(std::span<const PageText> pages, std::string_view value,
                                ValueKind kind);

}  // namespace fakturo::compare_detail
