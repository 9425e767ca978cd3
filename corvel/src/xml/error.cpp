/*
 * Turns parse errors into text and builds several of the errors that the XML readers raise. Rules
 * and limits are looked up in two constant tables by the numeric value of their enums, so the
 * tables, the enums and ParseLimits::effective have to keep the same order. to_string joins a
 * table entry with the error's offset and detail. Input quoted in a message goes through excerpt
 * or describe_char_at, which shorten, repair or escape it, so that a message stays readable even
 * when the input is malformed UTF-8.
 */
#include <array>
#include <limits>

#include "base/utf8.hpp"
#include "corvel/xml/xml_error.hpp"
#include "xml/builders.hpp"

namespace corvel {
namespace {

// The specification reference for one rule under the two XML versions; rule_reference picks the
// column.
struct RuleText {
  std::string_view xml10;
  std::string_view xml11;
};

// Indexed by WellFormednessRule. A new rule needs its entry at the matching position and a larger
// array size; a row left out at the end would still compile and give empty text.
constexpr std::array<RuleText, 24> kRuleTexts = {{
    {"XML 1.0 §2.1 [1] document", "XML 1.1 §2.1 [1] document"},
    {"XML 1.0 §2.2 [2] Char", "XML 1.1 §2.2 [2] Char, [2a] RestrictedChar"},
    {"XML 1.0 §2.3 [5] Name", "XML 1.1 §2.3 [5] Name"},
    {"XML 1.0 §2.3 [10] AttValue", "XML 1.1 §2.3 [10] AttValue"},
    {"XML 1.0 §2.4 [14] CharData", "XML 1.1 §2.4 [14] CharData"},
    {"XML 1.0 §2.5 [15] Comment", "XML 1.1 §2.5 [15] Comment"},
    {"XML 1.0 §2.6 [16] PI, [17] PITarget", "XML 1.1 §2.6 [16] PI, [17] PITarget"},
    {"XML 1.0 §2.8 [23] XMLDecl", "XML 1.1 §2.8 [23] XMLDecl"},
    {"XML 1.0 §2.8 [22] prolog, [28] doctypedecl", "XML 1.1 §2.8 [22] prolog, [28] doctypedecl"},
    {"XML 1.0 §3.1 [40] STag, [41] Attribute, [44] EmptyElemTag",
     "XML 1.1 §3.1 [40] STag, [41] Attribute, [44] EmptyElemTag"},
    {"XML 1.0 §4.1 [66] CharRef, WFC: Legal Character",
     "XML 1.1 §4.1 [66] CharRef, WFC: Legal Character"},
    {"XML 1.0 §4.1 [67] Reference", "XML 1.1 §4.1 [67] Reference"},
    {"Namespaces in XML 1.0 §4 [7] QName", "Namespaces in XML 1.1 §4 [7] QName"},
    {"Namespaces in XML 1.0 §3, NSC: Reserved Prefixes and Namespace Names",
     "Namespaces in XML 1.1 §3, NSC: Reserved Prefixes and Namespace Names"},
    // Raised only in 1.0 documents; the 1.1 column repeats the 1.0 text so that nothing prints
    // empty should a caller build one by hand.
    {"Namespaces in XML 1.0 §5, NSC: No Prefix Undeclaring",
     "Namespaces in XML 1.0 §5, NSC: No Prefix Undeclaring"},
    {"Namespaces in XML 1.0 §6.3, NSC: Attributes Unique",
     "Namespaces in XML 1.1 §6.3 Uniqueness of Attributes"},
    {"XML 1.0 §3.1, WFC: Unique Att Spec", "XML 1.1 §3.1, WFC: Unique Att Spec"},
    {"Namespaces in XML 1.0 §5, NSC: Prefix Declared",
     "Namespaces in XML 1.1 §5, NSC: Prefix Declared"},
    {"XML 1.0 §4.1, WFC: Entity Declared", "XML 1.1 §4.1, WFC: Entity Declared"},
    {"XML 1.0 §4.3.3 Character Encoding in Entities",
     "XML 1.1 §4.3.3 Character Encoding in Entities"},
    {"XML 1.0 §2.1 [1] document, [39] element", "XML 1.1 §2.1 [1] document, [39] element"},
    {"XML 1.0 §3 [39] element, WFC: Element Type Match",
     "XML 1.1 §3 [39] element, WFC: Element Type Match"},
    {"XML 1.0 §2.4 Character Data and Markup", "XML 1.1 §2.4 Character Data and Markup"},
    {"XML 1.1 §2.11 End-of-Line Handling (not supported inside markup)",
     "XML 1.1 §2.11 End-of-Line Handling (not supported inside markup)"},
}};

// field is the option's identifier, human the phrase put before the measured number.
struct LimitText {
  std::string_view field;
  std::string_view human;
};

// Indexed by ParseLimit, in the same order as the pointers in ParseLimits::effective.
constexpr std::array<LimitText, 9> kLimitTexts = {{
    {"max_depth", "element depth"},
    {"max_name_bytes", "name length in bytes"},
    {"max_namespace_uri_bytes", "namespace URI length in bytes"},
    {"max_attributes", "attributes on one element"},
    {"max_namespace_declarations", "namespace declarations on one element"},
    {"max_namespaces_in_scope", "namespace prefixes in scope"},
    {"max_attribute_value_bytes", "attribute value size in bytes"},
    {"max_text_bytes", "text size in bytes"},
    {"max_nodes", "nodes in the document"},
}};

// Works from the lowest hex digit up, inserting at the front. The do loop gives 0 one digit, and
// min_digits then pads on the left: 0xE9 in upper case with 4 becomes 00E9.
std::string hex(std::uint32_t v, bool upper, int min_digits) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), digits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  while (static_cast<int>(s.size()) < min_digits) s.insert(s.begin(), '0');
  return s;
}

