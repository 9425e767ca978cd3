// SHA-256 digests (OpenSSL).
//
//   std::string d = base::sha256_hex(file_bytes);  // 64 lower-case hex digits
//
//   base::Sha256 digest;                           // the same over pieces
//   digest.update(piece);
//   std::string d = digest.hex();
//
// sha256_hex is thread-safe; a Sha256 belongs to one thread. Neither can fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// SHA-256 of a byte string as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of bytes that come in pieces, without holding them.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest of everything given, as sha256_hex writes it; the digest ends with it.
  std::string hex();

 private:
  alignas(8) unsigned char state_[128];  // OpenSSL's SHA256_CTX, sized in sha256.cpp
};

}  // namespace base
