// The lexer: names, numbers, string literals, symbols; comments and blanks are skipped.
#include "lexer.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "compiler.hpp"

namespace xpath::detail {

namespace {

// The start characters of XML names without the colon, which lex_one() handles itself as it joins
// prefix and local name.
bool is_name_start(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

// A hyphen and a dot belong to names, so "a-1" is one name and not a subtraction.
bool is_name_char(char32_t c) {
  if (c < 0x80) return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9');
  return is_name_start(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Walks the text once with i_ as the one cursor. lex_one() and its helpers set the type and move
// i_ past the token; run() then takes start, end and text from where i_ stood before and after.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  std::vector<Token> run() {
    std::vector<Token> out;
    for (;;) {
      skip_space();
      Token t;
      t.start = static_cast<std::uint32_t>(i_);
      // The end token is empty and lies at the end of the text, so an error there still has a
      // place.
      if (i_ >= s_.size()) {
        t.end = t.start;
        out.push_back(t);
        return out;
      }
      lex_one(t);
      t.end = static_cast<std::uint32_t>(i_);
      t.text = s_.substr(t.start, t.end - t.start);
      out.push_back(std::move(t));
    }
  }

 private:
  [[noreturn]] void fail(std::size_t at, std::string message) {
    // Marks one byte at `at`, or nothing when `at` is the end of the text.
    throw StaticError{"XPST0003", std::move(message), static_cast<std::uint32_t>(at),
                      static_cast<std::uint32_t>(std::min(s_.size(), at + 1))};
  }

  // `len` is 0 at the end of the text, and callers test it first; bytes that are no UTF-8 are read
  // as U+FFFD.
  char32_t peek_cp(std::size_t at, std::size_t& len) const {
    if (at >= s_.size()) {
      len = 0;
      return 0;
    }
    std::size_t p = at;
    auto c = base::decode_utf8(s_, p);
    len = p - at;
    return c.value_or(0xFFFD);
  }

  void skip_space() {
    for (;;) {
      while (i_ < s_.size() && is_space(s_[i_])) ++i_;
      if (i_ + 1 < s_.size() && s_[i_] == '(' && s_[i_ + 1] == ':') {
        std::size_t start = i_;
        // Comments nest: "(: a (: b :) c :)" takes the depth through 1, 2, 1, 0 and ends there.
        // Both bytes of a mark are consumed, so "(:)" opens a comment and does not close it.
        int depth = 0;
        while (i_ < s_.size()) {
          if (s_.compare(i_, 2, "(:") == 0) {
            ++depth;
            i_ += 2;
          } else if (s_.compare(i_, 2, ":)") == 0) {
            --depth;
            i_ += 2;
            if (depth == 0) break;
          } else {
            ++i_;
          }
        }
        if (depth != 0) fail(start, "unterminated comment");
        continue;
      }
      return;
    }
  }

  // Returns the end of the name that starts at `at`, or `at` itself when none does. Bytes below
  // 0x80 are judged without decoding.
  std::size_t ncname_end(std::size_t at) const {
    auto ascii_start = [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    auto ascii_char = [&](char c) {
      return ascii_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    };
    std::size_t len = 0;
    if (at < s_.size() && static_cast<unsigned char>(s_[at]) < 0x80) {
      if (!ascii_start(s_[at])) return at;
      ++at;
    } else {
      char32_t c = peek_cp(at, len);
      if (len == 0 || !is_name_start(c)) return at;
      at += len;
    }
    while (at < s_.size()) {
      if (static_cast<unsigned char>(s_[at]) < 0x80) {
        if (!ascii_char(s_[at])) return at;
        ++at;
        continue;
      }
      char32_t c = peek_cp(at, len);
      if (len == 0 || !is_name_char(c)) return at;
      at += len;
    }
    return at;
  }

  void lex_one(Token& t) {
    char c = s_[i_];
    if (c == '"' || c == '\'') return lex_string(t, c);
    // Makes ".5" a number while ".." and "./" stay symbols.
    if (is_digit(c) || (c == '.' && i_ + 1 < s_.size() && is_digit(s_[i_ + 1]))) {
      return lex_number(t);
    }
    // Has to come before the names, or the Q would be taken as one.
    if (c == 'Q' && i_ + 1 < s_.size() && s_[i_ + 1] == '{') {
      fail(i_, "URI-qualified names (Q{...}) are not supported");
    }
    std::size_t e = ncname_end(i_);
    if (e > i_) {
      t.type = Tok::name;
      t.local = s_.substr(i_, e - i_);
      // A QName has no blanks around its colon; "::" is the axis separator.
      if (e + 1 < s_.size() && s_[e] == ':' && s_[e + 1] != ':') {
        if (s_[e + 1] == '*') {
          t.type = Tok::prefix_star;
          t.prefix = t.local;
          t.local = {};
          i_ = e + 2;
          return;
        }
        std::size_t e2 = ncname_end(e + 1);
        // Without a name after the colon nothing of it is consumed: "a:1" gives the name a, then
        // the symbol ":", then the number 1.
        if (e2 > e + 1) {
          t.prefix = t.local;
          t.local = s_.substr(e + 1, e2 - e - 1);
          i_ = e2;
          return;
        }
      }
      i_ = e;
      return;
    }
    if (c == '*') {
      if (i_ + 1 < s_.size() && s_[i_ + 1] == ':') {
        std::size_t e2 = ncname_end(i_ + 2);
        if (e2 > i_ + 2) {
          t.type = Tok::star_local;
          t.local = s_.substr(i_ + 2, e2 - i_ - 2);
          i_ = e2;
          return;
        }
      }
      t.type = Tok::star;
      ++i_;
      return;
    }
    // Two-character symbols first, then single characters.
    static constexpr std::string_view kPairs[] = {
        "..", "//", "::", ":=", "!=", "<=", ">=", "<<", ">>", "||", "=>"};
    if (i_ + 1 < s_.size()) {
      for (std::string_view pair : kPairs) {
        if (s_[i_] == pair[0] && s_[i_ + 1] == pair[1]) {
          t.type = Tok::symbol;
          i_ += 2;
          return;
        }
      }
    }
    static constexpr std::string_view kSingles = "()[]{},$@./|=<>+-?!#:;";
    if (kSingles.find(c) != std::string_view::npos) {
      t.type = Tok::symbol;
      ++i_;
      return;
    }
    fail(i_, "unexpected character");
  }

  // The decoded text goes to `value`: 'it''s' gives it's, and the other kind of quote is an
  // ordinary character. An unterminated literal is reported at its opening quote.
  void lex_string(Token& t, char quote) {
    std::size_t start = i_++;
    t.type = Tok::string;
    for (;;) {
      if (i_ >= s_.size()) fail(start, "unterminated string literal");
      if (s_[i_] == quote) {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == quote) {
          t.value += quote;
          i_ += 2;
          continue;
        }
        ++i_;
        return;
      }
      t.value += s_[i_++];
    }
  }

  // The type changes as parts are found: "12" is an integer, "1." and ".5" are decimals, "1e3" is
  // a double. An e without digits is an error and not the start of a name.
  void lex_number(Token& t) {
    std::size_t start = i_;
    t.type = Tok::integer;
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    if (i_ < s_.size() && s_[i_] == '.') {
      t.type = Tok::decimal;
      ++i_;
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      std::size_t j = i_ + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      if (j < s_.size() && is_digit(s_[j])) {
        t.type = Tok::dbl;
        i_ = j;
        while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
      } else {
        fail(start, "invalid numeric literal");
      }
    }
    // A numeric literal must not run into a name or another dot ("10div", "1.2.3").
    std::size_t len = 0;
    char32_t next = peek_cp(i_, len);
    if (len != 0 && (is_name_start(next) || next == '.')) fail(start, "invalid numeric literal");
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

// The views in the tokens point into `text`, which must outlive them.
std::vector<Token> lex(std::string_view text) { return Lexer(text).run(); }

}  // namespace xpath::detail
