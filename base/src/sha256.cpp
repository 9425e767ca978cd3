#include "base/sha256.hpp"

// OpenSSL's own SHA-256 functions, not the EVP interface: the first EVP digest of a process
// sets up OpenSSL's provider tables (about a millisecond, more than the digest of an invoice),
// and reads the system's OpenSSL configuration unless told not to. The program needs neither.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "base/failure.hpp"
#include "base/hex.hpp"

namespace base {

std::string sha256_hex(std::string_view bytes) {
  SHA256_CTX context;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  const bool ok = SHA256_Init(&context) == 1 &&
                  SHA256_Update(&context, bytes.data(), bytes.size()) == 1 &&
                  SHA256_Final(digest, &context) == 1;
  ensure(ok, "SHA-256 digest computed");
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace base
