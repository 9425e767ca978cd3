/*
 * Checks the byte and text primitives: SHA-256 digests, hex, UTF-8 validation, decoding and
 * repair, and the Unicode case mappings and character properties. The UTF-8 tests work by
 * agreement: validity, repaired text, length and iteration are asked about the same input and must
 * tell one story. Two repairs are covered, the default one and one that takes continuation bytes
 * along with the bad sequence before them, and they give different numbers of replacement
 * characters. Sweeps over offsets then move sequences across the block steps, where a fast path
 * for ASCII hands over to the decoder.
 */
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "base/hex.hpp"
#include "base/sha256.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(base::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(base::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The length is given because a string made from the bare literal would stop at the NUL and
  // equal "a". The digest has to cover the bytes after a NUL as well.
  std::string with_nul("a\0b", 3);
  EXPECT_NE(base::sha256_hex(with_nul), base::sha256_hex("a"));
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string bytes;
  // 31 is odd, so the products run through all 256 byte values before they repeat, and
  // neighbouring 64-byte blocks differ. A block lost, doubled or swapped with its neighbour would
  // change the digest.
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 31 % 256));
  // SHA-256 works on blocks of 64 bytes. 63 and 65 make the pieces drift against the block limits,
  // 64 meets them exactly, 1 fills a block byte by byte, 1000 spans several blocks and 3000 is the
  // whole text in one call.
  for (std::size_t piece : {1u, 63u, 64u, 65u, 1000u, 3000u}) {
    base::Sha256 digest;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      // substr shortens the last piece to what is left: with 64, the 47th piece starts at 2944 and
      // has 56 bytes.
      digest.update(std::string_view(bytes).substr(at, piece));
    }
    EXPECT_EQ(digest.hex(), base::sha256_hex(bytes)) << piece;
  }
  // A digest that was never updated is the digest of the empty text.
  EXPECT_EQ(base::Sha256().hex(), base::sha256_hex(""));
}

TEST(Hex, RoundTripAndRejects) {
  std::string all;
  // With each byte value present once, the round trip covers both digits of all 256 pairs.
  // Encoding gives lower case, while decoding takes either case.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string text = base::hex_encode(all);
  EXPECT_EQ(text.substr(0, 6), "000102");
  EXPECT_EQ(text.substr(text.size() - 4), "feff");
  EXPECT_EQ(base::hex_decode(text), all);
  EXPECT_EQ(base::hex_decode("0aFf"), std::string("\x0a\xff", 2));
  // Decoding refuses the whole input for an odd number of digits, a character that is no hex
  // digit, or a blank; it skips nothing.
  EXPECT_FALSE(base::hex_decode("abc"));
  EXPECT_FALSE(base::hex_decode("0g"));
  EXPECT_FALSE(base::hex_decode(" 0"));
}

// An ill-formed subpart is the longest start of a sequence that could still have become valid. E2
// 82 is such a start and gives one U+FFFD, while in ED A0 80 the A0 may not follow ED, so each of
// the three bytes gives its own.
struct Utf8Case {
  const char* name;
  std::string input;
  bool valid;
  std::string lenient;  // with U+FFFD for each maximal ill-formed subpart
  std::size_t length;   // code points, ill-formed subparts counted once each
};

