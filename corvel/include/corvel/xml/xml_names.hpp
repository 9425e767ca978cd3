// The Name productions of XML (Fifth Edition [4], [4a]; XML 1.1 uses the same sets) and the
// NCName test of the whole engine.
//
//   auto scan = scan_name("a:b-c.d1 x", 0);  // end 8, first colon at 1, one colon
//   bool ok = is_ncname("string");
//
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvel {

struct NameScan {
  std::size_t end = 0;               // position after the last name character
  std::optional<std::size_t> colon;  // position of the first ':'
  std::uint32_t colon_count = 0;
};

bool is_name_start_char(char32_t c);
bool is_name_char(char32_t c);

// The Name starting at start, or none when no NameStartChar (valid UTF-8) stands there. The
// name ends at the first byte that does not begin a valid UTF-8 NameChar.
std::optional<NameScan> scan_name(std::string_view text, std::size_t start);

// Non-empty, a NameStartChar other than ':' first, then NameChars other than ':'.
bool is_ncname(std::string_view text);

}  // namespace corvel
