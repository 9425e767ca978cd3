// Translation of XML Schema regular expressions (with the F&O additions: anchors, non-capturing
// groups) into RE2 syntax. Everything is parsed by the XSD grammar here, so a pattern that is
// invalid there never reaches RE2 with another meaning; constructs outside the supported set
// are refused with FORX0002.
#include "regex.hpp"

#include <re2/re2.h>

#include <cstdio>

#include "base/utf8.hpp"

namespace xpath::detail {

namespace {

struct Invalid {
  std::string message;
};

// A character class as a set of items, written out in RE2 syntax.
struct ClassItems {
  bool negated = false;
  std::string body;  // RE2 class contents
};

void append_cp(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  out += buf;
}

// \S, everything but the four XML blanks, as class contents.
constexpr const char* kNotSpace = "\\x{0}-\\x{8}\\x{B}\\x{C}\\x{E}-\\x{1F}\\x{21}-\\x{10FFFF}";
constexpr const char* kSpace = "\\x{9}\\x{A}\\x{D}\\x{20}";

class Translator {
 public:
  explicit Translator(std::string_view p) : p_(p) {}

  std::string run() {
    std::string out;
    min_chars_ = parse_regexp(out);
    if (i_ < p_.size()) {
      if (p_[i_] == ')') fail("unmatched \")\"");
      fail("unexpected character");
    }
    return out;
  }
  int groups() const { return groups_; }
  std::uint64_t min_chars() const { return min_chars_; }
  bool oversized() const { return oversized_; }

 private:
  static std::uint64_t saturate(std::uint64_t a, std::uint64_t b, bool multiply) {
    constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
    std::uint64_t r = multiply ? (a != 0 && b > kCap / a ? kCap : a * b) : a + b;
    return r > kCap ? kCap : r;
  }

  [[noreturn]] void fail(const std::string& m) {
    throw Invalid{m + " at offset " + std::to_string(i_)};
  }
  [[noreturn]] void unsupported(const std::string& what) {
    throw Invalid{what + " is not supported"};
  }

  bool at_end() const { return i_ >= p_.size(); }
  char peek(std::size_t k = 0) const { return i_ + k < p_.size() ? p_[i_ + k] : '\0'; }

  char32_t next_cp() {
    auto c = base::decode_utf8(p_, i_);
    if (!c) fail("invalid UTF-8");
    return *c;
  }

  // Each parse returns the fewest characters a match of the part consumes.
  std::uint64_t parse_regexp(std::string& out) {
    std::uint64_t least = parse_branch(out);
    while (!at_end() && peek() == '|') {
      ++i_;
      out += '|';
      least = std::min(least, parse_branch(out));
    }
    return least;
  }

  std::uint64_t parse_branch(std::string& out) {
    std::uint64_t sum = 0;
    while (!at_end() && peek() != '|' && peek() != ')')
      sum = saturate(sum, parse_piece(out), false);
    return sum;
  }

  std::uint64_t parse_piece(std::string& out) {
    std::string atom;
    std::uint64_t least = 0;
    bool anchor = parse_atom(atom, least);
    if (at_end()) {
      out += atom;
      return least;
    }
    char c = peek();
    // Anchors may be repeated too ("^?"); RE2 wants them grouped for that.
    if (anchor && (c == '?' || c == '*' || c == '+' || c == '{')) atom = "(?:" + atom + ")";
    out += atom;
    if (c == '?' || c == '*' || c == '+') {
      ++i_;
      out += c;
      if (c != '+') least = 0;
    } else if (c == '{') {
      std::uint64_t times = 0;
      out += parse_quantity(least, times);
      least = saturate(least, times, true);
    } else {
      return least;
    }
    if (!at_end() && peek() == '?') unsupported("a reluctant quantifier");
    if (!at_end() && (peek() == '?' || peek() == '*' || peek() == '+' || peek() == '{')) {
      fail("a quantifier cannot follow a quantifier");
    }
    return least;
  }

