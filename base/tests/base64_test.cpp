#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using base::Base64Blanks;
using base::Base64Failure;
using Kind = base::Base64Failure::Kind;

// What a reader makes of a whole text: the bytes, or the failure.
struct Outcome {
  std::optional<std::string> bytes;
  std::optional<Base64Failure> failure;
};

// Reads the text in pieces of `capacity` bytes.
Outcome read_all(std::string_view text, Base64Blanks blanks, std::size_t capacity = 1 << 16) {
  base::Base64Reader reader(text, blanks);
  std::string bytes;
  std::string piece(capacity, '\0');
  while (const std::size_t n = reader.read(piece.data(), piece.size())) bytes.append(piece, 0, n);
  EXPECT_TRUE(reader.done());
  if (reader.failure()) return {std::nullopt, reader.failure()};
  EXPECT_EQ(reader.decoded(), bytes.size());
  return {bytes, std::nullopt};
}

// The rules as XML Schema states them, one character at a time over the collapsed text: the
// yardstick for the reader's group tables and blank handling.
Outcome reference(std::string_view raw) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::string text;  // collapsed
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (!blank(raw[i])) {
      text.push_back(raw[i]);
    } else if (!text.empty() && text.back() != ' ') {
      text.push_back(' ');
    }
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  auto failure = [](Kind kind, unsigned char byte, std::size_t at, std::size_t symbols) {
    Base64Failure f;
    f.kind = kind;
    f.byte = byte;
    f.collapsed_offset = at;
    f.symbols = symbols;
    return Outcome{std::nullopt, f};
  };
  std::size_t symbols = 0, pads = 0, last = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    if (text[i] == '=') {
      ++pads;
      continue;
    }
    if (pads > 0 || value(text[i]) < 0) {
      return failure(Kind::invalid_symbol, static_cast<unsigned char>(text[i]), i, symbols);
    }
    ++symbols;
    last = i;
  }
  if (symbols % 4 == 1) return failure(Kind::length, 0, 0, symbols);
  if (pads != (4 - symbols % 4) % 4) return failure(Kind::padding, 0, 0, symbols);
  if (symbols % 4 != 0 && (value(text[last]) & (symbols % 4 == 2 ? 0x0F : 0x03)) != 0) {
    return failure(Kind::last_symbol, static_cast<unsigned char>(text[last]), last, symbols);
  }
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == ' ' || c == '=') continue;
    acc = acc << 6 | static_cast<unsigned>(value(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(acc >> bits & 0xFF));
    }
  }
  return {out, std::nullopt};
}

void expect_same(const Outcome& got, const Outcome& want, const std::string& name) {
  ASSERT_EQ(got.bytes.has_value(), want.bytes.has_value()) << name;
  if (want.bytes) {
    EXPECT_EQ(*got.bytes, *want.bytes) << name;
    return;
  }
  const Base64Failure& g = *got.failure;
  const Base64Failure& w = *want.failure;
  EXPECT_EQ(g.kind, w.kind) << name;
  if (w.kind == Kind::invalid_symbol || w.kind == Kind::last_symbol) {
    EXPECT_EQ(g.byte, w.byte) << name;
    EXPECT_EQ(g.collapsed_offset, w.collapsed_offset) << name;
  }
  if (w.kind == Kind::length) {
    EXPECT_EQ(g.symbols, w.symbols) << name;
  }
}

struct Case {
  const char* name;
  std::string text;
  std::optional<std::string> bytes;  // none: a failure of `kind`
  Kind kind = Kind::invalid_symbol;
  std::size_t collapsed_offset = 0;  // InvalidSymbol, LastSymbol
};

