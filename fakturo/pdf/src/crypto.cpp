// qpdf's hashes and ciphers (encrypted PDFs) done by OpenSSL's libcrypto, which the program
// links anyway: qpdf's own provider would bring GnuTLS and what it loads at start.
#include "fakturo/pdf/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <memory>
#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <stdexcept>
#include <string>

#include "base/once.hpp"

namespace fakturo::pdf {
namespace {

constexpr const char* kProviderName = "fakturo-openssl";

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("Kryptofunktion fehlgeschlagen: ") + what);
}

struct DigestFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// RC4, which OpenSSL 3 keeps only in its legacy module: small enough to hold here.
class Rc4 {
 public:
  void init(const unsigned char* key, std::size_t length) {
    for (std::size_t n = 0; n < state_.size(); ++n) state_[n] = static_cast<unsigned char>(n);
    i_ = 0;
    j_ = 0;
    if (length == 0) return;
    unsigned char j = 0;
    for (std::size_t n = 0; n < state_.size(); ++n) {
      j = static_cast<unsigned char>(j + state_[n] + key[n % length]);
      std::swap(state_[n], state_[j]);
    }
  }
  void process(const unsigned char* in, std::size_t length, unsigned char* out) {
    for (std::size_t n = 0; n < length; ++n) {
      i_ = static_cast<unsigned char>(i_ + 1);
      j_ = static_cast<unsigned char>(j_ + state_[i_]);
      std::swap(state_[i_], state_[j_]);
      out[n] = in[n] ^ state_[static_cast<unsigned char>(state_[i_] + state_[j_])];
    }
  }

 private:
  std::array<unsigned char, 256> state_{};
  unsigned char i_ = 0;
  unsigned char j_ = 0;
};

}  // namespace

// Named outside the anonymous namespace: qpdf's registration is specialised for it below.
class OpenSslCrypto final : public QPDFCryptoImpl {
 public:
  void provideRandomData(unsigned char* data, size_t len) override {
    if (len > 0 && RAND_bytes(data, static_cast<int>(len)) != 1) fail("Zufallszahlen");
  }

  void MD5_init() override { digest_init(EVP_md5()); }
  void MD5_update(unsigned char const* data, size_t len) override { digest_update(data, len); }
  void MD5_finalize() override { digest_finalize(); }
  void MD5_digest(MD5_Digest out) override {
    if (digest_length_ != sizeof(MD5_Digest)) fail("MD5");
    std::memcpy(out, digest_.data(), sizeof(MD5_Digest));
  }

  void SHA2_init(int bits) override {
    switch (bits) {
      case 256:
        return digest_init(EVP_sha256());
      case 384:
        return digest_init(EVP_sha384());
      case 512:
        return digest_init(EVP_sha512());
      default:
        fail("SHA-2 mit unbekannter Länge");
    }
  }
  void SHA2_update(unsigned char const* data, size_t len) override { digest_update(data, len); }
  void SHA2_finalize() override { digest_finalize(); }
  std::string SHA2_digest() override {
    return std::string(reinterpret_cast<const char*>(digest_.data()), digest_length_);
  }

  void RC4_init(unsigned char const* key_data, int key_len) override {
    const std::size_t length = key_len < 0 ? std::strlen(reinterpret_cast<const char*>(key_data))
                                           : static_cast<std::size_t>(key_len);
    rc4_.init(key_data, length);
  }
  void RC4_process(unsigned char const* in_data, size_t len, unsigned char* out_data) override {
    // No output buffer means in place: qpdf hands its own buffer as input then.
    rc4_.process(in_data, len, out_data ? out_data : const_cast<unsigned char*>(in_data));
  }
  void RC4_finalize() override {}

  void rijndael_init(bool encrypt, unsigned char const* key_data, size_t key_len, bool cbc_mode,
                     unsigned char* cbc_block) override {
    const EVP_CIPHER* cipher = nullptr;
    if (key_len == 16) cipher = cbc_mode ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    if (key_len == 24) cipher = cbc_mode ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    if (key_len == 32) cipher = cbc_mode ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    if (!cipher) fail("AES mit unbekannter Schlüssellänge");
    cipher_.reset(EVP_CIPHER_CTX_new());
    // The chaining runs in the context, from the block given as initialisation vector.
    if (!cipher_ ||
        EVP_CipherInit_ex(cipher_.get(), cipher, nullptr, key_data, cbc_mode ? cbc_block : nullptr,
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(cipher_.get(), 0) != 1) {
      fail("AES");
    }
  }
  void rijndael_process(unsigned char* in_data, unsigned char* out_data) override {
    int written = 0;
    if (!cipher_ ||
        EVP_CipherUpdate(cipher_.get(), out_data, &written, in_data,
                         static_cast<int>(rijndael_buf_size)) != 1 ||
        written != static_cast<int>(rijndael_buf_size)) {
      fail("AES");
    }
  }
  void rijndael_finalize() override { cipher_.reset(); }

 private:
  void digest_init(const EVP_MD* md) {
    digest_ctx_.reset(EVP_MD_CTX_new());
    digest_length_ = 0;
    if (!digest_ctx_ || EVP_DigestInit_ex(digest_ctx_.get(), md, nullptr) != 1) fail("Hash");
  }
  void digest_update(const unsigned char* data, std::size_t len) {
    if (!digest_ctx_ || EVP_DigestUpdate(digest_ctx_.get(), data, len) != 1) fail("Hash");
  }
  // qpdf finalizes again before it reads the digest: a second call keeps the first result.
  void digest_finalize() {
    if (!digest_ctx_ && digest_length_ > 0) return;
    unsigned int length = 0;
    if (!digest_ctx_ || EVP_DigestFinal_ex(digest_ctx_.get(), digest_.data(), &length) != 1)
      fail("Hash");
    digest_length_ = length;
    digest_ctx_.reset();
  }

  std::unique_ptr<EVP_MD_CTX, DigestFree> digest_ctx_;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest_{};
  std::size_t digest_length_ = 0;
  Rc4 rc4_;
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher_;
};

}  // namespace fakturo::pdf

// qpdf declares the registration of a provider type but defines it for its own providers only:
// this is its definition for ours.
template <>
void QPDFCryptoProvider::registerImpl<fakturo::pdf::OpenSslCrypto>(std::string const& name) {
  getInstance().m->providers[name] = std::make_shared<fakturo::pdf::OpenSslCrypto>;
}

namespace fakturo::pdf {

void use_openssl_crypto() {
  static base::OnceFlag once;
  base::call_once(once, [] {
    // As for the invoice's digest: OpenSSL reads no configuration file of the system's.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
    QPDFCryptoProvider::registerImpl<OpenSslCrypto>(kProviderName);
    QPDFCryptoProvider::setDefaultProvider(kProviderName);
  });
}

}  // namespace fakturo::pdf
