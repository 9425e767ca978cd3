// Trimming and removing characters of the Unicode White_Space property.
//
//   base::trim_white_space("\u00A0 a b \u2028") == "a b"
//   base::remove_white_space("DE02 1203 0000") == "DE0212030000"
//
// Invalid UTF-8 never fails: an ill-formed sequence reads as U+FFFD, which is no white space.
// Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The text without its leading White_Space characters.
std::string_view trim_leading_white_space(std::string_view text);

// The text with every White_Space character removed.
std::string remove_white_space(std::string_view text);

}  // namespace base
