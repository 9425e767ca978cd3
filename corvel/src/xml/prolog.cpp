// Markup events other than tags, text and references: CDATA sections, comments, the XML
// declaration, processing instructions and the end of input.
#include "base/utf8.hpp"
#include "xml/reader_state.hpp"
#include "xml/scan.hpp"

namespace corvel {

using detail::is_s;

namespace {

// value is the text between the quotes; end is the offset after the closing one.
struct Pseudo {
  std::string_view value;
  std::size_t end;
};

// From pos: S? '=' S? and a quoted value; none when a piece is missing.
std::optional<Pseudo> read_pseudo_attribute_value(std::string_view t, std::size_t pos) {
  std::size_t i = pos;
  while (i < t.size() && is_s(static_cast<unsigned char>(t[i]))) ++i;
  if (i >= t.size() || t[i] != '=') return std::nullopt;
  ++i;
  while (i < t.size() && is_s(static_cast<unsigned char>(t[i]))) ++i;
  if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) return std::nullopt;
  std::size_t close = t.find(t[i], i + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return Pseudo{t.substr(i + 1, close - i - 1), close + 1};
}

bool is_enc_name(std::string_view v) {
  if (v.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(v[0])) return false;
  for (char c : v.substr(1)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// Needs at least one digit after the point: 1.0 and 1.10 pass, 1. and 2.0 do not.
bool is_version_num(std::string_view v) {
  if (v.size() < 3 || v.substr(0, 2) != "1.") return false;
  for (char c : v.substr(2))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Hands the event to the handler for its kind. Kinds outside the list must be dealt with before
// this call; reaching the end is reported as an internal error.
Status XmlReader::State::prolog(const detail::RawEvent& raw) {
  using detail::RawKind;
  switch (raw.kind) {
    case RawKind::CData:
      return cdata(raw);
    case RawKind::Comment:
      return comment(raw);
    case RawKind::XmlDecl:
      return xml_decl(raw);
    case RawKind::Pi:
      return pi(raw);
    case RawKind::Doctype:
      return doctype(raw);
    case RawKind::Eof:
      return end_of_input(raw);
    default:
      break;
  }
  return base::Err(IoError{std::make_error_code(std::errc::invalid_argument),
                           "internal error: entered unreachable code: handled by `check`"});
}

Status XmlReader::State::cdata(const detail::RawEvent& raw) {
  std::string_view c = raw.content(doc);
  event_start = raw.start;
  // Depth 0 covers both the prolog and what follows the root element.
  if (depth == 0) {
    return base::Err(nwf(Rule::Document, raw.start, "a CDATA section outside the root element"));
  }
  // Encoding is checked before characters, because the message for an illegal character decodes
  // the text at its offset. An error from count_node in turn takes precedence over the size limit.
  std::size_t valid = base::utf8_valid_prefix(c);
  if (valid < c.size()) return base::Err(not_utf8(raw.content_start + valid));
  if (auto bad = detail::find_illegal_char(c, xml11)) {
    return base::Err(nwf(Rule::Char, raw.content_start + *bad, char_not_allowed_message(c, *bad)));
  }
  if (Status st = count_node(raw.start); !st) return st;
  if (lim(ParseLimit::MaxTextBytes) < c.size()) {
    return base::Err(over(ParseLimit::MaxTextBytes, c.size(), raw.start));
  }
  return {};
}

Status XmlReader::State::comment(const detail::RawEvent& raw) {
  std::string_view c = raw.content(doc);
  event_start = raw.start;
  std::size_t valid = base::utf8_valid_prefix(c);
  if (valid < c.size()) return base::Err(not_utf8(raw.content_start + valid));
  // A dash is a problem when another follows or when it is the last byte, since it would then
  // touch the closing dashes: in a-b neither holds, in a- the dash at 1 is refused.
  auto dash_problem = [&](std::size_t i) {
    return c[i] == '-' && (i + 1 == c.size() || c[i + 1] == '-');
  };
  // An offset equal to the size stands for no problem found.
  std::size_t at = c.size();
  Rule rule = Rule::Comment;
  if (!xml11) {
    // The predicate sets rule as well as answering, so that the message built below fits the byte
    // it stopped at.
    at = detail::scan_interesting(c, 0, '-', '-', [&](std::size_t i) {
      unsigned char b = static_cast<unsigned char>(c[i]);
      if (detail::is_refused_control(b) || detail::is_fffe_ffff(c, i)) {
        rule = Rule::Char;
        return true;
      }
      return dash_problem(i);
    });
  } else {
    // XML 1.1 refuses further characters, which is_refused_11 tests for. The first problem ends
    // the loop, and the character tests come before the dash test.
    for (std::size_t i = 0; i < c.size(); ++i) {
      unsigned char b = static_cast<unsigned char>(c[i]);
      if (detail::is_refused_control(b) || detail::is_fffe_ffff(c, i) ||
          detail::is_refused_11(c, i)) {
        rule = Rule::Char;
        at = i;
        break;
      }
      if (dash_problem(i)) {
        at = i;
        break;
      }
    }
  }
  if (at < c.size()) {
    return base::Err(nwf(rule, raw.content_start + at, detail::comment_error_message(c, at, rule)));
  }
  if (Status st = count_node(raw.start); !st) return st;
  if (lim(ParseLimit::MaxTextBytes) < c.size()) {
    return base::Err(over(ParseLimit::MaxTextBytes, c.size(), raw.start));
  }
  return {};
}

// Reads version, then optional encoding, then optional standalone, with q kept just past the last
// piece read. The reader's xml11 and declaration change only once the whole declaration has been
// accepted.
Status XmlReader::State::xml_decl(const detail::RawEvent& raw) {
  std::string_view c = raw.content(doc);
  const std::uint64_t c0 = raw.content_start;
  event_start = raw.start;
  if (events != 0 || raw.start != declaration_start) {
    return base::Err(nwf(Rule::XmlDecl, raw.start,
                         "an XML declaration that is not at the start of the document"));
  }
  // Replaces the message when a NEL or LINE SEPARATOR occurs anywhere in the declaration,
  // whichever piece failed to parse; the offset stays that of the failing piece.
  auto decl_error = [&](std::uint64_t offset, std::string message) -> Status {
    if (c.find("\xC2\x85") != std::string_view::npos ||
        c.find("\xE2\x80\xA8") != std::string_view::npos) {
      message = "a NEL or LINE SEPARATOR inside the XML declaration (XML 1.1 §2.11: a fatal error)";
    }
    return base::Err(nwf(Rule::XmlDecl, offset,
                         message + " (the declaration is '<?xml' S version, then optionally S "
                                   "encoding, then optionally S standalone 'yes' or 'no')"));
  };
  std::size_t valid = base::utf8_valid_prefix(c);
  if (valid < c.size()) return base::Err(not_utf8(c0 + valid));
  // The content starts with the target xml, three bytes, so white space has to begin at 3.
  std::size_t p = 3;
  while (p < c.size() && is_s(static_cast<unsigned char>(c[p]))) ++p;
  // Five bytes, '<?xml', lie before the place where white space was needed.
  if (p == 3) return decl_error(raw.start + 5, "the XML declaration does not start with version");
  if (c.substr(p, 7) != "version") {
    return decl_error(c0 + p, "the XML declaration does not start with version");
  }
  auto version = read_pseudo_attribute_value(c, p + 7);
  if (!version) return decl_error(c0 + p, "version has no quoted value");
  if (!is_version_num(version->value)) {
    return decl_error(
        c0 + p, "version '" + excerpt(version->value) + "' is not a VersionNum ('1.' digits)");
  }
  XmlDeclaration decl;
  decl.version = std::string(version->value);
  std::size_t q = version->end;
  auto after_s = [&](std::size_t from) {
    std::size_t r = from;
    while (r < c.size() && is_s(static_cast<unsigned char>(c[r]))) ++r;
    return r;
  };
  // r > q demands white space before the keyword. In version="1.0"encoding="x" both optional
  // pieces are passed over and the check for leftovers at the end reports the 'e'. The same check
  // refuses an encoding placed after standalone.
  if (std::size_t r = after_s(q); r > q && c.substr(r, 8) == "encoding") {
    auto enc = read_pseudo_attribute_value(c, r + 8);
    if (!enc) return decl_error(c0 + r, "encoding has no quoted value");
    if (!is_enc_name(enc->value)) {
      return decl_error(c0 + r, "encoding '" + excerpt(enc->value) + "' is not an EncName");
    }
    decl.encoding = std::string(enc->value);
    q = enc->end;
  }
  if (std::size_t r = after_s(q); r > q && c.substr(r, 10) == "standalone") {
    auto sd = read_pseudo_attribute_value(c, r + 10);
    if (!sd) return decl_error(c0 + r, "standalone has no quoted value");
    if (sd->value == "yes") {
      decl.standalone = Standalone::Yes;
    } else if (sd->value == "no") {
      decl.standalone = Standalone::No;
    } else {
      return decl_error(c0 + r, "standalone is '" + excerpt(sd->value) + "', not 'yes' or 'no'");
    }
    q = sd->end;
  }
  if (std::size_t r = after_s(q); r < c.size()) {
    return decl_error(c0 + r, "unexpected " + describe_char_at(c, r) + " in the XML declaration");
  }
  // Only the exact text 1.1 switches the rules; 1.2 is a valid version number here but leaves
  // xml11 false. This has to come before decl is moved from.
  xml11 = decl.version == "1.1";
  declaration = std::move(decl);
  return {};
}

Status XmlReader::State::pi(const detail::RawEvent& raw) {
  std::string_view c = raw.content(doc);
  event_start = raw.start;
  std::size_t valid = base::utf8_valid_prefix(c);
  if (valid < c.size()) return base::Err(not_utf8(raw.content_start + valid));
  if (Status st = detail::check_pi_target(c, base, xml11, raw.content_start); !st) return st;
  // The target runs to the first white space or the end, so in a b it is 1 byte long. It alone is
  // held to the name limit; the text limit below covers the whole content, target included.
  std::size_t target = 0;
  while (target < c.size() && !is_s(static_cast<unsigned char>(c[target]))) ++target;
  if (lim(ParseLimit::MaxNameBytes) < target) {
    return base::Err(over(ParseLimit::MaxNameBytes, target, raw.content_start));
  }
  if (Status st = count_node(raw.start); !st) return st;
  if (lim(ParseLimit::MaxTextBytes) < c.size()) {
    return base::Err(over(ParseLimit::MaxTextBytes, c.size(), raw.start));
  }
  return {};
}

// Open elements are reported first. With none open, the input is complete unless the state is
// still BeforeRoot, which means that no root element was found.
Status XmlReader::State::end_of_input(const detail::RawEvent& raw) {
  event_start = raw.end;
  if (depth > 0) {
    return base::Err(
        nwf(Rule::Element, raw.end, "the input ends inside " + open_element_description()));
  }
  if (doc_state != DocumentState::BeforeRoot) return {};
  return base::Err(nwf(Rule::Document, raw.end, "the document has no root element"));
}

}  // namespace corvel
