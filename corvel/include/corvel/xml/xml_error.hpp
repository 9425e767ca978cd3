// Errors of the strict XML reader, its nine parse limits and the quoting of input in messages.
//
//   XmlError e = ...;                       // from XmlReader::read()
//   std::string text = to_string(e);        // "not well-formed (XML 1.0 §2.1 [1] document) at byte
//   4: ..." if (auto* nwf = std::get_if<NotWellFormed>(&e)) use(nwf->rule, nwf->offset);
//
// Offsets count bytes of the document as received, a leading byte-order mark included.
// All messages are English; input quoted in them goes through `excerpt` (64 bytes, then "…").
// Values only: everything here may be shared between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace corvel {

// The rule of the XML or Namespaces recommendation that a document breaks (codes 0-23).
enum class WellFormednessRule : std::uint8_t {
  Document = 0,
  Char,
  Name,
  AttValue,
  CharData,
  Comment,
  ProcessingInstruction,
  XmlDecl,
  DoctypeDecl,
  Tag,
  CharRef,
  Reference,
  QName,
  ReservedPrefixes,
  NoPrefixUndeclaring,
  AttributesUnique,
  UniqueAttSpec,
  PrefixDeclared,
  EntityDeclared,
  Encoding,
  Element,
  ElementTypeMatch,
  CharacterDataAndMarkup,
  LineEndInMarkup,
};

// The reference text of a rule, from XML 1.0 or, for a document that declared 1.1, XML 1.1.
std::string_view rule_reference(WellFormednessRule rule, bool xml11);

// The kind of a parse limit (0-8); prints as its field name in `ParseLimits`.
enum class ParseLimit : std::uint8_t {
  MaxDepth = 0,
  MaxNameBytes,
  MaxNamespaceUriBytes,
  MaxAttributes,
  MaxNamespaceDeclarations,
  MaxNamespacesInScope,
  MaxAttributeValueBytes,
  MaxTextBytes,
  MaxNodes,
};

std::string_view limit_field_name(ParseLimit kind);  // "max_nodes"
std::string_view limit_human_name(ParseLimit kind);  // "nodes in the document"

// Nine optional reader limits; an absent limit is unlimited. A limit fails when it is smaller
// than the actual count. Each is checked before the reader does the work it bounds.
struct ParseLimits {
  std::optional<std::uint64_t> max_depth;       // element nesting, the root is 1
  std::optional<std::uint64_t> max_name_bytes;  // element/attribute name, prefix, PI target
  std::optional<std::uint64_t> max_namespace_uri_bytes;     // raw value of one declaration
  std::optional<std::uint64_t> max_attributes;              // ordinary attributes of one tag
  std::optional<std::uint64_t> max_namespace_declarations;  // declarations of one tag
  std::optional<std::uint64_t> max_namespaces_in_scope;     // prefixes bound to a non-empty name
  std::optional<std::uint64_t> max_attribute_value_bytes;   // raw bytes between the quotes
  std::optional<std::uint64_t> max_text_bytes;  // one text run, CDATA, comment, PI, doctype
  std::optional<std::uint64_t> max_nodes;       // elements, attributes, texts, CDATA, comments, PIs

  // The limit of one kind, an absent one as the largest unsigned value.
  std::uint64_t effective(ParseLimit kind) const;
};

// The limits under which an invoice is read for its schema check. Besides element depth 256
// and 20,000,000 nodes they bound what a hostile invoice could otherwise turn into quadratic
// work: namespace declarations per element, prefixes in scope and the size of one attribute
// value.
ParseLimits invoice_parse_limits();

// The byte source's I/O failure, with the operating system's kind and its own text.
struct IoError {
  std::error_code code;
  std::string text;
};

struct NotWellFormed {
  std::string message;
  std::uint64_t offset = 0;
  WellFormednessRule rule = WellFormednessRule::Document;
  bool xml11 = false;  // the document declared version 1.1: the rule prints its 1.1 text
};

struct ParseLimitExceeded {
  std::uint64_t limit = 0;   // the configured maximum
  std::uint64_t actual = 0;  // the count or size that went over it
  std::uint64_t offset = 0;
  ParseLimit kind = ParseLimit::MaxDepth;
};

// The reader's error; the variant index is the variant number (0 Io, 1 NotWellFormed,
// 2 ParseLimitExceeded).
using XmlError = std::variant<IoError, NotWellFormed, ParseLimitExceeded>;

// "I/O error: {}", "not well-formed ({}) at byte {}: {}" or
// "parse limit {} exceeded at byte {}: {} {}, the limit is {}".
std::string to_string(const XmlError& error);

// --- quoting input in messages ---

// At most 64 bytes of input as text: a longer input is cut at the first character boundary at
// or after byte 64 and ends with "…". Invalid UTF-8 becomes U+FFFD.
std::string excerpt(std::string_view bytes);

// The UTF-8 character at pos; none when the sequence is invalid, cut off, overlong, a surrogate
// or above U+10FFFF.
std::optional<char32_t> decode_char_at(std::string_view text, std::size_t pos);

// "U+0009", "U+1F600"; above U+10FFFF "a code point above U+10FFFF".
std::string code_point_text(std::uint32_t c);

// How the character at pos is named in messages: "'\t'", "'é' (U+00E9)", "the end of the tag",
// "a byte that is not UTF-8".
std::string describe_char_at(std::string_view text, std::size_t pos);

// "U+0001 is not allowed as a character here" (U+FFFF when the bytes do not decode).
std::string char_not_allowed_message(std::string_view text, std::size_t pos);

// --- error builders shared by the readers and the instance validation driver ---

// The Encoding error "bytes that are not UTF-8" at an offset taken unchanged.
XmlError instance_not_utf8_error(std::uint64_t offset, bool xml11);
// The PrefixDeclared error "the prefix '{}' is not bound to a namespace in scope".
XmlError prefix_not_bound_error(std::uint64_t offset, bool xml11, std::string_view prefix);
// The Element error "the input ends inside {} element{} not closed".
XmlError unclosed_elements_error(std::uint64_t offset, bool xml11, std::uint64_t count);

}  // namespace corvel
