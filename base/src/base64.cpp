#include "base/base64.hpp"

#include <algorithm>
#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/cpu.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace base {
namespace {

// What each byte is to the reader: a symbol's value (0-63) or one of these.
constexpr std::uint8_t kPad = 64;
constexpr std::uint8_t kBlank = 65;
constexpr std::uint8_t kOther = 66;
constexpr std::uint8_t kNonAscii = 67;

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> byte_classes(Base64Blanks blanks) {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t c = 0; c < 256; ++c) t[c] = c < 0x80 ? kOther : kNonAscii;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  t['='] = kPad;
  t[' '] = t['\t'] = t['\n'] = t['\r'] = kBlank;
  if (blanks == Base64Blanks::unicode_white_space) t[0x0B] = t[0x0C] = kBlank;
  return t;
}

constexpr auto kXmlClasses = byte_classes(Base64Blanks::xml_space);
constexpr auto kUnicodeClasses = byte_classes(Base64Blanks::unicode_white_space);

// A group of four symbols in one look-up each: every table holds a symbol's six bits at their
// place in the group's 24, and bit 24 for every byte that is no symbol.
constexpr std::uint32_t kNoSymbol = 1u << 24;

constexpr std::array<std::uint32_t, 256> group_table(unsigned shift) {
  std::array<std::uint32_t, 256> t{};
  for (std::size_t c = 0; c < 256; ++c) {
    const std::uint8_t v = kXmlClasses[c];
    t[c] = v < 64 ? std::uint32_t{v} << shift : kNoSymbol;
  }
  return t;
}

constexpr auto kGroup0 = group_table(18);
constexpr auto kGroup1 = group_table(12);
constexpr auto kGroup2 = group_table(6);
constexpr auto kGroup3 = group_table(0);

#if defined(__x86_64__)

// Sixteen symbols at a time where the processor shuffles bytes (SSSE3): the classification by
// the two nibbles and the six-bit sums of Muła and Lemire's decoder. Decodes whole blocks while
// every byte is a symbol, and of the block that holds anything else the groups of four before
// it (each group's three bytes come from its own four symbols); returns the symbols decoded,
// a multiple of four. What follows is left to the group tables, which find it and say where it
// stands. Writes 16 bytes for each block's 12: `out` has room for 4 more after the last.
__attribute__((target("ssse3"))) std::size_t decode_blocks(const unsigned char* in,
                                                           std::size_t blocks, char* out) {
  // A byte is a symbol when the entries of its low and high nibble share no bit.
  const __m128i lut_lo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i lut_hi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What a symbol's high nibble adds to make its value ("/" has a row of its own).
  const __m128i lut_roll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i mask_2f = _mm_set1_epi8(0x2F);
  const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  std::size_t done = 0;
  for (; done < blocks; ++done) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * done));
    const __m128i hi_nibbles = _mm_and_si128(_mm_srli_epi32(text, 4), mask_2f);
    const __m128i lo_nibbles = _mm_and_si128(text, mask_2f);
    const __m128i hi = _mm_shuffle_epi8(lut_hi, hi_nibbles);
    const __m128i lo = _mm_shuffle_epi8(lut_lo, lo_nibbles);
    const int others =
        _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_and_si128(lo, hi), _mm_setzero_si128()));
    const __m128i slash = _mm_cmpeq_epi8(text, mask_2f);
    const __m128i roll = _mm_shuffle_epi8(lut_roll, _mm_add_epi8(slash, hi_nibbles));
    const __m128i values = _mm_add_epi8(text, roll);
    // Two symbols to twelve bits, two of those to 24, then the three bytes of each in order.
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * done), _mm_shuffle_epi8(groups, pack));
    if (others != 0) return 16 * done + (static_cast<unsigned>(__builtin_ctz(others)) & ~3u);
  }
  return 16 * done;
}

// The same for two blocks at a time where the processor has AVX2: each lane of 128 bits does
// what decode_blocks does with one block, then the lanes' 12 bytes are joined. Returns the
// symbols decoded: of a pair that holds anything but symbols, the groups before it (wrapped
// text ends a line in every few pairs). Writes 32 bytes for each pair's 24: `out` has room for
// 8 more after the last.
__attribute__((target("avx2"))) std::size_t decode_block_pairs(const unsigned char* in,
                                                               std::size_t pairs, char* out) {
  const __m256i lut_lo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2F);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                        1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  for (std::size_t done = 0; done < pairs; ++done) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * done));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask_2f);
    const __m256i lo_nibbles = _mm256_and_si256(text, mask_2f);
    const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
    const __m256i slash = _mm256_cmpeq_epi8(text, mask_2f);
    const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(slash, hi_nibbles));
    const __m256i values = _mm256_add_epi8(text, roll);
    const __m256i pairs16 = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs16, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, pack), join);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24 * done), bytes);
    if (!_mm256_testz_si256(lo, hi)) {
      const auto others = static_cast<std::uint32_t>(_mm256_movemask_epi8(
          _mm256_cmpgt_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256())));
      return 32 * done + (static_cast<unsigned>(__builtin_ctz(others)) & ~3u);
    }
  }
  return 32 * pairs;
}

const bool kShufflesBytes = cpu_has_ssse3();
const bool kHasAvx2 = cpu_has_avx2();

