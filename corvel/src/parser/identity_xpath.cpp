#include "parser/identity_xpath.hpp"

#include <vector>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace corvel::parser {
namespace {

enum class Tok : std::uint8_t {
  NCName,
  Star,
  Colon,
  Slash,
  DoubleSlash,
  DoubleColon,
  Pipe,
  Dot,
  At
};

struct Token {
  Tok kind;
  std::string_view text;
  std::size_t start, end;
};

struct Failure {
  enum Kind { Lex, Parse, Unbound, Restriction } kind;
  std::size_t position;
  std::string message;
};

std::string display(const Failure& f) {
  std::string pos = std::to_string(f.position);
  switch (f.kind) {
    case Failure::Lex:
      return "identity XPath lex error at position " + pos + ": " + f.message;
    case Failure::Parse:
      return "identity XPath parse error at position " + pos + ": " + f.message;
    case Failure::Unbound:
      return "identity XPath error at position " + pos + ": unbound prefix `" + f.message + "`";
    case Failure::Restriction:
      return "identity XPath restriction at position " + pos + ": " + f.message;
  }
  return f.message;
}

std::string form(const Token& t) {
  switch (t.kind) {
    case Tok::NCName:
      return "NCName(\"" + std::string(t.text) + "\")";
    case Tok::Star:
      return "Star";
    case Tok::Colon:
      return "Colon";
    case Tok::Slash:
      return "Slash";
    case Tok::DoubleSlash:
      return "DoubleSlash";
    case Tok::DoubleColon:
      return "DoubleColon";
    case Tok::Pipe:
      return "Pipe";
    case Tok::Dot:
      return "Dot";
    case Tok::At:
      return "At";
  }
  return "";
}
std::string some(const Token* t) { return t ? "Some(" + form(*t) + ")" : "None"; }

bool name_start(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  return base::is_alphabetic(c);
}
bool name_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
  }
  if (c == 0xB7 || (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040) return true;
  if (base::is_alphabetic(c)) return true;
  base::GeneralCategory g = base::general_category(c);
  return g == base::GeneralCategory::Nd || g == base::GeneralCategory::Nl ||
         g == base::GeneralCategory::No;
}

std::optional<Failure> tokenize(std::string_view s, std::vector<Token>& out) {
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i >= s.size()) return std::nullopt;
    std::size_t start = i;
    char c = s[i];
    auto one = [&](Tok k, std::size_t len) {
      out.push_back({k, {}, start, start + len});
      i = start + len;
    };
    bool next_same = i + 1 < s.size() && s[i + 1] == c;
    switch (c) {
      case '*':
        one(Tok::Star, 1);
        continue;
      case '|':
        one(Tok::Pipe, 1);
        continue;
      case '@':
        one(Tok::At, 1);
        continue;
      case '/':
        one(next_same ? Tok::DoubleSlash : Tok::Slash, next_same ? 2 : 1);
        continue;
      case ':':
        one(next_same ? Tok::DoubleColon : Tok::Colon, next_same ? 2 : 1);
        continue;
      case '.':
        if (next_same) {
          return Failure{Failure::Lex, start,
                         "parent axis `..` is not allowed in identity-constraint XPath"};
        }
        one(Tok::Dot, 1);
        continue;
      case '(':
        return Failure{Failure::Lex, start,
                       "function calls are not allowed in identity-constraint XPath"};
      case '[':
        return Failure{Failure::Lex, start,
                       "predicates `[...]` are not allowed in identity-constraint XPath"};
      default:
        break;
    }
    std::size_t p = i;
    std::optional<char32_t> cp = base::decode_utf8(s, p);
    if (!cp || !name_start(*cp)) {
      std::string ch(s.substr(start, p - start));
      return Failure{Failure::Lex, start, "unexpected character `" + ch + "`"};
    }
    i = p;
    while (i < s.size()) {
      std::size_t q = i;
      std::optional<char32_t> n = base::decode_utf8(s, q);
      if (!n || !name_char(*n)) break;
      i = q;
    }
    out.push_back({Tok::NCName, s.substr(start, i - start), start, i});
  }
}

class Parser {
 public:
  Parser(const std::vector<Token>& tokens, const NamespaceBindings& bindings, NameTable& names)
      : t_(tokens), bindings_(bindings), names_(names) {}

  std::optional<Failure> expression(bool field) {
    if (t_.empty()) {
      return Failure{Failure::Parse, 0,
                     field ? "empty field expression" : "empty selector expression"};
    }
    if (auto f = path(field)) return f;
    while (i_ < t_.size()) {
      if (t_[i_].kind != Tok::Pipe) {
        return Failure{Failure::Parse, t_[i_].start,
                       "unexpected token " + some(&t_[i_]) + " after expression"};
      }
      ++i_;
      if (auto f = path(field)) return f;
    }
    return std::nullopt;
  }

 private:
  const Token* at(std::size_t k) const { return k < t_.size() ? &t_[k] : nullptr; }
  std::size_t end_of_last() const { return t_.empty() ? 0 : t_.back().end; }

