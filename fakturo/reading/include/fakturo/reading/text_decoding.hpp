// Decoding the raw bytes of an invoice XML into UTF-8 text.
//
//   auto text = decode_xml_text(file_bytes);
//   if (!text) return text.error();        // a German message for the report
//   auto doc = parse_xml(*text);           // xml_parse.hpp
//
// Accepted: UTF-8 with or without byte-order mark, UTF-16 with byte-order mark, and text that
// is not valid UTF-8 but names ISO-8859-1 ("iso-8859-1", "latin1") or windows-1252 within its
// first 200 bytes. Nothing else is guessed. Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace fakturo {

// The decoded UTF-8 text (byte-order mark dropped), or one of "Ungültiges UTF-8",
// "Ungültiges UTF-16" and "Die Datei ist kein gültiges UTF-8.".
//
// A declared windows-1252 input decodes its bytes 0x80-0x9F by the windows-1252 table (so 0x80
// is "€"); the five bytes that table leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become
// U+FFFD. ISO-8859-1 maps every byte to the code point of the same number. When the first 200
// bytes name both, the name that comes first decides.
base::Result<std::string, std::string> decode_xml_text(std::string_view bytes);

}  // namespace fakturo
