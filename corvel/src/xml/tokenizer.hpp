// The pull tokenizer under the strict reader: splits a UTF-8 document held in memory into raw
// events with their byte spans. It checks only what it needs to find where a construct ends;
// every rule of XML and Namespaces is the reader's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvel::detail {

enum class RawKind : std::uint8_t {
  StartTag,   // content: between '<' and '>'
  EndTag,     // content: between "</" and '>'
  EmptyTag,   // content: between '<' and "/>"
  Text,       // content: the text up to '<' or '&'
  CData,      // content: between "<![CDATA[" and "]]>"
  Comment,    // content: between "<!--" and the first "-->"
  XmlDecl,    // content: between "<?" and "?>", beginning with "xml"
  Pi,         // content: between "<?" and "?>"
  Doctype,    // content: after "<!DOCTYPE" and its white space, up to the final '>'
  Reference,  // content: between '&' and ';'
  Eof,
};

struct RawEvent {
  RawKind kind = RawKind::Eof;
  std::size_t start = 0;  // position of the construct's first byte
  std::size_t end = 0;    // position after its last byte
  std::size_t content_start = 0;
  std::size_t content_end = 0;
  // Text: every byte is ASCII and none is ']' or a control other than line feed, so no
  // character rule can refuse it and its line ends are normal in either version.
  bool plain = false;
  std::string_view content(std::string_view doc) const {
    return doc.substr(content_start, content_end - content_start);
  }
};

// Where a construct could not be delimited.
enum class TokenError : std::uint8_t {
  None,
  UnexpectedEof,   // the input ends inside `eof_construct`
  BangUnknown,     // "<!" followed by none of "--", "[CDATA[", "DOCTYPE"
  DoctypeNoName,   // "<!DOCTYPE" with nothing before its '>'
  AmpNoReference,  // an '&' with no ';' before the next '<', '&' or the end
};

class Tokenizer {
 public:
  // trim_text_start: drop the leading white space of every text piece (a piece of white space
  // only then yields no event).
  Tokenizer(std::string_view doc, bool trim_text_start) : doc_(doc), trim_(trim_text_start) {}

  // The next raw event; false on a token error (error(), error_pos(), eof_construct()).
  bool next(RawEvent& ev);

  std::size_t position() const { return pos_; }
  TokenError error() const { return error_; }
  std::size_t error_pos() const { return error_pos_; }
  std::string_view eof_construct() const { return eof_construct_; }

 private:
  bool fail(TokenError e, std::size_t pos, std::string_view construct = {});
  bool tag(RawEvent& ev);
  bool bang(RawEvent& ev);
  bool pi(RawEvent& ev);
  bool doctype(RawEvent& ev, std::size_t keyword_end);

  std::string_view doc_;
  std::size_t pos_ = 0;
  bool trim_;
  TokenError error_ = TokenError::None;
  std::size_t error_pos_ = 0;
  std::string_view eof_construct_;
};

// Position of the first '<' or '&' at or after from, or doc.size().
std::size_t find_markup(std::string_view doc, std::size_t from);

// find_markup, and whether the bytes before that position are plain (RawEvent::plain).
std::size_t find_markup(std::string_view doc, std::size_t from, bool& plain);

}  // namespace corvel::detail
