// The document type declaration: checked for well-formedness and passed over. No entity,
// attribute default or element declaration in it takes effect.
#include "base/utf8.hpp"
#include "corvel/xml/xml_names.hpp"
#include "xml/reader_state.hpp"

namespace corvel {

using detail::is_s;

namespace {

// text is a view of the bytes between the quotes; end is the offset just past the closing quote,
// where the caller goes on reading.
struct Literal {
  std::string_view text;
  std::size_t end;
};

// pos has to be on the opening quote. The literal closes at the next quote of the same kind, so
// the other kind may stand inside: for "a'b" at 0 the closing quote is at 4 and end is 5. Returns
// none if no quote is at pos or it is not closed.
std::optional<Literal> read_quoted_literal(std::string_view t, std::size_t pos) {
  if (pos >= t.size() || (t[pos] != '"' && t[pos] != '\'')) return std::nullopt;
  std::size_t close = t.find(t[pos], pos + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return Literal{t.substr(pos + 1, close - pos - 1), close + 1};
}

bool is_pubid_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case ' ':
    case '\r':
    case '\n':
    case '-':
    case '\'':
    case '(':
    case ')':
    case '+':
    case ',':
    case '.':
    case '/':
    case ':':
    case '=':
    case '?':
    case ';':
    case '!':
    case '*':
    case '#':
    case '@':
    case '$':
    case '_':
    case '%':
      return true;
    default:
      return false;
  }
}

// Returns i unchanged when no white space starts there, so comparing the result with i tells
// whether any was skipped.
std::size_t skip_s(std::string_view t, std::size_t i) {
  while (i < t.size() && is_s(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

// Checks the document type declaration's content; positions are relative to it and cs is its
// parser position.
class DoctypeCheck {
 public:
  DoctypeCheck(std::string_view content, std::uint64_t cs, std::uint64_t base, bool xml11)
      : c_(content), cs_(cs), base_(base), xml11_(xml11) {}

  // Reads the name, then hands over to external_id or subset, which finish the check. Content that
  // ends after the name is complete. The first problem found ends the check.
  Status run() {
    auto name = scan_name(c_, 0);
    if (!name) {
      std::size_t e = 0;
      while (e < c_.size() && !is_s(static_cast<unsigned char>(c_[e]))) ++e;
      return fail(Rule::Name, 0,
                  "the document type name '" + excerpt(c_.substr(0, e)) + "' is not a Name");
    }
    std::size_t p = name->end;
    if (p >= c_.size()) return {};
    // '[' may follow the name directly, so a[ is accepted; anything else has to be separated by
    // white space.
    if (!is_s(static_cast<unsigned char>(c_[p])) && c_[p] != '[') {
      return markup(p, "the document type name is followed by " + describe_char_at(c_, p));
    }
    std::size_t r = skip_s(c_, p);
    if (r >= c_.size()) return {};
    if (c_[r] == '[') return subset(r + 1);
    // Only six bytes are compared: SYSTEMx gets through here and is refused in external_id, which
    // wants white space after the keyword.
    std::string_view keyword = c_.substr(r, 6);
    if (r > p && (keyword == "SYSTEM" || keyword == "PUBLIC")) return external_id(r);
    return markup(r, describe_char_at(c_, r) + " where an external identifier or '[' was expected");
  }

 private:
  Status fail(Rule rule, std::size_t pos, std::string message) const {
    return base::Err(detail::not_well_formed(base_, xml11_, rule, cs_ + pos, std::move(message)));
  }
  // For places where white space could have stood: markup_char_error replaces rule and message
  // when the byte at pos is not UTF-8 or, under XML 1.1, starts a NEL or LINE SEPARATOR. as_xml11
  // turns the 1.1 treatment on regardless of xml11_.
  Status markup(std::size_t pos, std::string message, bool as_xml11 = false) const {
    return base::Err(detail::markup_char_error(base_, xml11_ || as_xml11, c_, cs_, pos,
                                               Rule::DoctypeDecl, std::move(message)));
  }

  // r is the offset of the keyword run has matched. SYSTEM takes one literal, PUBLIC two. In a
  // PUBLIC "p" "s" r is 2, the first literal runs from 9 to end 12, and the second from 13 to end
  // 16, where the content ends.
  Status external_id(std::size_t r) {
    std::string keyword(c_.substr(r, 6));
    std::size_t p = r + 6;
    if (p >= c_.size() || !is_s(static_cast<unsigned char>(c_[p]))) {
      return markup(p, keyword + " is not followed by white space and a literal");
    }
    std::size_t s = skip_s(c_, p);
    if (keyword == "PUBLIC") {
      auto pub = read_quoted_literal(c_, s);
      if (!pub) {
        return fail(Rule::DoctypeDecl, s,
                    "PUBLIC is not followed by a quoted public identifier ([12] PubidLiteral)");
      }
      for (std::size_t i = 0; i < pub->text.size(); ++i) {
        if (!is_pubid_char(static_cast<unsigned char>(pub->text[i]))) {
          // s is on the opening quote, so the identifier's first byte is at s + 1.
          std::size_t at = s + 1 + i;
          return fail(
              Rule::DoctypeDecl, at,
              describe_char_at(c_, at) + " is not allowed in a public identifier ([13] PubidChar)");
        }
      }
      p = pub->end;
      if (p >= c_.size() || !is_s(static_cast<unsigned char>(c_[p]))) {
        return markup(p,
                      "the public identifier is not followed by white space and a system literal");
      }
      s = skip_s(c_, p);
    }
    auto sys = read_quoted_literal(c_, s);
    if (!sys)
      return fail(Rule::DoctypeDecl, s, "a system literal is not quoted ([11] SystemLiteral)");
    p = skip_s(c_, sys->end);
    if (p >= c_.size()) return {};
    if (c_[p] == '[') return subset(p + 1);
    return markup(p, describe_char_at(c_, p) + " where '[' or '>' was expected");
  }

  // i starts just past '['. A round skips white space and consumes one item, leaving i past it,
  // until ']' or an error. Markup declarations are only measured: quotes must pair up and a '>'
  // must follow, while their inner grammar is not looked at.
  Status subset(std::size_t i) {
    static constexpr std::string_view kKeywords[] = {"<!ELEMENT", "<!ATTLIST", "<!ENTITY",
                                                     "<!NOTATION"};
    while (true) {
      i = skip_s(c_, i);
      if (i >= c_.size())
        return fail(Rule::DoctypeDecl, c_.size(), "the internal subset is not closed by ']'");
      std::string_view rest = c_.substr(i);
      if (rest[0] == '%') {
        // The reference is stepped over and not expanded: for %ent; at 0 the name ends at 4, on
        // the ';', and reading goes on at 5.
        auto name = scan_name(c_, i + 1);
        if (!name || name->end >= c_.size() || c_[name->end] != ';') {
          return fail(Rule::DoctypeDecl, i,
                      "'%' does not start a parameter-entity reference ('%' Name ';')");
        }
        i = name->end + 1;
        continue;
      }
      if (rest[0] == ']') {
        std::size_t p = skip_s(c_, i + 1);
        if (p >= c_.size()) return {};
        return markup(p, describe_char_at(c_, p) + " after the internal subset");
      }
      if (rest.substr(0, 4) == "<!--") {
        // The search starts after the four opening bytes so that the opening dashes cannot also
        // serve as closing ones.
        std::size_t close = c_.find("-->", i + 4);
        if (close == std::string_view::npos) {
          return fail(Rule::DoctypeDecl, i, "a comment in the internal subset is not closed");
        }
        std::string_view body = c_.substr(i + 4, close - i - 4);
        std::size_t dd = body.find("--");
        // A comment may neither contain two dashes in a row nor end in one. In <!--a---> the close
        // is found at 6, the body is a-, and its last dash gives bad = 1, reported at offset 5.
        std::size_t bad = dd != std::string_view::npos            ? dd
                          : (!body.empty() && body.back() == '-') ? body.size() - 1
                                                                  : std::string_view::npos;
        if (bad != std::string_view::npos) {
          return fail(Rule::Comment, i + 4 + bad,
                      detail::comment_error_message(body, bad, Rule::Comment));
        }
        i = close + 3;
        continue;
      }
      if (rest.substr(0, 2) == "<?") {
        std::size_t close = c_.find("?>", i + 2);
        if (close == std::string_view::npos) {
          return fail(Rule::DoctypeDecl, i,
                      "a processing instruction in the internal subset is not closed");
        }
        Status st =
            detail::check_pi_target(c_.substr(i + 2, close - i - 2), base_, xml11_, cs_ + i + 2);
        if (!st) return st;
        i = close + 2;
        continue;
      }
      bool declaration = false;
      std::size_t after = 0;
      for (std::string_view k : kKeywords) {
        // The size test has to come before the read of the byte after the keyword, as the content
        // may end right there.
        if (rest.substr(0, k.size()) == k && rest.size() > k.size() &&
            is_s(static_cast<unsigned char>(rest[k.size()]))) {
          declaration = true;
          after = i + k.size();
          break;
        }
      }
      if (declaration) {
        std::size_t j = after;
        while (true) {
          if (j >= c_.size()) {
            return fail(Rule::DoctypeDecl, i, "a markup declaration is not closed by '>'");
          }
          char b = c_[j];
          // Literals are skipped whole, so '<' and '>' inside quotes do not count: <!ENTITY e
          // "a>b"> ends at its second '>'.
          if (b == '"' || b == '\'') {
            std::size_t close = c_.find(b, j + 1);
            if (close == std::string_view::npos) {
              return fail(Rule::DoctypeDecl, j, "a literal is not closed");
            }
            j = close + 1;
          } else if (b == '<') {
            return fail(Rule::DoctypeDecl, j, "'<' inside a markup declaration");
          } else if (b == '>') {
            break;
          } else {
            ++j;
          }
        }
        i = j + 1;
        continue;
      }
      for (std::string_view k : kKeywords) {
        if (rest.substr(0, k.size()) == k) {
          // The keyword matched but no white space followed. The message can be empty because
          // markup_char_error makes the same NEL or LINE SEPARATOR test and supplies its own.
          if (xml11_ && detail::starts_with_nel_or_ls(rest, k.size())) {
            return markup(i + k.size(), "", true);
          }
          break;
        }
      }
      std::size_t e = i;
      while (e < c_.size() && !is_s(static_cast<unsigned char>(c_[e]))) ++e;
      return fail(Rule::DoctypeDecl, i,
                  "'" + excerpt(c_.substr(i, e - i)) +
                      "' is not a markup declaration, comment, processing instruction or "
                      "parameter-entity reference");
    }
  }

  std::string_view c_;
  std::uint64_t cs_;
  std::uint64_t base_;
  bool xml11_;
};

}  // namespace

// Checks run from placement to grammar, with DoctypeCheck last, so that it works on text already
// known to be UTF-8 and within the size limit. On success the details that doctype_keyword needs
// are stored.
Status XmlReader::State::doctype(const detail::RawEvent& raw) {
  std::string_view c = raw.content(doc);
  const std::uint64_t cs = raw.content_start;
  event_start = raw.start;
  const bool instance = mode == ReaderMode::InstanceDocument;
  const std::uint64_t place = instance ? raw.start : cs;
  if (doc_state != DocumentState::BeforeRoot) {
    return base::Err(nwf(Rule::DoctypeDecl, place,
                         "a document type declaration after the start of the root element (it "
                         "belongs in the prolog)"));
  }
  if (doctype_seen)
    return base::Err(nwf(Rule::DoctypeDecl, place, "a second document type declaration"));
  // Set before the remaining checks, so a declaration that fails them still counts as seen.
  doctype_seen = true;
  // Ten bytes are '<!DOCTYPE' plus '>'. If they and the content make up the whole event, nothing
  // separated keyword and content: <!DOCTYPEa> has 11 bytes with 1 of content, <!DOCTYPE a> has
  // 12.
  if (instance && raw.end - raw.start == c.size() + 10) {
    return base::Err(markup_char(c, raw.start + 9, 0, Rule::DoctypeDecl,
                                 "'<!DOCTYPE' is not followed by white space"));
  }
  if (lim(ParseLimit::MaxTextBytes) < c.size()) {
    return base::Err(over(ParseLimit::MaxTextBytes, c.size(), cs));
  }
  std::size_t valid = base::utf8_valid_prefix(c);
  if (valid < c.size()) return base::Err(not_utf8(cs + valid));
  if (auto bad = detail::find_illegal_char(c, xml11)) {
    return base::Err(nwf(Rule::Char, cs + *bad, char_not_allowed_message(c, *bad)));
  }
  if (Status st = DoctypeCheck(c, cs, base, xml11).run(); !st) return st;
  // The content's length and hash let check_doctype_keyword confirm later that it is looking at
  // this declaration.
  pending_doctype = PendingDoctype{raw.end, c.size(), detail::fnv1a(c)};
  doctype_raw = doc.substr(raw.start, raw.end - raw.start);
  return {};
}

namespace detail {

// Tests the raw text of the declaration for what the tokenizer does not enforce: the keyword
// "<!DOCTYPE" in upper case, followed by white space.
Status check_doctype_keyword(std::string_view raw, const PendingDoctype& pending,
                             std::uint64_t base, bool xml11) {
  // The content is located from the end, as the white space before it varies: in <!DOCTYPE a>, 12
  // bytes with length 1, it is at 10. If size, final '>' or hash do not fit pending, nothing is
  // tested and the result is success. The size test also guarantees the ten bytes read below.
  if (raw.size() < pending.length + 10 || raw.back() != '>' ||
      fnv1a(raw.substr(raw.size() - 1 - pending.length, pending.length)) != pending.hash) {
    return {};
  }
  // Counted back from the declaration's end, as in 50 - 12 = 38; the comparison keeps the unsigned
  // subtraction from wrapping.
  std::uint64_t start = pending.end > raw.size() ? pending.end - raw.size() : 0;
  if (raw.substr(0, 9) != "<!DOCTYPE") {
    return base::Err(not_well_formed(
        base, xml11, Rule::DoctypeDecl, start,
        "'" + excerpt(raw.substr(0, 9)) + "' is not '<!DOCTYPE' (the keyword is upper case)"));
  }
  if (!is_s(static_cast<unsigned char>(raw[9]))) {
    return base::Err(markup_char_error(base, xml11, raw, start, 9, Rule::DoctypeDecl,
                                       "'<!DOCTYPE' is not followed by white space"));
  }
  return {};
}

}  // namespace detail

// Needs pending_doctype to hold a value, since it is dereferenced unchecked. The value is copied
// before the reset, which clears it so that the same declaration is not tested again.
Status XmlReader::State::doctype_keyword() {
  PendingDoctype pending = *pending_doctype;
  pending_doctype.reset();
  return detail::check_doctype_keyword(doctype_raw, pending, base, xml11);
}

}  // namespace corvel
