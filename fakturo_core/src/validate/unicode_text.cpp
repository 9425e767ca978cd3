/*
 * Walks UTF-8 text character by character to cut or drop white space. Both trims return views into
 * the caller's bytes, which must outlive them, while the removal builds a new string.
 */
#include "validate/unicode_text.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace fakturo::validate_detail {

std::string_view trim_leading_white_space(std::string_view text) {
  for (auto it = base::code_points(text).begin(); it != base::code_points(text).end(); ++it)
    if (!base::is_white_space(*it)) return text.substr(it.offset());
  return text.substr(text.size());
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_leading_white_space(text);
  // Remember where the last character that is no white space ends.
  size_t end = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // Decoding moves pos behind the character, so end lands just after it: "a b " leaves end at 3.
    const auto c = base::decode_utf8(text, pos);
    if (!c || !base::is_white_space(*c)) end = pos;
  }
  return text.substr(0, end);
}

std::string remove_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const auto c = base::decode_utf8(text, pos);
    // Copies the source bytes, not the decoded character, so ill-formed sequences survive
    // unchanged.
    if (!c || !base::is_white_space(*c)) out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace fakturo::validate_detail