const Case kCases[] = {
    {"empty", "", ""},
    {"blanks_only", " \n\t\r ", ""},
    {"one_group", "QUJD", "ABC"},
    {"two_groups", "QUJDREVG", "ABCDEF"},
    {"one_padding", "QUI=", "AB"},
    {"two_paddings", "QQ==", "A"},
    {"groups_split_by_line_breaks", "QUJD\nREVG\r\n", "ABCDEF"},
    {"group_split_inside", "QU\n  JD RE\tVG", "ABCDEF"},
    {"blank_before_padding", "QQ =\n=", "A"},
    {"indented_lines", "\n    QUJD\n    REVG\n", "ABCDEF"},
    {"standard_alphabet", "+/8=", std::string("\xfb\xff", 2)},
    {"missing_padding", "QQ", std::nullopt, Kind::padding},
    {"one_symbol_over", "QUJDR", std::nullopt, Kind::length},
    {"three_paddings", "Q===", std::nullopt, Kind::length},
    {"only_padding", "====", std::nullopt, Kind::padding},
    {"padding_too_many", "QUI==", std::nullopt, Kind::padding},
    {"symbol_after_padding", "QQ==QQ==", std::nullopt, Kind::invalid_symbol, 4},
    {"padding_bits_set", "QR==", std::nullopt, Kind::last_symbol, 1},
    {"padding_bits_set_one", "QUJ=", std::nullopt, Kind::last_symbol, 2},
    {"bits_set_offset_collapsed", "  QU\n\nJD\n Q R ==", std::nullopt, Kind::last_symbol, 8},
    {"url_alphabet", "-_8=", std::nullopt, Kind::invalid_symbol, 0},
    {"bad_byte_offset_collapsed", "\n  QUJD\n\n  RE*G", std::nullopt, Kind::invalid_symbol, 7},
    {"non_ascii", "QUJD\xC3\xA4", std::nullopt, Kind::invalid_symbol, 4},
    {"no_break_space_is_no_xml_blank", "QUJD\xC2\xA0REVG", std::nullopt, Kind::invalid_symbol, 4},
};

TEST(Base64Reader, DecodesAndRefusesAsXmlSchemaStatesIt) {
  for (const Case& c : kCases) {
    const Outcome got = read_all(c.text, Base64Blanks::xml_space);
    expect_same(got, reference(c.text), c.name);
    if (c.bytes) {
      ASSERT_TRUE(got.bytes) << c.name;
      EXPECT_EQ(*got.bytes, *c.bytes) << c.name;
    } else {
      ASSERT_TRUE(got.failure) << c.name;
      EXPECT_EQ(got.failure->kind, c.kind) << c.name;
      if (c.kind == Kind::invalid_symbol || c.kind == Kind::last_symbol) {
        EXPECT_EQ(got.failure->collapsed_offset, c.collapsed_offset) << c.name;
      }
    }
  }
}

// A long text goes through the group tables; every kind of byte at every offset of its groups,
// and blanks at every offset before it, must read as the yardstick reads them.
TEST(Base64Reader, EveryByteAtEveryOffsetOfAGroup) {
  const std::string plain = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9w";  // 56
  const std::string intruders[] = {"*", "=", "-", "\xC3\xA4", "\x80", "\x01"};
  for (const std::string& bad : intruders) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      for (const char* blank : {"", "\n", " \r\n "}) {
        const std::string text = plain.substr(0, at / 2) + blank +
                                 plain.substr(at / 2, at - at / 2) + bad + plain.substr(at);
        const std::string name = "byte " + std::to_string(static_cast<unsigned char>(bad[0])) +
                                 " at " + std::to_string(at) + " after blank '" + blank + "'";
        expect_same(read_all(text, Base64Blanks::xml_space), reference(text), name);
      }
    }
  }
}

// Runs of symbols go sixteen at a time: the whole alphabet as four such blocks decodes as the
// yardstick decodes it, and every byte value at every offset stops the run where it stops.
TEST(Base64Reader, EveryByteValueAtEveryOffsetOfABlock) {
  const std::string plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  expect_same(read_all(plain, Base64Blanks::xml_space), reference(plain), "alphabet");
  for (unsigned value = 0; value < 256; ++value) {
    for (std::size_t at = 0; at < plain.size(); ++at) {
      std::string text = plain;
      text[at] = static_cast<char>(value);
      const std::string name = "byte " + std::to_string(value) + " at " + std::to_string(at);
      expect_same(read_all(text, Base64Blanks::xml_space), reference(text), name);
    }
  }
}

