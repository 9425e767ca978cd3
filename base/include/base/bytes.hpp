// Values written as bytes and read back: the encoding that the program's stored images share.
//
//   base::ByteWriter w;
//   w.varint(42);
//   w.text("Rechnung");
//   base::ByteReader r(w.out());
//   const std::uint64_t n = r.varint();
//   const std::string_view name = r.text();
//   if (r.failed()) return r.why();   // damaged: nothing past the end was read
//
// A number is a LEB128 varint (seven bits a byte, the lowest first, the top bit set on every
// byte but the last) in its shortest form, at most ten bytes for 64 bits, or a little-endian
// fixed number of 4 or 8 bytes; a text is its length as a varint, then its bytes.
//
// Reading never trusts a byte: a number that runs past the end, is longer than its shortest
// form or does not fit in 64 bits, a text or a count that the remaining bytes cannot hold make
// the reader fail. A failed reader reads nothing more: it stands at the end, every further
// read gives 0 or an empty view, so loops over counts end at once, and why() keeps the first
// reason. Views point into the bytes read, which must outlive them.
//
// Thread safety: a writer or reader belongs to one thread at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace base {

class ByteWriter {
 public:
  void byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      byte(static_cast<std::uint8_t>(v) | 0x80);
      v >>= 7;
    }
    byte(static_cast<std::uint8_t>(v));
  }
  void fixed32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void fixed64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // The length, then the bytes.
  void text(std::string_view s) {
    varint(s.size());
    out_.append(s);
  }

  std::string& out() { return out_; }
  const std::string& out() const { return out_; }

 private:
  std::string out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes)
      : p_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(p_ + bytes.size()) {}

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  bool failed() const { return failed_; }
  // The first reason the reader failed; empty while it has not.
  const std::string& why() const { return why_; }

  // Fails the reader (the first reason stays).
  void fail(std::string_view why) {
    if (!failed_) {
      failed_ = true;
      why_ = std::string(why);
    }
    p_ = end_;
  }

  std::uint8_t byte() {
    if (p_ == end_) {
      fail("the bytes end inside a value");
      return 0;
    }
    return *p_++;
  }
  [[gnu::always_inline]] std::uint64_t varint() {
    if (p_ != end_ && *p_ < 0x80) return *p_++;  // most numbers of an image are small
    // Names and slots of a large schema mostly take two bytes; a second byte of 1 to 127 ends
    // a number in its shortest form.
    if (end_ - p_ >= 2 && static_cast<unsigned>(p_[1]) - 1u < 0x7Fu) {
      const std::uint64_t v = (p_[0] & 0x7Fu) | std::uint64_t{p_[1]} << 7;
      p_ += 2;
      return v;
    }
    return long_varint();
  }
  std::uint32_t fixed32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{byte()} << (8 * i);
    return failed_ ? 0 : v;
  }
  std::uint64_t fixed64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{byte()} << (8 * i);
    return failed_ ? 0 : v;
  }
  // The next n bytes.
  std::string_view bytes(std::size_t n) {
    if (n > remaining()) {
      fail("a text runs past the end of the bytes");
      return {};
    }
    std::string_view s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  // A text as ByteWriter::text writes it.
  std::string_view text() {
    const std::uint64_t n = varint();
    if (n > remaining()) {
      fail("a text runs past the end of the bytes");
      return {};
    }
    std::string_view s(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(n));
    p_ += n;
    return s;
  }
  // A count of items each at least min_size bytes long, which the rest must be able to hold.
  std::size_t count(std::size_t min_size) {
    const std::uint64_t n = varint();
    if (n > remaining() / (min_size > 0 ? min_size : 1)) {
      fail("a count exceeds what the remaining bytes can hold");
      return 0;
    }
    return static_cast<std::size_t>(n);
  }

 private:
  [[gnu::noinline]] std::uint64_t long_varint();

  const unsigned char* p_;
  const unsigned char* end_;
  bool failed_ = false;
  std::string why_;
};

// Little-endian fixed numbers where they lie (the caller checked that the bytes are there),
// for layouts that are read in place: inline, as lookups read them in their inner loops.
inline std::uint32_t load_le32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline std::uint64_t load_le64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
inline void append_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
inline void append_le64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// Little-endian fixed numbers at a place of a byte string (which must hold them), for the
// fields of a header that is written before the values are known.
std::uint32_t load_le32(std::string_view bytes, std::size_t at);
std::uint64_t load_le64(std::string_view bytes, std::size_t at);
void store_le32(std::string& bytes, std::size_t at, std::uint32_t v);
void store_le64(std::string& bytes, std::size_t at, std::uint64_t v);

}  // namespace base