  std::optional<Failure> path(bool field) {
    std::vector<bool> attribute_steps;  // one entry per step: is it an attribute step
    bool slash_follows = false;
    if (const Token* dot = at(i_); dot && dot->kind == Tok::Dot) {
      const Token* next = at(i_ + 1);
      if (!next || next->kind == Tok::Pipe) {
        ++i_;
        return std::nullopt;
      }
      if (next->kind == Tok::DoubleSlash) {
        i_ += 2;
      } else if (next->kind == Tok::Slash) {
        ++i_;
        attribute_steps.push_back(false);
        if (i_ + 1 >= t_.size())
          return Failure{Failure::Parse, next->start, "trailing `/` in path"};
        slash_follows = true;
      } else {
        return Failure{Failure::Parse, dot->start, "unexpected token " + some(next) + " after `.`"};
      }
    }
    if (!slash_follows) {
      if (const Token* s = at(i_); s && (s->kind == Tok::Slash || s->kind == Tok::DoubleSlash)) {
        return Failure{Failure::Parse, s->start,
                       "absolute paths are not allowed in identity-constraint XPath"};
      }
      bool attribute = false;
      if (auto f = step(field, attribute)) return f;
      attribute_steps.push_back(attribute);
    }
    while (const Token* s = at(i_)) {
      if (s->kind != Tok::Slash) break;
      if (i_ + 1 >= t_.size()) return Failure{Failure::Parse, s->start, "trailing `/` in path"};
      ++i_;
      bool attribute = false;
      if (auto f = step(field, attribute)) return f;
      attribute_steps.push_back(attribute);
    }
    for (std::size_t k = 0; k + 1 < attribute_steps.size(); ++k) {
      if (attribute_steps[k]) {
        std::size_t pos = i_ < t_.size() ? t_[i_].start : end_of_last();
        return Failure{Failure::Restriction, pos, "attribute step must be the last step in a path"};
      }
    }
    return std::nullopt;
  }

  std::optional<Failure> step(bool field, bool& attribute) {
    const Token* t = at(i_);
    if (!t) return Failure{Failure::Parse, end_of_last(), "unexpected end of expression"};
    if (t->kind == Tok::NCName) {
      const Token* next = at(i_ + 1);
      if (next && next->kind == Tok::DoubleColon) {
        i_ += 2;
        if (t->text == "child") return name_test(false);
        if (t->text == "attribute") {
          if (!field) {
            return Failure{Failure::Restriction, t->start,
                           "attribute axis is not allowed in selector expressions"};
          }
          attribute = true;
          return name_test(true);
        }
        return Failure{Failure::Parse, t->start,
                       "unsupported axis `" + std::string(t->text) +
                           "` in identity-constraint XPath (only `child` and `attribute` are "
                           "allowed)"};
      }
      return name_test(false);
    }
    switch (t->kind) {
      case Tok::Star:
        return name_test(false);
      case Tok::Dot:
        ++i_;
        return std::nullopt;
      case Tok::At:
        if (!field) {
          return Failure{Failure::Restriction, t->start,
                         "attribute axis is not allowed in selector expressions"};
        }
        ++i_;
        attribute = true;
        return name_test(true);
      default:
        return Failure{Failure::Parse, t->start,
                       "unexpected token `" + form(*t) + "` at start of step"};
    }
  }

  std::optional<Failure> name_test(bool) {
    const Token* t = at(i_);
    if (!t) return Failure{Failure::Parse, end_of_last(), "expected name or `*`, found None"};
    if (t->kind == Tok::Star) {
      ++i_;
      return std::nullopt;
    }
    if (t->kind != Tok::NCName) {
      return Failure{Failure::Parse, t->start, "expected name or `*`, found " + some(t)};
    }
    const Token* colon = at(i_ + 1);
    if (!colon || colon->kind != Tok::Colon) {
      intern(names_, t->text);
      ++i_;
      return std::nullopt;
    }
    if (colon->start != t->end) {
      return Failure{Failure::Parse, t->end,
                     "whitespace is not allowed between namespace prefix and `:`"};
    }
    const Token* after = at(i_ + 2);
    if (!after) return Failure{Failure::Parse, end_of_last(), "expected name or `*` after `:`"};
    if (after->kind == Tok::NCName || after->kind == Tok::Star) {
      if (after->start != colon->end) {
        return Failure{Failure::Parse, colon->end,
                       after->kind == Tok::NCName
                           ? "whitespace is not allowed between `:` and local name"
                           : "whitespace is not allowed between `:` and `*`"};
      }
      auto ns = resolve_xpath_prefix(bindings_, names_, t->text, t->start);
      if (!ns) return Failure{Failure::Unbound, t->start, std::string(t->text)};
      if (after->kind == Tok::NCName) intern(names_, after->text);
      i_ += 3;
      return std::nullopt;
    }
    return Failure{Failure::Parse, after->start, "expected name or `*` after `:`"};
  }

  const std::vector<Token>& t_;
  const NamespaceBindings& bindings_;
  NameTable& names_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<std::string> identity_xpath_error(std::string_view expression, bool field,
                                                const NamespaceBindings& bindings,
                                                NameTable& names) {
  std::vector<Token> tokens;
  if (auto f = tokenize(expression, tokens)) return display(*f);
  Parser p(tokens, bindings, names);
  if (auto f = p.expression(field)) return display(*f);
  return std::nullopt;
}

}  // namespace corvel::parser
