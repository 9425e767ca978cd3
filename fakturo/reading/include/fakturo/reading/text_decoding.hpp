// Decoding the raw bytes of an invoice XML into UTF-8 text.
//
//   auto text = decode_xml_text(file_bytes);
//   if (!text) return text.error();        // a German message for the report
//   auto doc = parse_xml(*text);           // xml_parse.hpp
//
//   auto same = xml_text_of(file_bytes);    // the same text, a view of the bytes where it can
//   parse_xml(same->view());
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

// The text of decode_xml_text without a copy where the bytes are that text already (UTF-8,
// after a UTF-8 byte-order mark): a text of many megabytes is then held once. It views the
// bytes it was made from, or holds the bytes moved into it, or the text they decoded to.
class XmlText {
 public:
  XmlText() = default;
  static XmlText viewing(std::string_view text) {
    XmlText t;
    t.view_ = text;
    return t;
  }
  // The text from `from` on.
  static XmlText holding(std::string text, std::size_t from = 0) {
    XmlText t;
    t.held_ = std::move(text);
    t.from_ = from;
    t.holds_ = true;
    return t;
  }
  std::string_view view() const { return holds_ ? std::string_view(held_).substr(from_) : view_; }

 private:
  std::string held_;
  std::size_t from_ = 0;
  std::string_view view_;
  bool holds_ = false;
};

// decode_xml_text as an XmlText that views `bytes` where it can: they must outlive it.
base::Result<XmlText, std::string> xml_text_of(std::string_view bytes);
// The same holding the bytes where they are the text: no copy, no view of another's bytes.
base::Result<XmlText, std::string> xml_text_of(std::string&& bytes);

}  // namespace fakturo
