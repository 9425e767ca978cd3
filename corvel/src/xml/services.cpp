// The pull parser's services for callers of the readers: attribute values, reference
// replacement, line-end normalisation and the mapping of its errors.
#include <cstring>

#include "base/utf8.hpp"
#include "xml/reader_state.hpp"

namespace corvel {
namespace {

// The third member stays empty: from_parser_error reads it for the Io class alone, and the errors
// built here are of other classes.
ParserError parser_error(ParserErrorClass c, std::string description) {
  return ParserError{c, std::move(description), {}};
}

ParserError encoding_error() {
  return parser_error(ParserErrorClass::Encoding, "bytes that are not UTF-8");
}

// Appends the replacement of the reference between '&' and ';'.
base::Status<ParserError> append_reference(std::string_view ref, std::string& out) {
  // A failing reference leaves out untouched, since each error returns before anything is
  // appended. The text after '#' goes to char_reference_value, so "&#65;" arrives here as "#65"
  // and is parsed from "65".
  if (!ref.empty() && ref[0] == '#') {
    auto v = detail::char_reference_value(ref.substr(1));
    // No version is passed in, so the wider set of XML 1.1 applies to both versions. The test must
    // come before append_utf8, because values too large for Unicode are held at 0x110000 and would
    // otherwise be encoded.
    if (!v || !detail::is_legal_char_value(*v, true)) {
      return base::Err(parser_error(ParserErrorClass::InvalidCharRef,
                                    "'&" + excerpt(ref) + ";' is not a legal character reference"));
    }
    base::append_utf8(out, *v);
    return {};
  }
  // These five names are the whole entity table. For another name the UTF-8 test comes before the
  // unknown-entity error, so that the message doesn't quote malformed bytes.
  if (ref == "lt")
    out.push_back('<');
  else if (ref == "gt")
    out.push_back('>');
  else if (ref == "amp")
    out.push_back('&');
  else if (ref == "apos")
    out.push_back('\'');
  else if (ref == "quot")
    out.push_back('"');
  else if (!base::is_valid_utf8(ref))
    return base::Err(encoding_error());
  else {
    return base::Err(parser_error(ParserErrorClass::UnknownEntity,
                                  "the entity '" + excerpt(ref) + "' is not declared"));
  }
  return {};
}

}  // namespace

// Gives each parser error class the grammar rule that the reader would report. The offset and
// version are the caller's, because the description and class carry no position.
XmlError from_parser_error(const ParserError& error, std::uint64_t offset, bool xml11) {
  Rule rule = Rule::CharacterDataAndMarkup;
  switch (error.error_class) {
    case ParserErrorClass::Io:
      // An input error is passed on as it is; offset and xml11 don't apply to it.
      return error.io;
    case ParserErrorClass::UnexpectedEof:
      rule = Rule::Element;
      break;
    case ParserErrorClass::IllFormedMarkup:
      rule = Rule::CharacterDataAndMarkup;
      break;
    case ParserErrorClass::AttributeSyntax:
      rule = Rule::Tag;
      break;
    case ParserErrorClass::DuplicateAttribute:
      rule = Rule::UniqueAttSpec;
      break;
    case ParserErrorClass::Encoding:
      rule = Rule::Encoding;
      break;
    case ParserErrorClass::UnknownEntity:
      rule = Rule::EntityDeclared;
      break;
    case ParserErrorClass::InvalidCharRef:
      rule = Rule::CharRef;
      break;
    case ParserErrorClass::OtherReference:
      rule = Rule::Reference;
      break;
    case ParserErrorClass::UnknownPrefix:
      rule = Rule::PrefixDeclared;
      break;
    case ParserErrorClass::ReservedNamespace:
      rule = Rule::ReservedPrefixes;
      break;
  }
  return NotWellFormed{error.description, offset, rule, xml11};
}

// The position reported is the start of the current event, not the exact byte within it.
XmlError reader_parser_error(const XmlReader& reader, const ParserError& error) {
  return from_parser_error(error, reader.event_start(), reader.xml11());
}

XmlError reader_not_utf8_error(const XmlReader& reader) {
  return instance_not_utf8_error(reader.event_start(), reader.xml11());
}

// The record holds offsets into the tag, so tag must be the same text the record was made from.
// With name_start 5, colon 8 and name_end 13, "xml:lang" gives tag.substr(9, 4), which is "lang".
std::string_view local_part(const AttributeRecord& record, std::string_view tag) {
  std::size_t start = record.has_prefix ? record.colon + 1 : record.name_start;
  return tag.substr(start, record.name_end - start);
}

// The result points either into tag or into scratch, so it lasts only as long as that storage
// stays unchanged. Reusing scratch for a second attribute invalidates the first value if it was
// normalised.
base::Result<std::string_view, ParserError> attribute_value_text(const AttributeRecord& record,
                                                                 std::string_view tag, bool xml11,
                                                                 std::string& scratch) {
  std::string_view raw = tag.substr(record.value_start, record.value_end - record.value_start);
  if (!base::is_valid_utf8(raw)) return base::Err(encoding_error());
  // A value with a reference, tab or line end must carry this flag, or it comes back raw.
  if (!record.needs_normalisation) return raw;
  scratch.clear();
  // One reservation is enough: a reference is at least as long as its replacement, and the other
  // steps don't lengthen the text.
  scratch.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (c == '&') {
      std::size_t semi = raw.find(';', i + 1);
      if (semi == std::string_view::npos) {
        return base::Err(
            parser_error(ParserErrorClass::OtherReference, "an '&' that starts no reference"));
      }
      // The replacement goes straight to scratch and is not looked at again. A literal line feed
      // becomes a space, while "&#10;" stays a line feed, and the '&' from "&amp;" can't start
      // another reference.
      if (auto st = append_reference(raw.substr(i + 1, semi - i - 1), scratch); !st) {
        return base::Err(st.error());
      }
      i = semi + 1;
    } else if (c == '\t' || c == '\n') {
      scratch.push_back(' ');
      ++i;
    } else if (c == '\r') {
      // A line end counts once: CR LF (and in 1.1 CR NEL) is one space.
      scratch.push_back(' ');
      ++i;
      if (i < raw.size() && raw[i] == '\n')
        ++i;
      else if (xml11 && raw.substr(i, 2) == "\xC2\x85")
        i += 2;
    } else if (xml11 && raw.substr(i, 2) == "\xC2\x85") {
      scratch.push_back(' ');
      i += 2;
    } else if (xml11 && raw.substr(i, 3) == "\xE2\x80\xA8") {
      scratch.push_back(' ');
      i += 3;
    } else {
      scratch.push_back(c);
      ++i;
    }
  }
  return std::string_view(scratch);
}

