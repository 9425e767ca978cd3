// qpdf's cryptography (the keys and ciphers of encrypted PDFs) by OpenSSL's libcrypto instead
// of qpdf's GnuTLS provider, which is not linked: the program needs neither GnuTLS nor what it
// loads at start.
#pragma once

namespace fakturo::pdf {

// Makes the OpenSSL provider qpdf's default. Document::load does it; code that uses qpdf
// directly (a writer that encrypts) calls it first. Thread-safe; done once per process.
void use_openssl_crypto();

}  // namespace fakturo::pdf
