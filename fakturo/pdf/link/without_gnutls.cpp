// Stands for the constructor of qpdf's GnuTLS provider, the one reference to it in qpdf's
// archive, so that the linker never pulls that provider (and GnuTLS) in. qpdf's default
// provider is OpenSSL's before any document is read; should the GnuTLS one still be asked for,
// the request fails like any other qpdf error.
#include <stdexcept>

[[noreturn]] void refuse_gnutls_provider(void* /*object*/) __asm__("_ZN17QPDFCrypto_gnutlsC1Ev");

void refuse_gnutls_provider(void*) {
  throw std::logic_error("qpdf's GnuTLS provider is not part of this program");
}