  // RE2 repeats at most 1000 times. A larger count is kept only when what it repeats consumes
  // at least one character: then texts shorter than the pattern's least length cannot match,
  // and longer ones are refused at run time.
  std::string parse_quantity(std::uint64_t atom_least, std::uint64_t& times) {
    ++i_;  // {
    auto number = [&](long& v) {
      std::size_t start = i_;
      v = 0;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        v = v * 10 + (peek() - '0');
        if (v > 100000) v = 100000;
        ++i_;
      }
      return i_ > start;
    };
    long lo = 0, hi = -1;
    if (!number(lo)) fail("a quantity needs a number");
    bool comma = false;
    if (!at_end() && peek() == ',') {
      comma = true;
      ++i_;
      if (!number(hi)) hi = -1;
    }
    if (at_end() || peek() != '}') fail("unterminated quantity");
    ++i_;
    if (comma && hi >= 0 && hi < lo) fail("a quantity range must not decrease");
    times = static_cast<std::uint64_t>(lo);
    if (lo > 1000 || hi > 1000) {
      if (atom_least == 0) unsupported("a repetition count above 1000 of what may match nothing");
      oversized_ = true;
      lo = std::min(lo, 1000L);
      if (hi > 1000) hi = 1000;
    }
    std::string q = "{";
    q += std::to_string(lo);
    if (comma) {
      q += ',';
      if (hi >= 0) q += std::to_string(hi);
    }
    q += '}';
    return q;
  }

  // True for anchors; `least` is the fewest characters the atom matches.
  bool parse_atom(std::string& out, std::uint64_t& least) {
    least = 1;
    char c = peek();
    switch (c) {
      case '(': {
        ++i_;
        bool capture = true;
        if (peek() == '?') {
          if (peek(1) == ':') {
            i_ += 2;
            capture = false;
          } else {
            unsupported("the group construct \"(?\"");
          }
        }
        if (capture) ++groups_;
        out += capture ? "(" : "(?:";
        least = parse_regexp(out);
        if (at_end() || peek() != ')') fail("missing \")\"");
        ++i_;
        out += ')';
        return false;
      }
      case '[':
        out += parse_class_expr();
        return false;
      case '.':
        ++i_;
        out += "[^\\n\\r]";
        return false;
      case '^':
        ++i_;
        out += "\\A";
        least = 0;
        return true;
      case '$':
        ++i_;
        out += "\\z";
        least = 0;
        return true;
      case '\\':
        out += parse_escape_outside();
        return false;
      case '?':
      case '*':
      case '+':
      case '{':
        fail("a quantifier must follow something to repeat");
      case '}':
      case ']':
        fail("unescaped \"" + std::string(1, c) + "\"");
      default: {
        char32_t cp = next_cp();
        append_cp(out, cp);
        return false;
      }
    }
  }

  // An escape outside a class: a single character or a class escape.
  std::string parse_escape_outside() {
    ++i_;  // backslash
    if (at_end()) fail("a pattern cannot end with \"\\\"");
    char c = peek();
    std::string out;
    if (single_escape(c, out)) {
      ++i_;
      return out;
    }
    ++i_;
    switch (c) {
      case 's':
        return std::string("[") + kSpace + "]";
      case 'S':
        return std::string("[") + kNotSpace + "]";
      case 'd':
        return "\\p{Nd}";
      case 'D':
        return "\\P{Nd}";
      case 'i':
      case 'I':
      case 'c':
      case 'C':
      case 'w':
      case 'W':
        unsupported(std::string("the class escape \\") + c);
      case 'p':
      case 'P':
        unsupported("the category escape \\p{...}");
      default:
        if (c >= '1' && c <= '9') unsupported("a back-reference");
        --i_;
        fail(std::string("invalid escape \\") + c);
    }
  }

  // \n \r \t and the escaped metacharacters; appends the character as RE2 text.
  bool single_escape(char c, std::string& out) {
    char32_t cp;
    switch (c) {
      case 'n':
        cp = '\n';
        break;
      case 'r':
        cp = '\r';
        break;
      case 't':
        cp = '\t';
        break;
      case '\\':
      case '|':
      case '.':
      case '?':
      case '*':
      case '+':
      case '(':
      case ')':
      case '{':
      case '}':
      case '-':
      case '[':
      case ']':
      case '^':
      case '$':
        cp = static_cast<unsigned char>(c);
        break;
      default:
        return false;
    }
    append_cp(out, cp);
    return true;
  }

  bool single_escape_cp(char c, char32_t& cp) {
    std::string ignored;
    if (!single_escape(c, ignored)) return false;
    cp = c == 'n' ? U'\n' : c == 'r' ? U'\r' : c == 't' ? U'\t' : static_cast<unsigned char>(c);
    return true;
  }

