#include "base/white_space.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace base {

namespace {

// White space among the ASCII characters: U+0009 to U+000D and U+0020.
bool is_ascii_white_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

std::string_view trim_leading_white_space(std::string_view text) {
  // Most texts start with an ASCII character; only others need decoding.
  size_t ascii = 0;
  while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) {
    if (!is_ascii_white_space(static_cast<unsigned char>(text[ascii]))) return text.substr(ascii);
    ++ascii;
  }
  text.remove_prefix(ascii);
  for (auto it = base::code_points(text).begin(); it != base::code_points(text).end(); ++it)
    if (!base::is_white_space(*it)) return text.substr(it.offset());
  return text.substr(text.size());
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_leading_white_space(text);
  // An ASCII character at the end that is no white space ends the text.
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80) {
    if (!is_ascii_white_space(static_cast<unsigned char>(text.back()))) return text;
    text.remove_suffix(1);
  }
  // Remember where the last character that is no white space ends.
  size_t end = 0;
  size_t pos = 0;
  while (pos < text.size()) {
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
    if (!c || !base::is_white_space(*c)) out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace base
