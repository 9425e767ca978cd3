// Hexadecimal text of byte strings.
//
//   base::hex_encode("\x01\xff")  == "01ff"
//   base::hex_decode("01FF")      == std::string("\x01\xff", 2)
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// Two lower-case hexadecimal digits per byte.
std::string hex_encode(std::string_view bytes);

// The bytes of a text of hexadecimal digit pairs (either letter case); nothing for an odd
// length or a character that is no hexadecimal digit.
std::optional<std::string> hex_decode(std::string_view text);

}  // namespace base
