// Small text helpers of the schema-document parser: the two white-space sets, splitting,
// collapsing and the xs:language form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvel::parser {

// U+0009, U+000A, U+000D, U+0020.
inline bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
std::string_view trim_xml_space(std::string_view text);

// The Unicode White_Space property.
bool is_unicode_space(char32_t c);
std::string_view trim_unicode_space(std::string_view text);
// The tokens between runs of Unicode white space.
std::vector<std::string_view> split_unicode_space(std::string_view text);
// True when the text holds only Unicode white space (or nothing); invalid UTF-8 is not space.
bool is_all_unicode_space(std::string_view text);

// The whiteSpace "collapse" normalisation: TAB, LF and CR become spaces, runs of spaces become
// one, both ends trimmed.
std::string collapse_space(std::string_view text);

// The xs:language form: subtags separated by '-', the first 1-8 ASCII letters, the others 1-8
// ASCII letters or digits.
bool is_valid_language(std::string_view text);

}  // namespace corvel::parser
