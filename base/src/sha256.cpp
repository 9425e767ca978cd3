#include "base/sha256.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "base/failure.hpp"
#include "base/hex.hpp"

namespace base {

std::string sha256_hex(std::string_view bytes) {
  // Without this, the first digest reads the system's OpenSSL configuration file: the program
  // reads nothing but its input files, and needs no configuration of OpenSSL's.
  static const bool initialised =
      OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  ensure(initialised, "OpenSSL initialised");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  int ok = EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  ensure(ok == 1 && length == 32, "SHA-256 digest computed");
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace base
