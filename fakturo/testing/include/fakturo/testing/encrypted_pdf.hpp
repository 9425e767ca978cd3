// An encrypted copy of a test PDF, written by qpdf with the program's own crypto provider.
#pragma once

// Reads a PDF from memory with qpdf and returns it re-encrypted with the chosen method, under the
// given user password and a fixed owner password. The macro has to precede the qpdf headers, which
// read it to drop the old PointerHolder type.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>

#include "fakturo/pdf/crypto.hpp"

namespace fakturo::testing {

enum class Encryption { rc4_128, aes128, aes256 };

inline std::string encrypted_copy(const std::string& pdf, const char* user_password,
                                  Encryption method) {
  pdf::use_openssl_crypto();
  QPDF q;
  q.setSuppressWarnings(true);
  // qpdf reads from this memory without copying it, so `pdf` must outlive `q`.
  q.processMemoryFile("test", pdf.data(), pdf.size());
  QPDFWriter w(q);
  w.setOutputMemory();
  if (method == Encryption::aes256) {
    w.setR6EncryptionParameters(user_password, "owner", true, true, true, true, true, true,
                                qpdf_r3p_full, true);
  } else if (method == Encryption::rc4_128) {
    w.setR3EncryptionParametersInsecure(user_password, "owner", true, true, true, true, true, true,
                                        qpdf_r3p_full);
  } else {
    // The final true selects AES; with false, R4 would encrypt with RC4.
    w.setR4EncryptionParametersInsecure(user_password, "owner", true, true, true, true, true, true,
                                        qpdf_r3p_full, true, true);
  }
  w.write();
  // The memory buffer is available only after write().
  auto buffer = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace fakturo::testing
