// UTF-8 decoding and validation used by every reader check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvel::utf8 {

// Length of the valid UTF-8 character at pos and its value; 0 when invalid (overlong forms,
// surrogates, values above U+10FFFF, cut off by the end).
struct Decoded {
  std::uint32_t length = 0;
  char32_t value = 0;
};

inline Decoded decode(std::string_view s, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  if (pos >= n) return {};
  unsigned char b0 = p[pos];
  if (b0 < 0x80) return {1, b0};
  auto cont = [&](std::size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(pos + 1)) return {};
    return {2, char32_t(((b0 & 0x1F) << 6) | (p[pos + 1] & 0x3F))};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(pos + 1) || !cont(pos + 2)) return {};
    unsigned char b1 = p[pos + 1];
    if (b0 == 0xE0 && b1 < 0xA0) return {};   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return {};  // surrogate
    return {3, char32_t(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (p[pos + 2] & 0x3F))};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(pos + 1) || !cont(pos + 2) || !cont(pos + 3)) return {};
    unsigned char b1 = p[pos + 1];
    if (b0 == 0xF0 && b1 < 0x90) return {};   // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return {};  // above U+10FFFF
    return {4, char32_t(((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((p[pos + 2] & 0x3F) << 6) |
                        (p[pos + 3] & 0x3F))};
  }
  return {};
}

// Length of the longest valid UTF-8 prefix of s starting at from (s.size() when all valid).
std::size_t valid_prefix(std::string_view s, std::size_t from = 0);

inline bool is_valid(std::string_view s) { return valid_prefix(s) == s.size(); }

// Appends the UTF-8 form of c.
inline void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// s with every invalid sequence replaced by U+FFFD (one per maximal invalid byte).
std::string lossy(std::string_view s);

}  // namespace corvel::utf8
