#include "base/utf8.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base {
namespace {

struct LeadInfo {
  int length;                // total bytes of the sequence; 0 for a byte that cannot lead
  unsigned char second_min;  // allowed range of the second byte (excludes overlongs,
  unsigned char second_max;  // surrogates and values above U+10FFFF)
};

LeadInfo lead_info(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

namespace detail {

std::optional<char32_t> decode_utf8_sequence(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  LeadInfo info = lead_info(lead);
  if (info.length == 1) {
    ++pos;
    return lead;
  }
  if (info.length == 0) {
    ++pos;
    return std::nullopt;
  }
  static constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t value = lead & kLeadMask[info.length];
  std::size_t i = pos + 1;
  for (int k = 1; k < info.length; ++k, ++i) {
    unsigned char lo = k == 1 ? info.second_min : 0x80;
    unsigned char hi = k == 1 ? info.second_max : 0xBF;
    if (i >= text.size() || byte(i) < lo || byte(i) > hi) {
      pos = i;  // the maximal subpart ends before the offending byte
      return std::nullopt;
    }
    value = value << 6 | (byte(i) & 0x3F);
  }
  pos = i;
  return value;
}

}  // namespace detail

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The end of the run of ASCII bytes that starts at `i`: sixty-four bytes a step while no high
// bit is set (an attachment's Base64 is one long run), then sixteen, then the bytes of a step
// with a high bit one at a time.
std::size_t ascii_run_end(const unsigned char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  while (i + 64 <= n) {
    const auto* q = reinterpret_cast<const __m128i*>(p + i);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                                     _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
    if (_mm_movemask_epi8(any) != 0) break;
    i += 64;
  }
#endif
  while (i + 16 <= n) {
    std::uint64_t a, b;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    if ((a | b) & kHighBits) break;
    i += 16;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

}  // namespace

bool is_ascii(std::string_view text) {
  return ascii_run_end(reinterpret_cast<const unsigned char*>(text.data()), 0, text.size()) ==
         text.size();
}

std::size_t utf8_valid_prefix(std::string_view text, std::size_t from) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = from;
  while (i < n) {
    i = ascii_run_end(p, i, n);
    // Multi-byte sequences one after the other, as long as they last.
    while (i < n && p[i] >= 0x80) {
      const std::size_t start = i;
      if (!detail::decode_utf8_sequence(text, i)) return start;
    }
  }
  return n;
}

bool is_valid_utf8(std::string_view text) { return utf8_valid_prefix(text) == text.size(); }

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementChar;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

std::string with_continuations_replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t valid = utf8_valid_prefix(text, i);
    out.append(text.substr(i, valid - i));
    if (valid >= text.size()) break;
    append_utf8(out, kReplacementChar);
    i = valid + 1;
    while (i < text.size() && is_continuation(static_cast<unsigned char>(text[i]))) ++i;
  }
  return out;
}

}  // namespace

std::string to_valid_utf8(std::string_view text, Utf8Repair repair) {
  if (repair == Utf8Repair::with_continuations) return with_continuations_replaced(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The well-formed run as it is, then one U+FFFD for the maximal subpart that ends it.
    const std::size_t valid = utf8_valid_prefix(text, pos);
    out.append(text.substr(pos, valid - pos));
    if (valid == text.size()) break;
    pos = valid;
    (void)detail::decode_utf8_sequence(text, pos);
    append_utf8(out, kReplacementChar);
  }
  return out;
}

std::size_t utf8_boundary_at_or_after(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  return std::min(pos, text.size());
}

std::size_t utf8_length(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < n) {
    const std::size_t ascii = ascii_run_end(p, pos, n);
    count += ascii - pos;
    pos = ascii;
    if (pos < n) {
      (void)detail::decode_utf8_sequence(text, pos);
      ++count;
    }
  }
  return count;
}

}  // namespace base