// The debug-escaped form of one character, as messages show it between quotes.
std::string escape_char(char32_t c) {
  switch (c) {
    case 0:
      return "\\0";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '"':
      return "\\\"";
    case '\'':
      return "\\'";
    case '\\':
      return "\\\\";
    default:
      break;
  }
  bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
                 c == 0xFEFF;
  if (control) return "\\u{" + hex(static_cast<std::uint32_t>(c), false, 1) + "}";
  std::string s;
  base::append_utf8(s, c);
  return s;
}

// Input as messages quote it: an ill-formed sequence with its continuation bytes is one U+FFFD.
std::string shown(std::string_view bytes) {
  return base::to_valid_utf8(bytes, base::Utf8Repair::WithContinuations);
}

}  // namespace

// The index is not checked, so rule must be an enumerator with a row in the table.
std::string_view rule_reference(WellFormednessRule rule, bool xml11) {
  const RuleText& t = kRuleTexts[static_cast<std::size_t>(rule)];
  return xml11 ? t.xml11 : t.xml10;
}

std::string_view limit_field_name(ParseLimit kind) {
  return kLimitTexts[static_cast<std::size_t>(kind)].field;
}

std::string_view limit_human_name(ParseLimit kind) {
  return kLimitTexts[static_cast<std::size_t>(kind)].human;
}

// An unset limit becomes the largest 64-bit value, so a test of the form limit < size cannot
// succeed for it. The pointers have to follow the order of ParseLimit.
std::uint64_t ParseLimits::effective(ParseLimit kind) const {
  const std::optional<std::uint64_t>* fields[] = {
      &max_depth,
      &max_name_bytes,
      &max_namespace_uri_bytes,
      &max_attributes,
      &max_namespace_declarations,
      &max_namespaces_in_scope,
      &max_attribute_value_bytes,
      &max_text_bytes,
      &max_nodes,
  };
  return fields[static_cast<std::size_t>(kind)]->value_or(
      std::numeric_limits<std::uint64_t>::max());
}

// Limits not assigned here keep what ParseLimits starts with.
ParseLimits invoice_parse_limits() {
  ParseLimits limits;
  limits.max_depth = 256;
  // As many nodes as the checker's own parse of an invoice takes. What grows per node while
  // validating (IDs, IDREFs, identity-constraint rows, counted diagnostics) stays small.
  limits.max_nodes = 20'000'000;
  // Real invoices declare about a dozen namespaces; these bounds keep per-element namespace
  // work small without refusing any plausible document.
  limits.max_namespace_declarations = 256;
  limits.max_namespaces_in_scope = 512;
  limits.max_attribute_value_bytes = 4u * 1024 * 1024;
  return limits;
}

std::string to_string(const XmlError& error) {
  if (const auto* io = std::get_if<IoError>(&error)) return "I/O error: " + io->text;
  if (const auto* nwf = std::get_if<NotWellFormed>(&error)) {
    std::string s = "not well-formed (";
    s += rule_reference(nwf->rule, nwf->xml11);
    s += ") at byte " + std::to_string(nwf->offset) + ": " + nwf->message;
    return s;
  }
  // With the two cases above ruled out, this is the alternative left; std::get would throw for a
  // further one added without its own branch. The text reads, for example: parse limit max_depth
  // exceeded at byte 900: element depth 257, the limit is 256.
  const auto& lim = std::get<ParseLimitExceeded>(error);
  std::string s = "parse limit ";
  s += limit_field_name(lim.kind);
  s += " exceeded at byte " + std::to_string(lim.offset) + ": ";
  s += limit_human_name(lim.kind);
  s += " " + std::to_string(lim.actual) + ", the limit is " + std::to_string(lim.limit);
  return s;
}