  std::string parse_class_expr() {
    ++i_;  // [
    std::string body;
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++i_;
    }
    bool first = true;
    bool after_range = false;
    for (;;) {
      if (at_end()) fail("unterminated character class");
      char c = peek();
      if (c == ']') {
        if (first) fail("an empty character class");
        ++i_;
        break;
      }
      if (c == '[') fail("unescaped \"[\" in a character class");
      if (c == '-') {
        if (peek(1) == '[') unsupported("character class subtraction");
        // A plain "-" is a character at either end of the group and after a range.
        if (first || after_range || peek(1) == ']') {
          ++i_;
          append_cp(body, '-');
          first = false;
          after_range = false;
          continue;
        }
        fail("\"-\" must be escaped inside a character class");
      }
      after_range = false;
      // A character or an escape.
      char32_t lo = 0;
      bool single = true;
      if (c == '\\') {
        ++i_;
        if (at_end()) fail("unterminated escape");
        char e = peek();
        if (single_escape_cp(e, lo)) {
          ++i_;
        } else {
          ++i_;
          single = false;
          switch (e) {
            case 's':
              body += kSpace;
              break;
            case 'S':
              body += kNotSpace;
              break;
            case 'd':
              body += "\\p{Nd}";
              break;
            case 'D':
              body += "\\P{Nd}";
              break;
            case 'i':
            case 'I':
            case 'c':
            case 'C':
            case 'w':
            case 'W':
              unsupported(std::string("the class escape \\") + e);
            case 'p':
            case 'P':
              unsupported("the category escape \\p{...}");
            default:
              --i_;
              fail(std::string("invalid escape \\") + e);
          }
        }
      } else {
        lo = next_cp();
      }
      first = false;
      if (!single) {
        if (peek() == '-' && peek(1) != ']' && peek(1) != '[')
          fail("a class escape cannot start a range");
        continue;
      }
      if (peek() == '-' && peek(1) != ']' && peek(1) != '[') {
        ++i_;  // -
        char32_t hi = 0;
        if (peek() == '\\') {
          ++i_;
          if (at_end() || !single_escape_cp(peek(), hi)) fail("invalid range end");
          ++i_;
        } else {
          if (peek() == '-') fail("\"-\" must be escaped inside a character class");
          hi = next_cp();
        }
        if (hi < lo) fail("a character range must not decrease");
        append_cp(body, lo);
        body += '-';
        append_cp(body, hi);
        after_range = true;
        continue;
      }
      append_cp(body, lo);
    }
    return std::string(negated ? "[^" : "[") + body + "]";
  }

  std::string_view p_;
  std::size_t i_ = 0;
  int groups_ = 0;
  std::uint64_t min_chars_ = 0;
  bool oversized_ = false;
};

}  // namespace

Regex::~Regex() = default;

base::Result<std::shared_ptr<const Regex>, std::string> Regex::compile(std::string_view pattern) {
  std::string translated;
  int groups = 0;
  std::uint64_t min_chars = 0;
  bool oversized = false;
  try {
    Translator t(pattern);
    translated = t.run();
    groups = t.groups();
    min_chars = t.min_chars();
    oversized = t.oversized();
  } catch (const Invalid& e) {
    return base::Err(e.message);
  }
  std::shared_ptr<Regex> r(new Regex());
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_max_mem(16 << 20);
  r->re_ = std::make_unique<RE2>(translated, options);
  if (!r->re_->ok()) return base::Err("the pattern cannot be compiled: " + r->re_->error());
  r->translated_ = std::move(translated);
  r->groups_ = groups;
  r->min_chars_ = min_chars;
  r->oversized_ = oversized;
  r->matches_empty_ = oversized ? min_chars == 0 : RE2::PartialMatch("", *r->re_);
  return std::shared_ptr<const Regex>(std::move(r));
}

bool Regex::find(std::string_view text, std::size_t from,
                 std::vector<std::string_view>& groups) const {
  std::size_t n = static_cast<std::size_t>(groups_) + 1;
  re2::StringPiece found[10];
  std::vector<re2::StringPiece> more;
  re2::StringPiece* out = found;
  if (n > 10) {
    more.resize(n);
    out = more.data();
  }
  // A start inside the text keeps the anchors at the text's own ends.
  bool ok = re_->Match(re2::StringPiece(text.data(), text.size()), from, text.size(),
                       RE2::UNANCHORED, out, static_cast<int>(n));
  groups.assign(n, std::string_view());
  if (!ok) return false;
  for (std::size_t k = 0; k < n; ++k) {
    if (out[k].data()) groups[k] = std::string_view(out[k].data(), out[k].size());
  }
  return true;
}

}  // namespace xpath::detail
