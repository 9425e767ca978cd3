/*
 * White space handling and a language tag check for attribute and text values. Two notions of
 * space are kept apart: the XML one is tested byte by byte, the Unicode one on decoded UTF-8
 * characters. Trimming and splitting return views into the caller's text, which must outlive them;
 * only collapsing builds a new string.
 */
#include "parser/text.hpp"

#include <optional>

#include "base/utf8.hpp"

namespace corvel::parser {
namespace {

// Moves pos past the character it reads, so callers that only want to peek pass a copy.
std::optional<char32_t> decode_at(std::string_view text, std::size_t& pos) {
  return base::decode_utf8(text, pos);
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view trim_xml_space(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && is_xml_space(text[b])) ++b;
  while (e > b && is_xml_space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// Includes the no-break space U+00A0, which XML does not count as white space, but not the
// zero-width space U+200B.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size()) {
    std::size_t p = b;
    auto c = decode_at(text, p);
    if (!c || !is_unicode_space(*c)) break;
    b = p;
  }
  std::size_t e = text.size();
  while (e > b) {
    // Step back to the start of the last character.
    std::size_t s = e - 1;
    while (s > b && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80) --s;
    std::size_t p = s;
    auto c = decode_at(text, p);
    // p must land exactly on e, otherwise the tail is malformed and stays. For 'a' followed by C2
    // A0, s steps back to 1, decoding ends at 3 and e becomes 1.
    if (!c || p != e || !is_unicode_space(*c)) break;
    e = s;
  }
  return text.substr(b, e - b);
}

std::vector<std::string_view> split_unicode_space(std::string_view text) {
  std::vector<std::string_view> out;
  // start is npos between tokens and otherwise holds the offset where the current token began.
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < text.size()) {
    std::size_t here = pos;
    auto c = decode_at(text, pos);
    // Undecodable bytes become part of a token, so they reach the caller's own checks instead of
    // vanishing. The loop relies on the decoder advancing pos here too.
    if (!c) {
      if (start == std::string_view::npos) start = here;
      continue;
    }
    if (is_unicode_space(*c)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, here - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

// Empty text gives true; malformed UTF-8 gives false.
bool is_all_unicode_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = decode_at(text, pos);
    if (!c || !is_unicode_space(*c)) return false;
  }
  return true;
}

std::string collapse_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  for (char c : text) {
    if (is_xml_space(c)) {
      // A space is written only once another character follows, which drops leading and trailing
      // runs: "  a \t b " becomes "a b".
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    out.push_back(c);
  }
  return out;
}

bool is_valid_language(std::string_view text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  bool first = true;
  while (true) {
    std::size_t n = 0;
    while (i < text.size() && text[i] != '-') {
      char c = text[i];
      if (!(is_ascii_letter(c) || (!first && is_ascii_digit(c)))) return false;
      ++n;
      ++i;
    }
    // Every subtag needs 1 to 8 characters, so "en-US" passes while "en-" fails with n = 0 after
    // the hyphen. Digits are allowed from the second subtag on.
    if (n < 1 || n > 8) return false;
    if (i == text.size()) return true;
    ++i;  // '-'
    first = false;
  }
}

}  // namespace corvel::parser
