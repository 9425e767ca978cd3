// Text helpers of the plausibility rules on the Unicode White_Space property. Invalid
// UTF-8 never fails: an ill-formed sequence reads as U+FFFD, which is no white space.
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

}  // namespace fakturo::validate_detail