TEST(Base64Reader, PaddingFormsAtEveryLength) {
  // Every length of the last group, with and without padding, after 0 to 3 whole groups.
  const std::string symbols = "QUJDREVGR0hJSktM";
  for (std::size_t n = 0; n <= symbols.size(); ++n) {
    for (std::size_t pads = 0; pads <= 3; ++pads) {
      const std::string text = symbols.substr(0, n) + std::string(pads, '=');
      expect_same(read_all(text, Base64Blanks::xml_space), reference(text), "'" + text + "'");
    }
  }
}

TEST(Base64Reader, PiecesOfAnySizeGiveTheSameBytes) {
  std::string text;
  for (int line = 0; line < 40; ++line) text += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk\r\n";
  text += "ZQ==";
  const Outcome whole = read_all(text, Base64Blanks::xml_space);
  ASSERT_TRUE(whole.bytes);
  for (std::size_t capacity :
       {3u, 4u, 5u, 7u, 15u, 16u, 17u, 28u, 29u, 31u, 32u, 33u, 40u, 56u, 57u, 64u, 1000u}) {
    const Outcome pieces = read_all(text, Base64Blanks::xml_space, capacity);
    ASSERT_TRUE(pieces.bytes) << capacity;
    EXPECT_EQ(*pieces.bytes, *whole.bytes) << capacity;
  }
}

TEST(Base64Reader, UnicodeWhiteSpaceBetweenSymbols) {
  struct Row {
    const char* name;
    std::string text;
    bool decodes;
  };
  const Row rows[] = {
      {"em_space", "QU JD\xE2\x80\x83REVG", true},
      {"no_break_space", "QUJD\xC2\xA0REVG", true},
      {"next_line", "QUJD\xC2\x85REVG", true},
      {"vertical_tab_and_form_feed", "QUJD\v\fREVG", true},
      {"zero_width_space_is_none", "QUJD\xE2\x80\x8BREVG", false},
      {"ill_formed_utf8", "QUJD\xE2\x80REVG", false},
      {"letter_a_umlaut", "QUJD\xC3\xA4REVG", false},
  };
  for (const Row& r : rows) {
    const Outcome got = read_all(r.text, Base64Blanks::unicode_white_space);
    EXPECT_EQ(got.bytes.has_value(), r.decodes) << r.name;
    if (r.decodes) {
      EXPECT_EQ(*got.bytes, "ABCDEF") << r.name;
    }
  }
}

// Wrapped text: the symbols of a line go block by block up to its end, then its line break at
// once. Lines of every length against each kind of line end, read in pieces of several sizes
// and in both blank sets, and a spoiled byte at places of a line, read as the yardstick reads
// them (the offsets of a failure count the collapsed line ends before it).
TEST(Base64Reader, WrappedLinesOfEveryLength) {
  std::string flat;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  while (flat.size() < 396) flat += alphabet;
  flat.resize(396);
  flat += "QQ==";  // 400 symbols with the padding; 298 bytes
  auto wrap = [&](const std::string& symbols, std::size_t line, std::string_view end) {
    std::string out(end);
    for (std::size_t i = 0; i < symbols.size(); i += line) {
      out.append(symbols, i, line);
      out.append(end);
    }
    return out;
  };
  const std::string_view ends[] = {"\n", "\r\n", " \r\n\t ", " ", "\n\n"};
  for (std::size_t line = 1; line <= 80; ++line) {
    for (std::string_view end : ends) {
      const std::string name =
          "line " + std::to_string(line) + " end of " + std::to_string(end.size());
      const std::string text = wrap(flat, line, end);
      const Outcome want = reference(text);
      ASSERT_TRUE(want.bytes) << name;
      for (std::size_t capacity : {3u, 29u, 1u << 16}) {
        expect_same(read_all(text, Base64Blanks::xml_space, capacity), want,
                    name + " in pieces of " + std::to_string(capacity));
      }
      expect_same(read_all(text, Base64Blanks::unicode_white_space), want, name + " unicode");
      for (std::size_t at : {std::size_t{0}, line - 1, line, 2 * line + 1, flat.size() - 5}) {
        if (at >= flat.size()) continue;
        std::string spoiled = flat;
        spoiled[at] = '*';
        const std::string text2 = wrap(spoiled, line, end);
        expect_same(read_all(text2, Base64Blanks::xml_space), reference(text2),
                    name + " spoiled at " + std::to_string(at));
      }
    }
  }
}

}  // namespace
