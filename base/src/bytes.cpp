#include "base/bytes.hpp"

namespace base {

std::uint64_t ByteReader::long_varint() {
  std::uint64_t v = 0;
  for (const unsigned char* p = p_; p != end_;) {
    const unsigned shift = static_cast<unsigned>(p - p_) * 7;
    const std::uint8_t b = *p++;
    if (shift == 63 && b > 1) {  // the tenth byte holds the 64th bit only
      fail("a number does not fit in 64 bits");
      return 0;
    }
    v |= std::uint64_t{b & 0x7Fu} << shift;
    if (b >= 0x80) continue;
    // A last byte of zero adds nothing: the writer never writes one, so it is damage.
    if (b == 0 && shift > 0) {
      fail("a number is longer than its shortest form");
      return 0;
    }
    p_ = p;
    return v;
  }
  fail("the bytes end inside a value");
  return 0;
}

std::uint32_t load_le32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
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
