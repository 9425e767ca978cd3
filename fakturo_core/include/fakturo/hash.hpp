// Fingerprints of input files, embedded PDF files and invoice attachments.
//
//   std::string h = sha256_hex(bytes);   // 64 lower-case hexadecimal digits
#pragma once

#include <string>
#include <string_view>

namespace fakturo {

// SHA-256 of all bytes as 64 lower-case hexadecimal digits; cannot fail. Thread-safe.
std::string sha256_hex(std::string_view bytes);

}  // namespace fakturo
