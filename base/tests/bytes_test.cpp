// The byte encoding of stored images: varints at their edges, texts and counts bounded by the
// bytes, a failed reader that reads nothing more, and the checksum that guards image bodies.
#include "base/bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/checksum.hpp"

namespace {

// Takes unsigned numbers because a value such as 0xFF in a braced list of char would be a
// narrowing error where char is signed; the cast keeps the low eight bits of each.
std::string bytes_of(std::initializer_list<unsigned> list) {
  std::string s;
  for (unsigned b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Gives n + 1 bytes. repeated(0x80, 9, 0x01) is a varint of ten bytes: nine continued groups of
// seven zero bits fill bits 0 to 62, and the last byte sets bit 63.
std::string repeated(unsigned b, std::size_t n, unsigned last) {
  std::string s(n, static_cast<char>(b));
  s.push_back(static_cast<char>(last));
  return s;
}

TEST(Bytes, VarintsInTheirShortestForm) {
  struct Case {
    const char* name;
    std::uint64_t value;
    std::string bytes;
  };
  // Seven bits go into each byte, low group first, and the top bit says that another byte follows.
  // For 300 the low group is 0x2C, stored as 0xAC with the top bit set, and 300 >> 7 leaves 0x02.
  const Case cases[] = {
      {"zero", 0, bytes_of({0x00})},
      {"largest of one byte", 127, bytes_of({0x7F})},
      {"smallest of two bytes", 128, bytes_of({0x80, 0x01})},
      {"low group first", 300, bytes_of({0xAC, 0x02})},
      {"largest of two bytes", 16'383, bytes_of({0xFF, 0x7F})},
      {"smallest of three bytes", 16'384, bytes_of({0x80, 0x80, 0x01})},
      {"32 bits", 0xFFFFFFFFu, bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {"top bit alone", std::uint64_t{1} << 63, repeated(0x80, 9, 0x01)},
      {"largest", std::numeric_limits<std::uint64_t>::max(), repeated(0xFF, 9, 0x01)},
  };
  for (const Case& c : cases) {
    base::ByteWriter w;
    w.varint(c.value);
    EXPECT_EQ(w.out(), c.bytes) << c.name;
    // The reader gets the bytes of the table, not the writer's output, so a mistake shared by
    // writer and reader cannot cancel itself out.
    base::ByteReader r(c.bytes);
    EXPECT_EQ(r.varint(), c.value) << c.name;
    EXPECT_FALSE(r.failed()) << c.name << ": " << r.why();
    EXPECT_EQ(r.remaining(), 0u) << c.name;
  }
}

TEST(Bytes, DamagedVarintsFailTheReader) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string why;
  };
  // The last byte decides between the reasons. A closing 0x00 after a continued byte adds no bits,
  // so a shorter form exists. The tenth byte has room for bit 63 alone: 0x02 would set bit 64, and
  // 0x81 asks for an eleventh byte. Bytes that stop after a continued one are merely cut off.
  const Case cases[] = {
      {"no byte", "", "the bytes end inside a value"},
      {"cut after a continued byte", bytes_of({0x80}), "the bytes end inside a value"},
      {"cut before the tenth byte", std::string(9, '\xFF'), "the bytes end inside a value"},
      {"overlong zero", bytes_of({0x80, 0x00}), "a number is longer than its shortest form"},
      {"overlong in two bytes", bytes_of({0xFF, 0x00}),
       "a number is longer than its shortest form"},
      {"cut after two continued bytes", bytes_of({0x80, 0x80}), "the bytes end inside a value"},
      {"overlong one", bytes_of({0x81, 0x80, 0x00}), "a number is longer than its shortest form"},
      {"overlong in ten bytes", repeated(0x80, 9, 0x00),
       "a number is longer than its shortest form"},
      {"tenth byte past 64 bits", repeated(0xFF, 9, 0x02), "a number does not fit in 64 bits"},
      {"tenth byte continued", repeated(0xFF, 9, 0x81), "a number does not fit in 64 bits"},
      {"eleven bytes", repeated(0x80, 10, 0x01), "a number does not fit in 64 bits"},
  };
  for (const Case& c : cases) {
    base::ByteReader r(c.bytes);
    // Zero is also a valid value, so a caller can tell damage from a stored 0 only by asking
    // failed().
    EXPECT_EQ(r.varint(), 0u) << c.name;
    EXPECT_TRUE(r.failed()) << c.name;
    EXPECT_EQ(r.why(), c.why) << c.name;
    EXPECT_EQ(r.remaining(), 0u) << c.name;
  }
}

// The reader sees only its bytes: a number, a text or a fixed number that the bytes after them
// would complete still fails.
TEST(Bytes, NothingPastTheEndIsRead) {
  struct Case {
    const char* name;
    std::string whole;
    // Length of the prefix handed to the second reader, one byte short of the whole value in each
    // row.
    std::size_t given;
    void (*read)(base::ByteReader&);
  };
  const Case cases[] = {
      {"varint", bytes_of({0x80, 0x80, 0x01}), 2, [](base::ByteReader& r) { (void)r.varint(); }},
      {"text", bytes_of({0x03, 'a', 'b', 'c'}), 3, [](base::ByteReader& r) { (void)r.text(); }},
      {"bytes", "abcdef", 5, [](base::ByteReader& r) { (void)r.bytes(6); }},
      {"fixed64", std::string(8, '\x01'), 7, [](base::ByteReader& r) { (void)r.fixed64(); }},
      {"fixed32", std::string(4, '\x01'), 3, [](base::ByteReader& r) { (void)r.fixed32(); }},
  };
  for (const Case& c : cases) {
    // The complete bytes are read first, to show that the value is well formed and that the
    // missing byte alone makes the second read fail.
    base::ByteReader whole(c.whole);
    c.read(whole);
    EXPECT_FALSE(whole.failed()) << c.name << ": " << whole.why();
    // The view ends early, but the missing byte still lies right behind it in c.whole. A reader
    // that ran past its end would find a complete value and not fail.
    base::ByteReader cut(std::string_view(c.whole).substr(0, c.given));
    c.read(cut);
    EXPECT_TRUE(cut.failed()) << c.name;
  }
}

TEST(Bytes, CountsTheRestCannotHoldFail) {
  struct Case {
    const char* name;
    std::string bytes;
    // The fewest bytes one item can take. A count is accepted only if that many items could still
    // follow it.
    std::size_t min_size;
    bool fits;
  };
  // A count of 2 with items of at least two bytes needs four bytes after it, so three are refused.
  // With a minimum of 0 a count of 127 before no bytes is still refused, while a count of 0 needs
  // nothing after it, whatever the minimum.
  const Case cases[] = {
      {"as many bytes as items", bytes_of({0x02, 'a', 'b'}), 1, true},
      {"one item more", bytes_of({0x03, 'a', 'b'}), 1, false},
      {"items of two bytes", bytes_of({0x02, 1, 2, 3, 4}), 2, true},
      {"items of two bytes, one short", bytes_of({0x02, 1, 2, 3}), 2, false},
      {"empty items", bytes_of({0x7F}), 0, false},
      {"no item", bytes_of({0x00}), 5, true},
      {"the largest count", repeated(0xFF, 9, 0x01), 1, false},
  };
  for (const Case& c : cases) {
    base::ByteReader r(c.bytes);
    const std::size_t n = r.count(c.min_size);
    EXPECT_EQ(!r.failed(), c.fits) << c.name;
    if (!c.fits) {
      EXPECT_EQ(n, 0u) << c.name;
    }
  }
}

// Writing and reading each kind of value, then a failure that leaves every further read empty
// with the first reason.
TEST(Bytes, FailedReaderReadsNothingMore) {
  base::ByteWriter w;
  w.varint(5);
  w.text("Rechnung");
  w.fixed32(0xA1B2C3D4u);
  w.fixed64(0x0102030405060708ull);
  w.byte(0xEE);
  w.text("");
  w.varint(0x80);  // its second byte cut off below
  // 128 is written as 0x80 0x01. Dropping the final byte leaves a continued byte with no
  // successor, so the values before it stay readable and only the last varint fails.
  const std::string bytes = w.out().substr(0, w.out().size() - 1);
  base::ByteReader r(bytes);
  EXPECT_EQ(r.varint(), 5u);
  EXPECT_EQ(r.text(), "Rechnung");
  EXPECT_EQ(r.fixed32(), 0xA1B2C3D4u);
  EXPECT_EQ(r.fixed64(), 0x0102030405060708ull);
  EXPECT_EQ(r.byte(), 0xEE);
  EXPECT_EQ(r.text(), "");
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.varint(), 0u);
  EXPECT_TRUE(r.failed());
  // A later reason must not replace the first, which names the place where reading really went
  // wrong.
  r.fail("a second reason");
  EXPECT_EQ(r.why(), "the bytes end inside a value");
  EXPECT_EQ(r.byte(), 0u);
  EXPECT_EQ(r.text(), "");
  EXPECT_EQ(r.count(1), 0u);
  EXPECT_EQ(r.fixed64(), 0u);
  EXPECT_EQ(r.remaining(), 0u);
}

// The stores write into a string that already has its full size: four bytes at offset 0 and eight
// at offset 4 fill the twelve exactly. The low byte comes first, and ByteReader must read the same
// layout as the load functions.
TEST(Bytes, FixedNumbersInPlace) {
  std::string s(12, '\0');
  base::store_le32(s, 0, 0x11223344u);
  base::store_le64(s, 4, 0x8877665544332211ull);
  EXPECT_EQ(s.substr(0, 4), bytes_of({0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(base::load_le32(s, 0), 0x11223344u);
  EXPECT_EQ(base::load_le64(s, 4), 0x8877665544332211ull);
  base::ByteReader r(s);
  EXPECT_EQ(r.fixed32(), 0x11223344u);
  EXPECT_EQ(r.fixed64(), 0x8877665544332211ull);
}

// Every bit of every length up to past a few rounds of the four lanes counts, and so does the
// length: a zero byte appended changes the checksum.
TEST(Checksum, EveryBitAndTheLengthCount) {
  std::string text;
  // The text gains one letter at the end of each round, so it is n bytes long here and the empty
  // text is covered by the first round.
  for (std::size_t n = 0; n <= 130; ++n) {
    const std::uint64_t sum = base::checksum64(text);
    EXPECT_EQ(base::checksum64(text), sum);
    for (std::size_t at = 0; at < n; ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        // The bit is flipped in a copy, since `sum` belongs to the unchanged text and the next
        // flip must start from it again.
        std::string flipped = text;
        flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
        ASSERT_NE(base::checksum64(flipped), sum) << "length " << n << ", byte " << at;
      }
    }
    // A sum that filled a short last block with zeros and left out the length would give the same
    // result for both texts.
    EXPECT_NE(base::checksum64(text + '\0'), sum) << "length " << n;
    text.push_back(static_cast<char>('a' + n % 26));
  }
}

}  // namespace