base::Status<ParserError> resolve_general_reference(std::string_view reference, std::string& out) {
  return append_reference(reference, out);
}

bool has_normal_line_ends(std::string_view text, bool xml11) {
  // An empty view may have a null data pointer, which memchr must not be given.
  if (text.empty()) return true;
  if (std::memchr(text.data(), '\r', text.size()) != nullptr) return false;
  return !xml11 || (text.find("\xC2\x85") == std::string_view::npos &&
                    text.find("\xE2\x80\xA8") == std::string_view::npos);
}

// Adds to what out already holds; on an encoding error out is unchanged. "a\r\nb\rc" is appended
// as "a\nb\nc". In 1.0 the two 1.1 line ends pass through as ordinary characters.
base::Status<ParserError> append_normalized_text(std::string_view text, bool xml11,
                                                 std::string& out) {
  if (!base::is_valid_utf8(text)) return base::Err(encoding_error());
  if (has_normal_line_ends(text, xml11)) {
    out.append(text);
    return {};
  }
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\r') {
      out.push_back('\n');
      ++i;
      if (i < text.size() && text[i] == '\n')
        ++i;
      else if (xml11 && text.substr(i, 2) == "\xC2\x85")
        i += 2;
    } else if (xml11 && text.substr(i, 2) == "\xC2\x85") {
      out.push_back('\n');
      i += 2;
    } else if (xml11 && text.substr(i, 3) == "\xE2\x80\xA8") {
      out.push_back('\n');
      i += 3;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return {};
}

}  // namespace corvel
