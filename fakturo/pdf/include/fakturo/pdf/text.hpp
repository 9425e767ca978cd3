// Text strings of PDF dictionaries (titles, file names, descriptions) as UTF-8.
//
//   decode_pdf_text("\xFE\xFF\x00\x41")   == "A"          // UTF-16BE after its byte-order mark
//   decode_pdf_text("\xEF\xBB\xBF\xC3\xA4") == "ä"        // UTF-8 after its byte-order mark
//   decode_pdf_text("Preis 5\xA0")         == "Preis 5€"   // PDFDocEncoding otherwise
//
// Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace fakturo {

// Decodes the bytes of a PDF text string. After FE FF the rest is UTF-16BE (an odd last byte
// is ignored; an unpaired surrogate gives U+FFFD), after EF BB BF it is UTF-8 (ill-formed
// sequences give U+FFFD); any other string is PDFDocEncoding, whose undefined codes 7F, 9F and
// AD give U+FFFD.
std::string decode_pdf_text(std::string_view bytes);

}  // namespace fakturo
