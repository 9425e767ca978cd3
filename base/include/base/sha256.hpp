// SHA-256 digests (OpenSSL).
//
//   std::string d = base::sha256_hex(file_bytes);  // 64 lower-case hex digits
//
// Thread-safe; cannot fail.
#pragma once

#include <string>
#include <string_view>

namespace base {

// SHA-256 of a byte string as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace base