// Up to 64 bytes are shown whole. Longer input is cut at the first character boundary at or after
// byte 64, so that no character is split, and gets an ellipsis. If that boundary is the end, as
// for 65 bytes ending in a two-byte character, nothing is cut.
std::string excerpt(std::string_view bytes) {
  constexpr std::size_t kMax = 64;
  if (bytes.size() <= kMax) return shown(bytes);
  const std::size_t k = base::utf8_boundary_at_or_after(bytes, kMax);
  if (k >= bytes.size()) return shown(bytes);
  return shown(bytes.substr(0, k)) + "…";
}

// pos is a copy: decode_utf8 advances it, and the caller's offset stays put.
std::optional<char32_t> decode_char_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  return base::decode_utf8(text, pos);
}

// At least four digits are printed, so 0xE9 gives U+00E9.
std::string code_point_text(std::uint32_t c) {
  if (c > 0x10FFFF) return "a code point above U+10FFFF";
  return "U+" + hex(c, true, 4);
}

// ASCII is shown quoted and escaped; other characters also get their code point, as in 'é'
// (U+00E9). A pos at or past the end is worded as the end of the tag, whatever text was passed.
std::string describe_char_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return "the end of the tag";
  auto c = decode_char_at(text, pos);
  if (!c) return "a byte that is not UTF-8";
  if (*c < 0x80) return "'" + escape_char(*c) + "'";
  return "'" + escape_char(*c) + "' (" + code_point_text(static_cast<std::uint32_t>(*c)) + ")";
}

// Falls back to U+FFFF when nothing decodes at pos. doctype and cdata test for UTF-8 before they
// call this.
std::string char_not_allowed_message(std::string_view text, std::size_t pos) {
  auto c = decode_char_at(text, pos);
  return code_point_text(c ? static_cast<std::uint32_t>(*c) : 0xFFFF) +
         " is not allowed as a character here";
}

// offset goes into the error as it is, unlike in not_utf8_error, which adds base to a parser
// position.
XmlError instance_not_utf8_error(std::uint64_t offset, bool xml11) {
  return NotWellFormed{"bytes that are not UTF-8", offset, WellFormednessRule::Encoding, xml11};
}

XmlError prefix_not_bound_error(std::uint64_t offset, bool xml11, std::string_view prefix) {
  return NotWellFormed{"the prefix '" + excerpt(prefix) + "' is not bound to a namespace in scope",
                       offset, WellFormednessRule::PrefixDeclared, xml11};
}

XmlError unclosed_elements_error(std::uint64_t offset, bool xml11, std::uint64_t count) {
  return NotWellFormed{"the input ends inside " + std::to_string(count) + " element" +
                           (count == 1 ? "" : "s") + " not closed",
                       offset, WellFormednessRule::Element, xml11};
}

namespace detail {

XmlError not_utf8_error(std::uint64_t base, bool xml11, std::uint64_t pos) {
  return NotWellFormed{
      "bytes that are not UTF-8 (XML 1.0 §4.3.3: a fatal error; the readers read UTF-8)",
      base + pos, Rule::Encoding, xml11};
}

// Compares with the UTF-8 bytes of U+0085 and U+2028. pos may equal the size, which gives false,
// but substr throws if it is beyond.
bool starts_with_nel_or_ls(std::string_view text, std::size_t pos) {
  return text.substr(pos, 2) == "\xC2\x85" || text.substr(pos, 3) == "\xE2\x80\xA8";
}

// Chooses the most specific error: bad UTF-8 first, then in XML 1.1 a NEL or LINE SEPARATOR, and
// only then the caller's rule and message. pos may be the end of text, where the first two do not
// apply.
XmlError markup_char_error(std::uint64_t base, bool xml11, std::string_view text,
                           std::uint64_t text_pos, std::size_t pos, Rule rule,
                           std::string message) {
  if (pos < text.size() && !decode_char_at(text, pos)) {
    return not_utf8_error(base, xml11, text_pos + pos);
  }
  if (xml11 && starts_with_nel_or_ls(text, pos)) {
    return not_well_formed(base, xml11, Rule::LineEndInMarkup, text_pos + pos,
                           "a NEL or LINE SEPARATOR used as white space inside markup (XML 1.1 "
                           "reads it as a line feed; this reader does not support it there)");
  }
  return not_well_formed(base, xml11, rule, text_pos + pos, std::move(message));
}

std::string quoted(std::string_view bytes) { return "'" + excerpt(bytes) + "'"; }

}  // namespace detail
}  // namespace corvel
