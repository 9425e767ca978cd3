// Trimming and removing characters of the Unicode White_Space property, and XML white space.
//
//   base::trim_white_space("\u00A0 a b \u2028") == "a b"
//   base::remove_white_space("DE02 1203 0000") == "DE0212030000"
//   base::is_collapsed_xml_space("a b") == true           // XML's collapse would keep it
//   base::append_collapsed_xml_space(out, "\ta \n b ")    // appends "a b"
//
// Invalid UTF-8 never fails: an ill-formed sequence reads as U+FFFD, which is no white space.
// XML white space is the four ASCII characters of XML's S production; its functions look at
// bytes only, eight at a time where none is white space. Pure; safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// The text without its leading White_Space characters.
std::string_view trim_leading_white_space(std::string_view text);

// The text with every White_Space character removed.
std::string remove_white_space(std::string_view text);

// Space, tab, line feed or carriage return.
constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text without XML white space at either end (an empty view at its end when nothing else).
std::string_view trim_xml_space(std::string_view text);

// True when the text is XML white space only (or empty).
bool is_all_xml_space(std::string_view text);

// The runs of the text between XML white space, in order.
std::vector<std::string_view> split_xml_space(std::string_view text);

// The offset of the first XML white-space byte at or after `from`, text.size() when none.
std::size_t find_xml_space(std::string_view text, std::size_t from = 0);

// The offset of the first tab, line feed or carriage return at or after `from`, text.size()
// when none: where XML's replace would change the text.
std::size_t find_xml_space_but_blank(std::string_view text, std::size_t from = 0);

// True when XML's collapse leaves the text as it is: no tab, line feed or carriage return, no
// space at either end and no two spaces in a row.
bool is_collapsed_xml_space(std::string_view text);

// Appends the text as XML's collapse makes it: without white space at either end, each run
// of it inside as one space.
void append_collapsed_xml_space(std::string& out, std::string_view text);

}  // namespace base
