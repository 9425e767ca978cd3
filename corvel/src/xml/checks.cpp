// Names, references and name errors that both readers share.
#include "base/utf8.hpp"
#include "corvel/xml/xml_names.hpp"
#include "xml/reader_state.hpp"
#include "xml/scan.hpp"

namespace corvel::detail {
namespace {

// Checks names, references, comments and processing instruction targets for the readers, and words
// the errors they raise. The functions keep no state: each takes a slice of the document with its
// parser position, and the error builders add base to give the document offset. A check returns an
// empty Status or the first rule that failed, so the order of tests inside it decides which error
// a reader sees. Character references pass through two steps, digits to number and then number to
// legal character, which fail with different messages.
bool all_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Gives the whole string when it holds no white space. It picks out what to quote when no Name
// could be scanned to mark the end of the target.
std::string_view up_to_s(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && !is_s(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(0, i);
}

}  // namespace

// scan must come from this same name, since its colon index is used on it. 'a:b' passes: the colon
// is at 1 and 2 is below the size 3. ':b', 'a:' and 'a:b:c' fail.
Status check_qname_shape(std::uint64_t base, bool xml11, std::string_view name,
                         const NameScan& scan, std::string_view word, std::uint64_t name_pos) {
  if (scan.colon_count == 0) return {};
  std::size_t colon = *scan.colon;
  bool ok = colon != 0 && scan.colon_count == 1 && colon + 1 < name.size();
  if (ok) {
    // The local part needs its own test, because a character allowed inside a Name may not start
    // one: 'a:1' scans as a Name but is no QName. Decoding handles a start character of several
    // bytes.
    auto c = decode_char_at(name, colon + 1);
    ok = c && is_name_start_char(*c);
  }
  if (ok) return {};
  return base::Err(not_well_formed(base, xml11, Rule::QName, name_pos,
                                   "the " + std::string(word) + " name '" + excerpt(name) +
                                       "' is not a qualified name (Prefix ':' LocalPart, each an "
                                       "NCName)"));
}

Status check_entity_reference(std::string_view name, std::uint64_t base, bool xml11,
                              std::uint64_t amp_pos) {
  auto scan = scan_name(name, 0);
  // The scan must use up the whole text between '&' and ';', so 'a b', where it stops at 1, is
  // refused.
  if (!scan || scan->end != name.size()) {
    // Bad bytes are reported as an encoding error rather than a malformed reference, placed just
    // after the ampersand. The ASCII test spares plain text the UTF-8 validation.
    if (!all_ascii(name) && !base::is_valid_utf8(name)) {
      return base::Err(not_utf8_error(base, xml11, amp_pos + 1));
    }
    return base::Err(not_well_formed(
        base, xml11, Rule::Reference, amp_pos,
        "'&" + excerpt(name) + ";' is not a reference ([68] EntityRef: '&' Name ';')"));
  }
  if (name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos") return {};
  return base::Err(not_well_formed(base, xml11, Rule::EntityDeclared, amp_pos,
                                   "the entity '" + excerpt(name) +
                                       "' is not declared (only amp, lt, gt, apos and quot are: "
                                       "the readers process no DTD)"));
}

std::optional<std::uint32_t> char_reference_value(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto add = [&](std::uint32_t radix, std::uint32_t d) {
    // Values stop at 0x110000, one past the last code point, so long digit strings cannot wrap
    // round to a legal character. The largest value still multiplied is 0x10FFFF, and times 16
    // plus 15 that fits in 32 bits. Later digits are still checked, so 'x110000g' is malformed,
    // not merely too large.
    if (value < 0x110000) value = value * radix + d;
    if (value > 0x110000) value = 0x110000;
  };
  // Only a lower-case x marks hex; 'X41' goes to the decimal branch and fails on its first
  // character.
  if (digits[0] == 'x') {
    if (digits.size() < 2) return std::nullopt;
    for (char c : digits.substr(1)) {
      std::uint32_t d;
      if (c >= '0' && c <= '9')
        d = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return std::nullopt;
      add(16, d);
    }
  } else {
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      add(10, static_cast<std::uint32_t>(c - '0'));
    }
  }
  return value;
}

// The ranges leave out surrogates, 0xFFFE, 0xFFFF and the capped value 0x110000. XML 1.1 lets a
// reference name the controls 0x1 to 0x1F, where 1.0 allows only tab, line feed and carriage
// return; zero is illegal in both.
bool is_legal_char_value(std::uint32_t v, bool xml11) {
  if ((v >= 0x20 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD) ||
      (v >= 0x10000 && v <= 0x10FFFF)) {
    return true;
  }
  if (xml11) return v >= 0x1 && v < 0x20;
  return v == 0x9 || v == 0xA || v == 0xD;
}

Status check_char_reference(std::string_view digits, std::uint64_t base, bool xml11,
                            std::uint64_t amp_pos) {
  auto value = char_reference_value(digits);
  if (!value) {
    return base::Err(not_well_formed(base, xml11, Rule::CharRef, amp_pos,
                                     "'&#" + excerpt(digits) +
                                         ";' is not a character reference ('&#' digits ';' or "
                                         "'&#x' hex digits ';')"));
  }
  std::uint32_t v = *value;
  if (is_legal_char_value(v, xml11)) return {};
  return base::Err(not_well_formed(base, xml11, Rule::CharRef, amp_pos,
                                   "'&#" + excerpt(digits) + ";' refers to " + code_point_text(v) +
                                       ", which is not an XML character"));
}

// Returns the byte index of the first refused character, or nullopt. The 1.1 loop visits each byte
// because it has the further is_refused_11 test to make.
std::optional<std::size_t> find_illegal_char(std::string_view content, bool xml11) {
  if (!xml11) {
    std::size_t at = scan_interesting(content, 0, '\t', '\t', [&](std::size_t i) {
      unsigned char c = static_cast<unsigned char>(content[i]);
      return is_refused_control(c) || is_fffe_ffff(content, i);
    });
    if (at < content.size()) return at;
    return std::nullopt;
  }
  for (std::size_t i = 0; i < content.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(content[i]);
    if (is_refused_control(c) || is_fffe_ffff(content, i) || is_refused_11(content, i)) return i;
  }
  return std::nullopt;
}

std::string comment_error_message(std::string_view text, std::size_t pos, Rule rule) {
  if (rule == Rule::Comment) {
    // For Rule::Comment, pos is expected at a hyphen. In 'a--b' with pos 1 the next byte is a
    // hyphen too; in 'a-' with pos 1 there is no next byte, so the comment ends in '-'.
    if (pos + 1 < text.size() && text[pos + 1] == '-') return "'--' inside a comment";
    return "a comment ending in '-' ('--->')";
  }
  return char_not_allowed_message(text, pos);
}

// content is everything after '<?' up to the closing '?>', and the tests run from the target
// outwards: Name, what follows it, reserved name, colon, then characters.
Status check_pi_target(std::string_view content, std::uint64_t base, bool xml11,
                       std::uint64_t content_pos) {
  auto scan = scan_name(content, 0);
  if (!scan) {
    return base::Err(not_well_formed(
        base, xml11, Rule::Name, content_pos,
        "the processing instruction target '" + excerpt(up_to_s(content)) + "' is not a Name"));
  }
  std::string_view target = content.substr(0, scan->end);
  // A target that fills the whole content is fine; otherwise white space must follow, so 'a+b'
  // fails at index 1.
  if (scan->end < content.size() && !is_s(static_cast<unsigned char>(content[scan->end]))) {
    return base::Err(markup_char_error(
        base, xml11, content, content_pos, scan->end, Rule::ProcessingInstruction,
        "the processing instruction target '" + excerpt(target) + "' is followed by " +
            describe_char_at(content, scan->end) + ", not by white space"));
  }
  // Setting bit 0x20 folds ASCII case, so 'XML' and 'xMl' match. The size test keeps longer
  // targets such as 'xml-stylesheet' allowed.
  if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
      (target[2] | 0x20) == 'l') {
    return base::Err(
        not_well_formed(base, xml11, Rule::ProcessingInstruction, content_pos,
                        "'" + excerpt(target) +
                            "' is reserved: a processing instruction target is not 'xml' in "
                            "any case"));
  }
  if (scan->colon_count > 0) {
    return base::Err(not_well_formed(base, xml11, Rule::QName, content_pos,
                                     "the processing instruction target '" + excerpt(target) +
                                         "' contains a colon (an NCName is required)"));
  }
  // The search covers the whole content, so its index is added to content_pos as it stands.
  if (auto bad = find_illegal_char(content, xml11)) {
    return base::Err(not_well_formed(base, xml11, Rule::Char, content_pos + *bad,
                                     char_not_allowed_message(content, *bad)));
  }
  return {};
}

XmlError duplicate_attribute_error(std::uint64_t base, bool xml11, std::string_view name,
                                   std::uint64_t name_pos) {
  return not_well_formed(base, xml11, Rule::UniqueAttSpec, name_pos,
                         "the attribute '" + excerpt(name) + "' appears twice in one tag");
}

XmlError unbound_prefix_error(std::uint64_t base, bool xml11, std::string_view prefix,
                              std::string_view word, std::uint64_t name_pos) {
  return not_well_formed(base, xml11, Rule::PrefixDeclared, name_pos,
                         "the prefix '" + excerpt(prefix) + "' of the " + std::string(word) +
                             " name is not bound to a namespace in scope");
}

// Names both attributes because their spelling can differ: p:a and q:a collide when p and q are
// bound to one namespace. The error is placed at the later one.
XmlError duplicate_expanded_name_error(std::uint64_t base, bool xml11, std::string_view earlier,
                                       std::string_view later, std::uint64_t later_pos) {
  return not_well_formed(base, xml11, Rule::AttributesUnique, later_pos,
                         "the attributes '" + excerpt(earlier) + "' and '" + excerpt(later) +
                             "' have the same expanded name");
}

}  // namespace corvel::detail
