#include "base/white_space.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// True when a byte of the word is below 0x21 (a control or a space): the four XML white-space
// bytes are, and in text other bytes below 0x21 hardly occur. Exact for every byte value.
bool has_byte_below_0x21(std::uint64_t word) {
  return ((word - kOnes * 0x21) & ~word & kHighBits) != 0;
}

template <class Wanted>
std::size_t find_byte(std::string_view text, std::size_t from, Wanted&& wanted) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
  while (i < n) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (has_byte_below_0x21(word)) break;
    }
    const std::size_t end = i + 8 <= n ? i + 8 : n;
    for (; i < end; ++i) {
      if (wanted(p[i])) return i;
    }
  }
  return n;
}

}  // namespace

namespace {

constexpr std::string_view kXmlSpace = " \t\n\r";

}  // namespace

std::string_view trim_xml_space(std::string_view text) {
  const std::size_t start = text.find_first_not_of(kXmlSpace);
  if (start == std::string_view::npos) return text.substr(text.size());
  return text.substr(start, text.find_last_not_of(kXmlSpace) - start + 1);
}

// Most texts asked about are a line end and an indent: a loop over their bytes, where
// find_first_not_of looks each byte up in the set of four with a call of its own.
bool is_all_xml_space(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return is_xml_space(c); });
}

std::vector<std::string_view> split_xml_space(std::string_view text) {
  std::vector<std::string_view> runs;
  std::size_t start = text.find_first_not_of(kXmlSpace);
  while (start != std::string_view::npos) {
    const std::size_t end = text.find_first_of(kXmlSpace, start);
    runs.push_back(text.substr(start, end - start));
    start = end == std::string_view::npos ? end : text.find_first_not_of(kXmlSpace, end);
  }
  return runs;
}

std::size_t find_xml_space(std::string_view text, std::size_t from) {
  return find_byte(text, from, [](char c) { return is_xml_space(c); });
}

std::size_t find_xml_space_but_blank(std::string_view text, std::size_t from) {
  return find_byte(text, from, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
}

bool is_collapsed_xml_space(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n > 0 && (p[0] == ' ' || p[n - 1] == ' ')) return false;
  bool after_blank = false;
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (!has_byte_below_0x21(word)) {
        after_blank = false;
        i += 8;
        continue;
      }
    }
    for (const std::size_t end = i + 8 <= n ? i + 8 : n; i < end; ++i) {
      if (p[i] == ' ') {
        if (after_blank) return false;
        after_blank = true;
      } else {
        if (p[i] == '\t' || p[i] == '\n' || p[i] == '\r') return false;
        after_blank = false;
      }
    }
  }
  return true;
}

void append_collapsed_xml_space(std::string& out, std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  bool wrote = false;
  bool in_run = false;  // of bytes that are no white space, from `start`
  std::size_t start = 0;
  auto append_run = [&](std::size_t end) {
    if (wrote) out.push_back(' ');
    out.append(p + start, end - start);
    wrote = true;
  };
  std::size_t i = 0;
  while (i < n) {
    if (in_run && i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (!has_byte_below_0x21(word)) {
        i += 8;
        continue;
      }
    }
    for (const std::size_t end = i + 8 <= n ? i + 8 : n; i < end; ++i) {
      if (is_xml_space(p[i])) {
        if (in_run) append_run(i);
        in_run = false;
      } else if (!in_run) {
        start = i;
        in_run = true;
      }
    }
  }
  if (in_run) append_run(n);
}

}  // namespace base
