// Block scans over content: 16 bytes at a time, single bytes only where a block holds a byte of
// interest (a control byte, 0xEF, and a caller-chosen ASCII byte such as ']' or '-').
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvel::detail {

// Calls visit(i) for each position i >= from whose byte is below 0x20, 0xEF, extra (or extra2),
// in order, until visit returns true; returns that position or s.size().
template <class Visit>
inline std::size_t scan_interesting(std::string_view s, std::size_t from, char extra, char extra2,
                                    Visit&& visit) {
  const char* p = s.data();
  const std::size_t n = s.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i k1f = _mm_set1_epi8(0x1F);
  const __m128i kef = _mm_set1_epi8(static_cast<char>(0xEF));
  const __m128i ke1 = _mm_set1_epi8(extra);
  const __m128i ke2 = _mm_set1_epi8(extra2);
  while (i + 16 <= n) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i ctl = _mm_cmpeq_epi8(_mm_max_epu8(x, k1f), k1f);
    __m128i hit = _mm_or_si128(_mm_or_si128(ctl, _mm_cmpeq_epi8(x, kef)),
                               _mm_or_si128(_mm_cmpeq_epi8(x, ke1), _mm_cmpeq_epi8(x, ke2)));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit));
    while (m != 0) {
      std::size_t j = i + static_cast<std::size_t>(__builtin_ctz(m));
      if (visit(j)) return j;
      m &= m - 1;
    }
    i += 16;
  }
#endif
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == 0xEF || p[i] == extra || p[i] == extra2) {
      if (visit(i)) return i;
    }
  }
  return n;
}

// True when the bytes at i are U+FFFE or U+FFFF (EF BF BE / EF BF BF).
inline bool is_fffe_ffff(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xEF &&
         static_cast<unsigned char>(s[i + 1]) == 0xBF &&
         (static_cast<unsigned char>(s[i + 2]) == 0xBE ||
          static_cast<unsigned char>(s[i + 2]) == 0xBF);
}

inline bool is_refused_control(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// XML 1.1: DEL and the C1 controls other than NEL (as C2 80-84, C2 86-9F) at i.
inline bool is_refused_11(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == 0x7F) return true;
  if (c == 0xC2 && i + 1 < s.size()) {
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    return d >= 0x80 && d <= 0x9F && d != 0x85;
  }
  return false;
}

}  // namespace corvel::detail
