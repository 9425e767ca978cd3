/*
 * Reads variable-length integers through a cursor and converts fixed-width integers to and from
 * little-endian bytes. The varint reader takes seven bits from each byte, lowest group first, and
 * accepts only the shortest encoding. The fixed-width loads and stores check no bounds, so the
 * caller must leave four or eight bytes from the offset on.
 */
#include "base/bytes.hpp"

#include <algorithm>

namespace base {

std::uint64_t ByteReader::long_varint() {
  // Ten bytes at most: the tenth holds the 64th bit only.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end_ - p_), 10);
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t b = p_[i];
    const unsigned shift = static_cast<unsigned>(7 * i);
    if (b < 0x80) {
      if (i == 9 && b > 1) break;
      // A last byte of zero adds nothing: the writer never writes one, so it is damage.
      if (b == 0 && i > 0) {
        fail("a number is longer than its shortest form");
        return 0;
      }
      p_ += i + 1;
      return v | b << shift;
    }
    if (i == 9) break;
    v |= (b & 0x7Fu) << shift;
  }
  // With ten bytes at hand the loop can only end here through a break: the tenth byte was above 1
  // or had its high bit set. With fewer, the input ran out.
  if (n == 10) {
    fail("a number does not fit in 64 bits");
    return 0;
  }
  fail("the bytes end inside a value");
  return 0;
}

std::uint32_t load_le32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Going through unsigned char keeps a byte of 0x80 or more from sign-extending over the higher
    // bytes.
    v |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  }
  return v;
}

std::uint64_t load_le64(std::string_view bytes, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    v |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  }
  return v;
}

void store_le32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

void store_le64(std::string& bytes, std::size_t at, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

}  // namespace base
