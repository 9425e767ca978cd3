// Unicode helpers of the plausibility rules: white space by the Unicode White_Space
// property and the full upper-case mapping (root locale). Invalid UTF-8 never fails:
// an invalid byte counts as one character that is neither white space nor changed.
#pragma once

#include <string>
#include <string_view>

namespace fakturo::validate_detail {

// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The text without its leading White_Space characters.
std::string_view trim_leading_white_space(std::string_view text);

// The text with every White_Space character removed.
std::string remove_white_space(std::string_view text);

// Full Unicode upper-case mapping ("ß" gives "SS").
std::string to_upper_full(std::string_view text);

// Whether the code point has the White_Space property.
bool is_white_space(char32_t c);

// Decodes one code point at text[pos] and advances pos; an invalid or truncated
// sequence yields U+FFFD and advances by one byte.
char32_t next_code_point(std::string_view text, size_t& pos);

}  // namespace fakturo::validate_detail
