// The tokens of identity-constraint XPath expressions.
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "corvel/parser/identity_xpath.hpp"

namespace corvel {
namespace {

using Kind = IdentityXPathToken::Kind;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_numeric(char32_t c) {
  const base::GeneralCategory g = base::general_category(c);
  return g == base::GeneralCategory::Nd || g == base::GeneralCategory::Nl ||
         g == base::GeneralCategory::No;
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Stricter than name_char: digits, '-' and '.' may continue a name but not begin one. "a2" is
// therefore one name, while "2a" fails at its first character.
bool name_start(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || c == '_';
  return base::is_alphabetic(c);
}

bool name_char(char32_t c) {
  if (c < 0x80) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
  }
  return c == 0xB7 || (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040 ||
         base::is_alphabetic(c) || is_numeric(c);
}

// Decodes one character and sets next to the position after it. Malformed UTF-8 yields U+FFFD and
// moves on by one byte, so a caller's loop always makes progress.
char32_t char_at(std::string_view text, std::size_t pos, std::size_t& next) {
  next = pos;
  auto c = base::decode_utf8(text, next);
  if (!c) {
    next = pos + 1;
    return 0xFFFD;
  }
  return *c;
}

IdentityLexError lex_error(std::string message, std::size_t position) {
  return IdentityLexError{std::move(message), position};
}

}  // namespace

// Positions are byte offsets with an exclusive end. "a//b" gives a name at 0 to 1, DoubleSlash at
// 1 to 3 and a name at 3 to 4. Empty or blank text gives an empty list, not an error; whether the
// tokens form a valid path is not decided here.
base::Result<std::vector<IdentityXPathToken>, IdentityLexError> tokenize_identity_xpath(
    std::string_view text) {
  std::vector<IdentityXPathToken> tokens;
  std::size_t pos = 0;
  // Also advances pos to the token's end, so each case can simply continue with the scan.
  auto push = [&](Kind kind, std::size_t start, std::size_t end, std::string_view t = {}) {
    tokens.push_back(IdentityXPathToken{kind, t, start, end});
    pos = end;
  };
  while (true) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
    if (pos >= text.size()) break;
    const std::size_t start = pos;
    const char c = text[pos];
    // At the last character this is '\0', which matches none of the two-character tests below, so
    // the single form is chosen without reading past the end.
    const char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
    switch (c) {
      case '*':
        push(Kind::Star, start, start + 1);
        continue;
      case '|':
        push(Kind::Pipe, start, start + 1);
        continue;
      case '@':
        push(Kind::At, start, start + 1);
        continue;
      case '/':
        if (next == '/') {
          push(Kind::DoubleSlash, start, start + 2);
        } else {
          push(Kind::Slash, start, start + 1);
        }
        continue;
      case ':':
        if (next == ':') {
          push(Kind::DoubleColon, start, start + 2);
        } else {
          push(Kind::Colon, start, start + 1);
        }
        continue;
      case '.':
        // Seen only where a token starts. In "a..b" the dots are name characters, so the whole
        // text becomes one name.
        if (next == '.') {
          return base::Err(
              lex_error("parent axis `..` is not allowed in identity-constraint XPath", start));
        }
        push(Kind::Dot, start, start + 1);
        continue;
      case '(':
        return base::Err(
            lex_error("function calls are not allowed in identity-constraint XPath", start));
      case '[':
        return base::Err(
            lex_error("predicates `[...]` are not allowed in identity-constraint XPath", start));
      default:
        break;
    }
    std::size_t after = 0;
    const char32_t first = char_at(text, start, after);
    // U+FFFD is not alphabetic, so malformed bytes at a token start end up here too and are shown
    // as that character.
    if (!name_start(first)) {
      std::string shown;
      base::append_utf8(shown, first);
      return base::Err(lex_error("unexpected character `" + shown + "`", start));
    }
    std::size_t end = after;
    while (end < text.size()) {
      std::size_t following = 0;
      const char32_t ch = char_at(text, end, following);
      // The character that ends the name is not consumed; end still points at it and the outer
      // loop reads it again. "child::a" thus stops at 5, where DoubleColon begins.
      if (!name_char(ch)) break;
      end = following;
    }
    push(Kind::NCName, start, end, text.substr(start, end - start));
  }
  return tokens;
}

}  // namespace corvel