// Must stay above the tables that use it: objects in one file are initialised in the order of
// their definitions, and the tables append this string while they are built.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Where a letter from a to f follows a hex escape the literal is split, since the escape would
// otherwise take that letter as a further digit. Lengths count code points: 15 letters, one
// two-byte character and 16 letters make 32, although the text has 33 bytes.
const Utf8Case kUtf8Cases[] = {
    {"empty", "", true, "", 0},
    {"ascii", "abc", true, "abc", 3},
    {"two_byte", "\xC3\xA4", true, "\xC3\xA4", 1},
    {"three_byte", "\xE2\x82\xAC", true, "\xE2\x82\xAC", 1},
    {"four_byte", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", 1},
    {"max_scalar", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", 1},
    {"lone_continuation", "a\x80z", false, "a" + R + "z", 3},
    {"overlong_nul", "\xC0\x80", false, R + R, 2},
    {"overlong_three", "\xE0\x80\xAF", false, R + R + R, 3},
    {"surrogate", "\xED\xA0\x80", false, R + R + R, 3},
    {"above_max", "\xF4\x90\x80\x80", false, R + R + R + R, 4},
    {"f5_lead", "\xF5", false, R, 1},
    {"truncated_three", "\xE2\x82", false, R, 1},
    {"truncated_then_ascii", "\xE2\x82x", false, R + "x", 2},
    {"truncated_four_at_end", "ab\xF0\x9F\x98", false, "ab" + R, 3},
    {"latin1_byte",
     "Stra\xDF"
     "e",
     false, "Stra" + R + "e", 6},
    {"nul_is_valid", std::string("a\0b", 3), true, std::string("a\0b", 3), 3},
    // Sixteen ASCII bytes are looked at in one step: sequences that straddle such a step.
    {"sequence_across_a_step", std::string(15, 'a') + "\xC3\xA4" + std::string(16, 'b'), true,
     std::string(15, 'a') + "\xC3\xA4" + std::string(16, 'b'), 32},
    {"four_byte_at_step_end", std::string(13, 'a') + "\xF0\x9F\x98\x80z", true,
     std::string(13, 'a') + "\xF0\x9F\x98\x80z", 15},
    {"sequences_back_to_back", "\xC3\xA4\xE2\x82\xAC\xC3\xB6", true, "\xC3\xA4\xE2\x82\xAC\xC3\xB6",
     3},
    {"bad_byte_after_a_step", std::string(17, 'a') + "\x80", false, std::string(17, 'a') + R, 18},
    {"truncated_at_end_of_long_text", std::string(40, 'a') + "\xF0\x9F\x98", false,
     std::string(40, 'a') + R, 41},
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, ValidityLenientAndLength) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(base::is_valid_utf8(c.input), c.valid);
  EXPECT_EQ(base::to_valid_utf8(c.input), c.lenient);
  // Repaired text must itself be valid, whatever went in.
  EXPECT_TRUE(base::is_valid_utf8(base::to_valid_utf8(c.input)));
  EXPECT_EQ(base::utf8_length(c.input), c.length);
  std::size_t n = 0;
  // Iterating must yield as many code points as utf8_length counts, with one for each ill-formed
  // subpart, so that positions from one can be used with the other.
  for (char32_t cp : base::code_points(c.input)) {
    (void)cp;
    ++n;
  }
  EXPECT_EQ(n, c.length);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8, testing::ValuesIn(kUtf8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first ill-formed offset and the repair that keeps continuation bytes with their
// sequence, as the XML reader uses them for its offsets and quotes.
struct Utf8RepairCase {
  const char* name;
  std::string input;
  // Bytes before this offset are not judged: in "\xFFabc" from 1 the search passes the bad byte
  // and ends at 4. The repair takes no offset and still replaces that byte.
  std::size_t from;
  // Equals the size of the input when nothing ill-formed follows, so no separate "none" value
  // exists.
  std::size_t first_ill_formed;  // utf8_valid_prefix(input, from)
  std::string repaired;          // Utf8Repair::with_continuations
};

// Here C0 80 gives one U+FFFD where the default repair gives two, because the continuation byte is
// taken along. Only continuation bytes are: in E2 82 E2 82 AC the second E2 starts a new sequence,
// so the result is one U+FFFD and then the euro sign.
const Utf8RepairCase kUtf8RepairCases[] = {
    {"valid", "a\xC3\xA4", 0, 3, "a\xC3\xA4"},
    {"ascii_run_then_bad", "0123456789\xFF", 0, 10, "0123456789" + R},
    {"bad_inside_ascii_word",
     "abc\x80"
     "defghijk",
     0, 3, "abc" + R + "defghijk"},
    {"from_after_bad",
     "\xFF"
     "abc",
     1, 4, R + "abc"},
    {"from_at_end", "ab", 2, 2, "ab"},
    {"overlong_nul_is_one", "\xC0\x80z", 0, 0, R + "z"},
    {"surrogate_is_one", "\xED\xA0\x80", 0, 0, R},
    {"above_max_is_one", "\xF4\x90\x80\x80", 0, 0, R},
    {"continuation_run_is_one", "a\x80\x80\x80z", 0, 1, "a" + R + "z"},
    {"truncated_then_valid", "\xE2\x82\xE2\x82\xAC", 0, 0, R + "\xE2\x82\xAC"},
    {"truncated_at_end", "ab\xF0\x9F\x98", 0, 2, "ab" + R},
};

void PrintTo(const Utf8RepairCase& c, std::ostream* os) { *os << c.name; }

class Utf8ReaderRepair : public testing::TestWithParam<Utf8RepairCase> {};

TEST_P(Utf8ReaderRepair, FirstIllFormedOffsetAndRepairWithContinuations) {
  const Utf8RepairCase& c = GetParam();
  EXPECT_EQ(base::utf8_valid_prefix(c.input, c.from), c.first_ill_formed);
  EXPECT_EQ(base::to_valid_utf8(c.input, base::Utf8Repair::with_continuations), c.repaired);
  // Guards the table itself: an expected text that is not valid UTF-8 would be a mistake in the
  // row.
  EXPECT_TRUE(base::is_valid_utf8(c.repaired));
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8ReaderRepair, testing::ValuesIn(kUtf8RepairCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every offset within and across the steps over ASCII (sixteen and sixty-four bytes).
TEST(Utf8, SequencesAtEveryOffsetOfTheAsciiSteps) {
  struct Piece {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Piece pieces[] = {
      {"two_byte", "\xC3\xA4", true},          {"three_byte", "\xE2\x82\xAC", true},
      {"four_byte", "\xF0\x9F\x98\x80", true}, {"continuation", "\x80", false},
      {"truncated", "\xE2\x82", false},        {"overlong", "\xC0\xAF", false}};
  for (const Piece& piece : pieces) {
    for (std::size_t at = 0; at <= 200; ++at) {
      // The tail length decides what follows the piece: nothing, a single byte, more than one
      // 16-byte step, or more than one 64-byte step. The tail is ASCII, so it can't complete a
      // truncated sequence.
      for (std::size_t after : {0u, 1u, 20u, 70u}) {
        const std::string text = std::string(at, 'a') + piece.bytes + std::string(after, 'b');
        const std::string name =
            std::string(piece.name) + " at " + std::to_string(at) + " + " + std::to_string(after);
        EXPECT_EQ(base::is_valid_utf8(text), piece.valid) << name;
        // The bytes before the piece are plain ASCII, so the first ill-formed offset is exactly
        // where the piece starts.
        EXPECT_EQ(base::utf8_valid_prefix(text), piece.valid ? text.size() : at) << name;
        std::size_t counted = 0;
        // decode_utf8 moves pos on itself, past ill-formed bytes too; the loop ends only because
        // each call advances. The count sits in the loop header and serves as reference for
        // utf8_length.
        for (std::size_t pos = 0; pos < text.size(); ++counted) (void)base::decode_utf8(text, pos);
        EXPECT_EQ(base::utf8_length(text), counted) << name;
        if (piece.valid) {
          EXPECT_EQ(base::to_valid_utf8(text), text) << name;
        }
      }
    }
  }
}

TEST(Utf8, CodePointsAndOffsets) {
  std::string text = "a\xC3\xA4\xF0\x9F\x98\x80\xFF";
  std::vector<char32_t> got;
  std::vector<std::size_t> offsets;
  auto range = base::code_points(text);
  for (auto it = range.begin(); it != range.end(); ++it) {
    got.push_back(*it);
    // The offset is read before the iterator moves on, so it is where the current code point
    // starts. With 1, 2 and 4 bytes for the first three, the starts are 0, 1, 3 and 7.
    offsets.push_back(it.offset());
  }
  EXPECT_EQ(got, (std::vector<char32_t>{U'a', 0xE4, 0x1F600, 0xFFFD}));
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 3, 7}));
}

TEST(Utf8, AppendEncodesAndReplacesNonScalars) {
  std::string out;
  // The first four are scalar values at the upper end of their encoded lengths or, for 0x41, plain
  // ASCII. U+FFFF is a noncharacter but still a scalar value, so it is encoded as it is. A
  // surrogate and a value above 0x10FFFF have no UTF-8 form and become U+FFFD.
  for (char32_t c : {char32_t{0x41}, char32_t{0x7FF}, char32_t{0xFFFF}, char32_t{0x10FFFF},
                     char32_t{0xD800}, char32_t{0x110000}}) {
    base::append_utf8(out, c);
  }
  EXPECT_EQ(out, "A\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF" + R + R);
}

TEST(Unicode, CaseMappingIsFullAndUntailored) {
  // Mapping works on whole strings, not one character at a time: the result can be longer than the
  // input, and a capital sigma lowers to its final form only at the end of a word. "I" lowers to a
  // dotted "i" whatever the locale, as Turkish rules are not applied.
  struct {
    const char* in;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"Rechnung.PDF", "rechnung.pdf", "RECHNUNG.PDF"},
      {"\xC3\x84RGER", "\xC3\xA4rger", "\xC3\x84RGER"},  // Ä
      {"stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e",
       "STRASSE"},                                                   // ß upper-cases to SS
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\xA3"},  // final sigma
      {"I\xC4\xB0", "ii\xCC\x87", "I\xC4\xB0"},                      // İ lowers to i + U+0307
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(base::to_upper(c.in), c.upper) << c.in;
  }
  // Ill-formed input does not make the mapping fail; the bad byte comes out as U+FFFD.
  EXPECT_EQ(base::to_lower("A\xFF"), "a" + R);
}

// is_white_space answers ASCII without ICU; ICU must agree on every one of them.
TEST(Unicode, AsciiWhiteSpaceAsIcuHasIt) {
  for (UChar32 c = 0; c < 0x80; ++c) {
    EXPECT_EQ(base::is_white_space(static_cast<char32_t>(c)), u_isUWhiteSpace(c) != 0) << c;
  }
}

TEST(Unicode, Properties) {
  EXPECT_TRUE(base::is_white_space(U' '));
  EXPECT_TRUE(base::is_white_space(0x00A0));
  EXPECT_TRUE(base::is_white_space(0x2028));
  EXPECT_TRUE(base::is_white_space(0x3000));
  EXPECT_FALSE(base::is_white_space(0x200B));  // zero width space is a format character
  EXPECT_FALSE(base::is_white_space(U'x'));
  EXPECT_TRUE(base::is_alphabetic(U'e'));
  EXPECT_TRUE(base::is_alphabetic(0x00E4));
  EXPECT_TRUE(base::is_alphabetic(0x2160));  // Roman numeral one: Nl, yet Alphabetic
  EXPECT_FALSE(base::is_alphabetic(U'5'));
  // Values beyond the last code point get an answer too: no property holds for them, and their
  // category below is Cn.
  EXPECT_FALSE(base::is_alphabetic(0x110000));

  using G = base::GeneralCategory;
  // One character for each of the 30 general categories, so a wrong entry in the mapping from
  // ICU's values shows up by name. The last row lies outside Unicode and counts as unassigned,
  // like 0x0378, while the lone surrogate 0xD800 keeps its own category.
  struct {
    char32_t c;
    G category;
  } cats[] = {{U'A', G::Lu},    {U'a', G::Ll},   {0x01C5, G::Lt}, {0x02B0, G::Lm}, {0x05D0, G::Lo},
              {0x0301, G::Mn},  {0x0903, G::Mc}, {0x20DD, G::Me}, {0x0663, G::Nd}, {0x2160, G::Nl},
              {0x00BD, G::No},  {U'_', G::Pc},   {U'-', G::Pd},   {U'(', G::Ps},   {U')', G::Pe},
              {0x00AB, G::Pi},  {0x00BB, G::Pf}, {U'!', G::Po},   {U'+', G::Sm},   {U'$', G::Sc},
              {U'^', G::Sk},    {0x00A9, G::So}, {U' ', G::Zs},   {0x2028, G::Zl}, {0x2029, G::Zp},
              {0x0007, G::Cc},  {0x200B, G::Cf}, {0xD800, G::Cs}, {0xE000, G::Co}, {0x0378, G::Cn},
              {0x110000, G::Cn}};
  for (const auto& c : cats) {
    // The cast makes the stream print a number, in hex as code points are written; C++20 streams
    // refuse a char32_t.
    EXPECT_EQ(base::general_category(c.c), c.category)
        << std::hex << static_cast<std::uint32_t>(c.c);
  }
  EXPECT_EQ(base::category_name(G::Nd), "Nd");
  EXPECT_EQ(base::category_name(G::Cn), "Cn");
}

}  // namespace
