#include "base/text_search.hpp"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/cpu.hpp"

namespace base {
namespace {

struct Count {
  std::string_view text;
  std::string_view piece;
  std::uint64_t count = 0;
  std::size_t from = 0;  // where the next match may begin

  // A match where the first and last bytes stand at `at`, unless it overlaps the one before.
  void candidate(std::size_t at) {
    if (at < from || std::memcmp(text.data() + at, piece.data(), piece.size()) != 0) return;
    ++count;
    from = at + piece.size();
  }
  void candidates(std::size_t at, std::uint64_t mask) {
    for (; mask != 0; mask &= mask - 1)
      candidate(at + static_cast<std::size_t>(std::countr_zero(mask)));
  }
};

// A place is a candidate where the piece's first and last bytes both stand: in a text that
// holds the first byte often (an "x" in Base64) that is rare, where memchr would stop at each.
// Returns where the steps ended; `last` is the last place a match can begin.
#if defined(__x86_64__)
// The places of [at, at + 32) where both bytes stand, as a vector of 0 and 0xFF.
__attribute__((target("avx2"))) inline __m256i both_at(const char* at, std::size_t back,
                                                       __m256i first, __m256i end) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + back));
  return _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, end));
}

__attribute__((target("avx2"))) std::size_t count_by_avx2(Count& c, std::size_t last) {
  const char* const p = c.text.data();
  const std::size_t back = c.piece.size() - 1;
  const __m256i first = _mm256_set1_epi8(c.piece.front());
  const __m256i end = _mm256_set1_epi8(c.piece.back());
  std::size_t i = 0;
  for (; i + 64 <= last + 1; i += 64) {
    const __m256i lo = both_at(p + i, back, first, end);
    const __m256i hi = both_at(p + i + 32, back, first, end);
    const __m256i any = _mm256_or_si256(lo, hi);
    if (_mm256_testz_si256(any, any)) continue;
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(lo));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(hi));
    c.candidates(i, std::uint64_t{high} << 32 | low);
  }
  return i;
}
#endif

std::size_t count_by_sse2(Count& c, std::size_t i, std::size_t last) {
#if defined(__SSE2__)
  const char* const p = c.text.data();
  const std::size_t back = c.piece.size() - 1;
  const __m128i first = _mm_set1_epi8(c.piece.front());
  const __m128i end = _mm_set1_epi8(c.piece.back());
  for (; i + 16 <= last + 1; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + back));
    c.candidates(i, static_cast<unsigned>(_mm_movemask_epi8(
                        _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, end)))));
  }
#endif
  (void)c;
  (void)last;
  return i;
}

const bool kHasAvx2 = cpu_has_avx2();

}  // namespace

std::uint64_t count_pieces(std::string_view text, std::string_view piece) {
  if (piece.empty() || piece.size() > text.size()) return 0;
  Count c{text, piece};
  const std::size_t last = text.size() - piece.size();
  std::size_t i = 0;
#if defined(__x86_64__)
  if (kHasAvx2) i = count_by_avx2(c, last);
#endif
  i = count_by_sse2(c, i, last);
  for (; i <= last; ++i) {
    if (text[i] == piece.front() && text[i + piece.size() - 1] == piece.back()) c.candidate(i);
  }
  return c.count;
}

}  // namespace base