// Decodes the groups at the start of `in[0, size)` that are symbols only, block by block, for
// `room` bytes of output, and returns the symbols decoded (a multiple of four).
std::size_t decode_runs(const unsigned char* in, std::size_t size, char* out, std::size_t room) {
  if (!kShufflesBytes || room < 16) return 0;
  const std::size_t blocks = std::min(size / 16, (room - 4) / 12);
  std::size_t done = 0;
  if (kHasAvx2 && room >= 32) {
    const std::size_t pairs = std::min(size / 32, (room - 8) / 24);
    done = decode_block_pairs(in, pairs, out);
    if (done < 32 * pairs) return done;
  }
  // The block after the pairs, or all of them without AVX2.
  return done + decode_blocks(in + done, blocks - done / 16, out + done / 4 * 3);
}

#else

std::size_t decode_runs(const unsigned char*, std::size_t, char*, std::size_t) { return 0; }

#endif

}  // namespace

std::size_t Base64Reader::read(char* out, std::size_t capacity) {
  std::size_t written = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t n = text_.size();
  while (!done_ && capacity - written >= 3) {
    if (in_group_ == 0 && pads_ == 0) {
      // Whole blocks and groups at once while there are symbols only.
      const std::size_t start = pos_;
      char* o = out + written;
      const std::size_t run = decode_runs(p + pos_, n - pos_, o, capacity - written);
      pos_ += run;
      o += run / 4 * 3;
      std::size_t groups =
          std::min((n - pos_) / 4, (capacity - static_cast<std::size_t>(o - out)) / 3);
      for (; groups > 0; --groups) {
        const unsigned char* s = p + pos_;
        const std::uint32_t g = kGroup0[s[0]] | kGroup1[s[1]] | kGroup2[s[2]] | kGroup3[s[3]];
        if (g & kNoSymbol) break;
        o[0] = static_cast<char>(g >> 16);
        o[1] = static_cast<char>(g >> 8);
        o[2] = static_cast<char>(g);
        o += 3;
        pos_ += 4;
      }
      if (pos_ != start) {
        symbols_ += pos_ - start;
        written = static_cast<std::size_t>(o - out);
        after_blank_ = false;
      }
      // The line break and indentation after a run, passed here at once: wrapped text has one
      // in every few blocks, and each byte through step() would cost a pass of its own.
      while (pos_ < n && kXmlClasses[p[pos_]] == kBlank) {
        if (!after_blank_ && pos_ > blank_bytes_) ++blank_runs_;
        after_blank_ = true;
        ++blank_bytes_;
        ++pos_;
      }
      if (pos_ != start) continue;
    }
    if (!step(out, written)) break;
  }
  decoded_ += written;
  return done_ && failure_ ? 0 : written;
}

// One byte (or one blank of several bytes) outside the whole groups; false when the text has
// ended or failed.
bool Base64Reader::step(char* out, std::size_t& written) {
  if (pos_ == text_.size()) {
    finish(out, written);
    return false;
  }
  const auto& classes = blanks_ == Base64Blanks::xml_space ? kXmlClasses : kUnicodeClasses;
  const auto c = static_cast<unsigned char>(text_[pos_]);
  std::uint8_t v = classes[c];
  std::size_t length = 1;
  if (v == kNonAscii && blanks_ == Base64Blanks::unicode_white_space) {
    std::size_t next = pos_;
    const std::optional<char32_t> decoded = decode_utf8(text_, next);
    if (decoded && is_white_space(*decoded)) {
      v = kBlank;
      length = next - pos_;
    }
  }
  if (v == kBlank) {
    if (!after_blank_ && pos_ > blank_bytes_) ++blank_runs_;
    after_blank_ = true;
    blank_bytes_ += length;
    pos_ += length;
    return true;
  }
  after_blank_ = false;
  if (v == kPad) {
    ++pads_;
    ++pos_;
    return true;
  }
  if (v >= 64 || pads_ > 0) {
    fail(Base64Failure::Kind::invalid_symbol, pos_);
    return false;
  }
  group_ = group_ << 6 | v;
  last_offset_ = pos_;
  last_collapsed_offset_ = pos_ - blank_bytes_ + blank_runs_;
  ++symbols_;
  ++pos_;
  if (++in_group_ == 4) {
    out[written++] = static_cast<char>(group_ >> 16);
    out[written++] = static_cast<char>(group_ >> 8);
    out[written++] = static_cast<char>(group_);
    group_ = 0;
    in_group_ = 0;
  }
  return true;
}

void Base64Reader::finish(char* out, std::size_t& written) {
  done_ = true;
  if (in_group_ == 1) return fail(Base64Failure::Kind::length, pos_);
  if (pads_ != (4 - in_group_) % 4) return fail(Base64Failure::Kind::padding, pos_);
  if (in_group_ == 0) return;
  // The bits of the last symbol past the data must be zero: four of them after two symbols,
  // two after three.
  const std::uint32_t unused = in_group_ == 2 ? 0x0F : 0x03;
  if ((group_ & unused) != 0) return fail(Base64Failure::Kind::last_symbol, last_offset_);
  const std::uint32_t bits = group_ << (6 * (4 - in_group_));
  out[written++] = static_cast<char>(bits >> 16);
  if (in_group_ == 3) out[written++] = static_cast<char>(bits >> 8);
}

void Base64Reader::fail(Base64Failure::Kind kind, std::size_t at) {
  done_ = true;
  Base64Failure f;
  f.kind = kind;
  f.symbols = symbols_;
  if (kind == Base64Failure::Kind::invalid_symbol) {
    f.byte = static_cast<unsigned char>(text_[at]);
    f.offset = at;
    f.collapsed_offset = at - blank_bytes_ + blank_runs_;
  } else if (kind == Base64Failure::Kind::last_symbol) {
    f.byte = static_cast<unsigned char>(text_[at]);
    f.offset = at;
    f.collapsed_offset = last_collapsed_offset_;
  }
  failure_ = f;
}

}  // namespace base
