// The strict XML 1.0 / 1.1 reader of the XSD engine, for schema documents and for the
// validated instance document.
//
// Schema documents:
//
//   corvel::ParseLimits limits;             // all absent = unlimited
//   limits.max_depth = 128;
//   corvel::XmlReader reader(bytes, limits, corvel::ReaderMode::SchemaDocument);
//   while (true) {
//     auto ev = corvel::next_event(reader);  // Result<ReaderEvent, SchemaError>
//     if (!ev) return ev.error();
//     if (ev->kind == corvel::XmlEvent::EndOfInput) break;
//     if (ev->kind == corvel::XmlEvent::StartTag)
//       for (const corvel::AttributeRecord& a : reader.attributes()) ...
//   }
//
// The instance document (the invoice) is read the same way with ReaderMode::InstanceDocument
// and `reader.read()`, which returns the reader's own `XmlError`.
//
// Reading is strict: UTF-8 only, the five predefined entities only, a document type
// declaration is checked and skipped (no DTD processing), namespaces must be well-formed, and
// the nine `ParseLimits` are enforced before the work they bound. The first error ends the
// document: every later call returns the same error. No recursion on the document's depth.
//
// Events refer to the document's bytes, which must outlive the reader. A reader is used by one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "corvel/schema_error.hpp"
#include "corvel/xml/xml_error.hpp"

namespace corvel {

// The eleven event kinds, numbered as delivered.
enum class XmlEvent : std::uint8_t {
  StartTag = 0,               // bytes: between '<' and '>'
  EndTag = 1,                 // bytes: the element name
  EmptyElementTag = 2,        // bytes: between '<' and "/>"
  Text = 3,                   // bytes: the text as written (see ReaderMode)
  CData = 4,                  // bytes: between "<![CDATA[" and "]]>"
  Comment = 5,                // bytes: between "<!--" and "-->"
  XmlDeclaration = 6,         // bytes: between "<?" and "?>"
  ProcessingInstruction = 7,  // bytes: between "<?" and "?>"
  DoctypeDeclaration = 8,     // bytes: after "<!DOCTYPE" and its white space, up to the final '>'
  Reference = 9,              // bytes: between '&' and ';'
  EndOfInput = 10,
};

struct ReaderEvent {
  XmlEvent kind = XmlEvent::EndOfInput;
  std::uint64_t start = 0;  // document offset of the event's first byte
  std::uint64_t end = 0;    // document offset just after its last byte
  std::string_view bytes;
  std::size_t name_length = 0;  // tags: length of the element name at the start of bytes
  // Text: true when every byte is printable ASCII or a line feed (so well-formed UTF-8 with
  // normal line ends, in either version); false says nothing.
  bool plain = false;
};

// One attribute of the current tag; offsets index the tag's bytes (ReaderEvent::bytes).
struct AttributeRecord {
  std::size_t name_start = 0;
  std::size_t name_end = 0;
  std::size_t colon = 0;  // position of the first ':' when has_prefix
  std::size_t value_start = 0;
  std::size_t value_end = 0;
  bool has_prefix = false;
  // The value holds TAB, LF, CR or a reference (in 1.1 also NEL or LINE SEPARATOR).
  bool needs_normalisation = false;
  // 0 an ordinary attribute, 1 a default namespace declaration, 2 a prefixed declaration.
  std::uint8_t declaration_kind = 0;
};

enum class Standalone : std::uint8_t { No = 0, Yes = 1, Absent = 2 };

struct XmlDeclaration {
  std::string version;
  std::optional<std::string> encoding;
  Standalone standalone = Standalone::Absent;
};

enum class ReaderMode : std::uint8_t {
  // Leading white space of text is dropped (white space alone yields no event) and trailing
  // white space is cut from delivered text.
  SchemaDocument,
  // Text is delivered as written, white space between elements included.
  InstanceDocument,
};

class XmlReader {
 public:
  // A byte-order mark at the start is stepped over; offsets still count it.
  XmlReader(std::string_view document, const ParseLimits& limits, ReaderMode mode);
  ~XmlReader();
  XmlReader(XmlReader&&) noexcept;
  XmlReader& operator=(XmlReader&&) noexcept;
  XmlReader(const XmlReader&) = delete;  // holds per-document scopes and buffers
  XmlReader& operator=(const XmlReader&) = delete;

