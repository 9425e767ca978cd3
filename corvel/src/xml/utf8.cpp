/*
 * Finds where a byte string stops being valid UTF-8 and builds a repaired copy, in which
 * valid_prefix leads lossy from one bad byte to the next.
 */
#include "xml/utf8.hpp"

#include <cstring>

namespace corvel::utf8 {

// Returns a position in s, not a length counted from from.
std::size_t valid_prefix(std::string_view s, std::size_t from) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = from;
  const std::size_t n = s.size();
  while (i < n) {
    // ASCII runs eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      // A set top bit marks a non-ASCII byte, left to decode below.
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    Decoded d = decode(s, i);
    if (d.length == 0) return i;
    i += d.length;
  }
  return n;
}

std::string lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t v = valid_prefix(s, i);
    out.append(s.data() + i, v - i);
    if (v >= s.size()) break;
    out.append("\xEF\xBF\xBD");
    // v is the offending byte itself; stepping over it guarantees progress.
    i = v + 1;
    // A cut-off or broken sequence counts once: skip its continuation bytes.
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

}  // namespace corvel::utf8
