#include "base/base64.hpp"

#include <array>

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
  if (blanks == Base64Blanks::UnicodeWhiteSpace) t[0x0B] = t[0x0C] = kBlank;
  return t;
}

constexpr auto kXmlClasses = byte_classes(Base64Blanks::XmlSpace);
constexpr auto kUnicodeClasses = byte_classes(Base64Blanks::UnicodeWhiteSpace);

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

}  // namespace

std::size_t Base64Reader::read(char* out, std::size_t capacity) {
  std::size_t written = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t n = text_.size();
  while (!done_ && capacity - written >= 3) {
    if (in_group_ == 0 && pads_ == 0) {
      // Whole groups at once while there are symbols only.
      std::size_t groups = std::min((n - pos_) / 4, (capacity - written) / 3);
      const std::size_t start = pos_;
      char* o = out + written;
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
        continue;
      }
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
  const auto& classes = blanks_ == Base64Blanks::XmlSpace ? kXmlClasses : kUnicodeClasses;
  const auto c = static_cast<unsigned char>(text_[pos_]);
  std::uint8_t v = classes[c];
  std::size_t length = 1;
  if (v == kNonAscii && blanks_ == Base64Blanks::UnicodeWhiteSpace) {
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
    fail(Base64Failure::Kind::InvalidSymbol, pos_);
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
  if (in_group_ == 1) return fail(Base64Failure::Kind::Length, pos_);
  if (pads_ != (4 - in_group_) % 4) return fail(Base64Failure::Kind::Padding, pos_);
  if (in_group_ == 0) return;
  // The bits of the last symbol past the data must be zero: four of them after two symbols,
  // two after three.
  const std::uint32_t unused = in_group_ == 2 ? 0x0F : 0x03;
  if ((group_ & unused) != 0) return fail(Base64Failure::Kind::LastSymbol, last_offset_);
  const std::uint32_t bits = group_ << (6 * (4 - in_group_));
  out[written++] = static_cast<char>(bits >> 16);
  if (in_group_ == 3) out[written++] = static_cast<char>(bits >> 8);
}

void Base64Reader::fail(Base64Failure::Kind kind, std::size_t at) {
  done_ = true;
  Base64Failure f;
  f.kind = kind;
  f.symbols = symbols_;
  if (kind == Base64Failure::Kind::InvalidSymbol) {
    f.byte = static_cast<unsigned char>(text_[at]);
    f.offset = at;
    f.collapsed_offset = at - blank_bytes_ + blank_runs_;
  } else if (kind == Base64Failure::Kind::LastSymbol) {
    f.byte = static_cast<unsigned char>(text_[at]);
    f.offset = at;
    f.collapsed_offset = last_collapsed_offset_;
  }
  failure_ = f;
}

}  // namespace base