  // Reads and checks the next event. After EndOfInput every call returns EndOfInput again.
  base::Result<ReaderEvent, XmlError> read();

  // The attributes of the last start or empty-element tag, in document order.
  std::span<const AttributeRecord> attributes() const;
  // The document declared version 1.1 (known once its XML declaration was read).
  bool xml11() const;
  const std::optional<XmlDeclaration>& declaration() const;
  // 3 when the document starts with a byte-order mark, else 0.
  std::uint64_t base_offset() const;
  // Document offset of the start of the last event (of the construct being read on error).
  std::uint64_t event_start() const;
  // Document offset of the error that stopped the reader, if any.
  std::optional<std::uint64_t> error_offset() const;
  std::uint64_t depth() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The schema-document reader's step: `read` with its error as a SchemaError
// (`schema_error_from_xml`).
base::Result<ReaderEvent, SchemaError> next_event(XmlReader& reader);

// --- the pull parser's services for the readers' callers ---

// The pull parser's error classes; `from_parser_error` maps them to reader errors.
enum class ParserErrorClass : std::uint8_t {
  Io,
  UnexpectedEof,
  IllFormedMarkup,
  AttributeSyntax,
  DuplicateAttribute,
  Encoding,
  UnknownEntity,
  InvalidCharRef,
  OtherReference,
  UnknownPrefix,
  ReservedNamespace,
};

struct ParserError {
  ParserErrorClass error_class = ParserErrorClass::IllFormedMarkup;
  std::string description;
  IoError io;  // for Io
};

// A pull-parser error as a reader error at offset: Io stays Io, every other class becomes
// NotWellFormed with the description and the rule of its class.
XmlError from_parser_error(const ParserError& error, std::uint64_t offset, bool xml11);
inline XmlError reader_error_at(std::uint64_t offset, bool xml11, const ParserError& error) {
  return from_parser_error(error, offset, xml11);
}
// The same at the reader's current event start.
XmlError reader_parser_error(const XmlReader& reader, const ParserError& error);
// The Encoding error "bytes that are not UTF-8" at the reader's current event start.
XmlError reader_not_utf8_error(const XmlReader& reader);

// The value of an attribute of a tag: without normalisation the raw bytes (borrowed from tag),
// else with references replaced and white space (TAB, LF, CR, a CR LF pair; in 1.1 also NEL,
// CR NEL and LINE SEPARATOR) made a space, written into scratch.
base::Result<std::string_view, ParserError> attribute_value_text(const AttributeRecord& record,
                                                                 std::string_view tag, bool xml11,
                                                                 std::string& scratch);

// The bytes of an attribute's local name (after the colon when it has a prefix).
std::string_view local_part(const AttributeRecord& record, std::string_view tag);

// Appends the replacement text of a reference event's bytes: lt, gt, amp, apos, quot or a
// character reference as UTF-8. Any other name is the unknown-entity error.
base::Status<ParserError> resolve_general_reference(std::string_view reference, std::string& out);

// True when append_normalized_text would append the text as it is: no line end to normalise.
// The text must be UTF-8.
bool has_normal_line_ends(std::string_view text, bool xml11);

// Appends text with its line ends normalised: CR LF and CR become LF; in 1.1 also CR NEL,
// NEL and LINE SEPARATOR. Bytes that are not UTF-8 give the encoding error.
base::Status<ParserError> append_normalized_text(std::string_view text, bool xml11,
                                                 std::string& out);

}  // namespace corvel
