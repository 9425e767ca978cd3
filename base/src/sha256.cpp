#include "base/sha256.hpp"

// OpenSSL's own SHA-256 functions, not the EVP interface: the first EVP digest of a process
// sets up OpenSSL's provider tables (about a millisecond, more than the digest of an invoice),
// and reads the system's OpenSSL configuration unless told not to. The program needs neither.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstring>

#include "base/failure.hpp"
#include "base/hex.hpp"

namespace base {
namespace {

// The context lives in the object's own bytes: no allocation for a digest.
static_assert(sizeof(SHA256_CTX) <= 128 && alignof(SHA256_CTX) <= 8);

SHA256_CTX* context_of(unsigned char* state) { return reinterpret_cast<SHA256_CTX*>(state); }

std::string hex_of(const unsigned char (&digest)[SHA256_DIGEST_LENGTH]) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  SHA256_CTX context;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  const bool ok = SHA256_Init(&context) == 1 &&
                  SHA256_Update(&context, bytes.data(), bytes.size()) == 1 &&
                  SHA256_Final(digest, &context) == 1;
  ensure(ok, "SHA-256 digest computed");
  return hex_of(digest);
}

Sha256::Sha256() {
  std::memset(state_, 0, sizeof state_);
  ensure(SHA256_Init(context_of(state_)) == 1, "SHA-256 digest begun");
}

void Sha256::update(std::string_view bytes) {
  ensure(SHA256_Update(context_of(state_), bytes.data(), bytes.size()) == 1,
         "SHA-256 digest continued");
}

std::string Sha256::hex() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  ensure(SHA256_Final(digest, context_of(state_)) == 1, "SHA-256 digest computed");
  return hex_of(digest);
}

}  // namespace base
