/*
 * Decides which characters may start or continue an XML name and scans names out of UTF-8 text.
 * ASCII goes through a lookup table and the rest through range lists. scan_name applies both,
 * stopping at the first character that does not fit, and is_ncname builds on it for names without
 * colons.
 */
#include <array>
#include <cstring>

#include "base/utf8.hpp"
#include "corvel/xml/xml_names.hpp"

namespace corvel {
namespace {

// Bit 0: NameStartChar, bit 1: NameChar, for the ASCII bytes.
constexpr std::array<std::uint8_t, 128> kAsciiName = [] {
  std::array<std::uint8_t, 128> t{};
  // A character that may start a name may also continue it, hence both bits.
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = 3;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = 3;
  t[':'] = 3;
  t['_'] = 3;
  for (int c = '0'; c <= '9'; ++c) t[c] = 2;
  t['-'] = 2;
  t['.'] = 2;
  return t;
}();

struct Range {
  char32_t lo, hi;
};

// Bounds are inclusive. The gaps matter: U+00D7 and U+00F7 fall between ranges, and the surrogates
// D800 to DFFF are left out.
constexpr Range kStartRanges[] = {
    {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2FF},    {0x370, 0x37D},
    {0x37F, 0x1FFF},  {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF},
    {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF},
};
constexpr Range kExtraNameRanges[] = {{0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}};

}  // namespace

bool is_name_start_char(char32_t c) {
  if (c < 0x80) return kAsciiName[c] & 1;
  for (const Range& r : kStartRanges)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

bool is_name_char(char32_t c) {
  if (c < 0x80) return kAsciiName[c] & 2;
  if (is_name_start_char(c)) return true;
  for (const Range& r : kExtraNameRanges)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

std::optional<NameScan> scan_name(std::string_view text, std::size_t start) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (start >= n) return std::nullopt;
  NameScan scan;
  std::size_t i = start;
  if (p[i] < 0x80) {
    if (!(kAsciiName[p[i]] & 1)) return std::nullopt;
    if (p[i] == ':') {
      scan.colon = i;
      scan.colon_count = 1;
    }
    ++i;
  } else {
    std::optional<char32_t> c = base::decode_utf8(text, i);
    if (!c || !is_name_start_char(*c)) return std::nullopt;
  }
  while (i < n) {
    // ASCII name characters first; colons are counted afterwards over the span.
    while (i < n && p[i] < 0x80 && (kAsciiName[p[i]] & 2)) ++i;
    if (i >= n || p[i] < 0x80) break;
    // Decoding moves a copy, so a character that does not fit is left unconsumed.
    std::size_t next = i;
    std::optional<char32_t> c = base::decode_utf8(text, next);
    if (!c || !is_name_char(*c)) break;
    i = next;
  }
  // A leading colon was counted above, so the search starts after it. For a:b:c from 0, colon is 1
  // and colon_count is 2.
  for (std::size_t k = start + (scan.colon_count ? 1 : 0); k < i; ++k) {
    const void* hit = std::memchr(p + k, ':', i - k);
    if (!hit) break;
    k = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
    if (!scan.colon) scan.colon = k;
    ++scan.colon_count;
  }
  scan.end = i;
  return scan;
}

bool is_ncname(std::string_view text) {
  // Empty text yields no scan and so is refused.
  auto scan = scan_name(text, 0);
  return scan && scan->end == text.size() && scan->colon_count == 0;
}

}  // namespace corvel
