// The small message builders that every reader check shares. Offsets are base + position:
// base is the document offset of the parser's position 0 (3 after a byte-order mark).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "corvel/xml/xml_error.hpp"

namespace corvel::detail {

using Rule = WellFormednessRule;

inline XmlError not_well_formed(std::uint64_t base, bool xml11, Rule rule, std::uint64_t pos,
                                std::string message) {
  return NotWellFormed{std::move(message), base + pos, rule, xml11};
}

inline XmlError limit_exceeded(std::uint64_t base, ParseLimit kind, std::uint64_t limit,
                               std::uint64_t actual, std::uint64_t pos) {
  return ParseLimitExceeded{limit, actual, base + pos, kind};
}

// The Encoding error with the long message of the readers.
XmlError not_utf8_error(std::uint64_t base, bool xml11, std::uint64_t pos);

// The error for a character inside markup: text is the markup, text_pos its parser position,
// pos the index of the character in text. Bytes that are not UTF-8 give the encoding error,
// a NEL or LINE SEPARATOR in a 1.1 document the line-end error, anything else the check's own
// rule and message.
XmlError markup_char_error(std::uint64_t base, bool xml11, std::string_view text,
                           std::uint64_t text_pos, std::size_t pos, Rule rule, std::string message);

// True when the bytes at pos are NEL (C2 85) or LINE SEPARATOR (E2 80 A8).
bool starts_with_nel_or_ls(std::string_view text, std::size_t pos);

// "'{}'" quoting helper: "'" + excerpt(bytes) + "'".
std::string quoted(std::string_view bytes);

}  // namespace corvel::detail
