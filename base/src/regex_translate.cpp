// Translation of XML Schema and F&O regular expressions into RE2 syntax.
//
// RE2 differs from these dialects in ways that change results, so the translation does more
// than copy: character classes (with their escapes, category and block properties and class
// subtraction, none of which RE2 can nest) are computed as sets of code points and written
// out as explicit ranges; "." excludes CR as well as LF; the class escapes mean the XML
// blanks and the Unicode categories, not RE2's ASCII sets. A strict dialect parses the whole
// pattern by the grammar, so a pattern that is invalid there never reaches RE2 with another
// meaning; the other copies what it does not understand for RE2 to judge.
#include "base/regex_translate.hpp"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace base {

namespace {

constexpr char32_t kMaxCode = 0x10FFFF;

constexpr char32_t kMaxAscii = 0x7F;

CodeRanges clip_to_ascii(const CodeRanges& r) {
  CodeRanges out;
  for (const auto& [a, b] : r) {
    if (a > kMaxAscii) break;
    out.emplace_back(a, std::min(b, kMaxAscii));
  }
  return out;
}

CodeRanges unite(CodeRanges a, const CodeRanges& b) {
  a.insert(a.end(), b.begin(), b.end());
  return normalized_ranges(std::move(a));
}

CodeRanges subtract(const CodeRanges& a, const CodeRanges& b) {
  CodeRanges nb = complement_ranges(b);
  CodeRanges out;
  std::size_t j = 0;
  for (const auto& [x, y] : a) {
    while (j < nb.size() && nb[j].second < x) ++j;
    for (std::size_t k = j; k < nb.size() && nb[k].first <= y; ++k) {
      out.emplace_back(std::max(x, nb[k].first), std::min(y, nb[k].second));
    }
  }
  return out;
}

void append_hex_code(std::string& out, char32_t c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x{";
  std::string digits;
  do {
    digits.insert(digits.begin(), kHex[c & 15]);
    c >>= 4;
  } while (c != 0);
  out += digits;
  out += '}';
}

// --- Unicode data of the platform (ICU) ---

CodeRanges icu_set(UProperty property, std::int32_t value) {
  UErrorCode status = U_ZERO_ERROR;
  USet* set = uset_openEmpty();
  uset_applyIntPropertyValue(set, property, value, &status);
  CodeRanges r;
  if (U_SUCCESS(status)) {
    const std::int32_t n = uset_getRangeCount(set);
    for (std::int32_t i = 0; i < n; ++i) {
      UChar32 a = 0, b = 0;
      UChar* none = nullptr;
      std::int32_t len = uset_getItem(set, i, &a, &b, none, 0, &status);
      (void)len;
      status = U_ZERO_ERROR;
      r.emplace_back(static_cast<char32_t>(a), static_cast<char32_t>(b));
    }
  }
  uset_close(set);
  return normalized_ranges(std::move(r));
}

std::optional<CodeRanges> icu_category(std::string_view name) {
  const std::string n(name);
  const std::int32_t mask = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, n.c_str());
  if (mask == UCHAR_INVALID_CODE || (name.size() != 1 && name.size() != 2)) return std::nullopt;
  return icu_set(UCHAR_GENERAL_CATEGORY_MASK, mask);
}

std::optional<CodeRanges> icu_block(std::string_view name) {
  const std::string n(name);
  const std::int32_t block = u_getPropertyValueEnum(UCHAR_BLOCK, n.c_str());
  if (block == UCHAR_INVALID_CODE) return std::nullopt;
  return icu_set(UCHAR_BLOCK, block);
}

// The set of a property name (after \p): a block ("IsBasicLatin"), or a category or group of
// the dialect's table or else of the platform; none when it is unknown.
std::optional<CodeRanges> property_set(std::string_view name, const UnicodeTable* table) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, const UnicodeTable*>, std::optional<CodeRanges>,
                  std::less<>>
      cache;
  std::lock_guard lock(mutex);
  auto key = std::make_pair(std::string(name), table);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::optional<CodeRanges> r;
  if (name == "IsPrivateUse") {
    r = CodeRanges{{0xE000, 0xF8FF}};
  } else if (name.size() > 2 && name.substr(0, 2) == "Is") {
    r = icu_block(name.substr(2));
  } else if (auto own = table ? table->category(name) : std::nullopt) {
    r = std::move(own);
  } else {
    r = icu_category(name);
  }
  cache.emplace(std::move(key), r);
  return r;
}

// The ASCII decimal digits of a dialect's table or of the platform, asked per character: the
// platform's whole category costs a walk over all of Unicode.
CodeRanges ascii_digits(const UnicodeTable* table) {
  if (table) {
    if (auto own = table->category("Nd")) return clip_to_ascii(*own);
  }
  CodeRanges r;
  for (UChar32 c = 0; c < 0x80; ++c) {
    if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) r.emplace_back(c, c);
  }
  return normalized_ranges(std::move(r));
}

// --- escapes ---

std::optional<char32_t> single_escape(char c) {
  switch (c) {
    case 'n':
      return U'\n';
    case 'r':
      return U'\r';
    case 't':
      return U'\t';
    case '\\':
    case '|':
    case '.':
    case '-':
    case '^':
    case '?':
    case '*':
    case '+':
    case '{':
    case '}':
    case '(':
    case ')':
    case '[':
    case ']':
    case '$':
      return static_cast<char32_t>(c);
    default:
      return std::nullopt;
  }
}

CodeRanges named_escape_set(char letter, const UnicodeTable* table) {
  switch (letter) {
    case 's':
      return {{'\t', '\n'}, {'\r', '\r'}, {' ', ' '}};
    case 'i':
      return {{':', ':'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
    case 'c':
      return {{'-', '.'}, {'0', ':'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
    case 'd':
      return *property_set("Nd", table);
    case 'w':
      if (!table) {
        return complement_ranges(
            unite(unite(*property_set("P", nullptr), *property_set("Z", nullptr)),
                  *property_set("C", nullptr)));
      }
      return unite(unite(*table->category("L"), *table->category("M")),
                   unite(*table->category("N"), *table->category("S")));
    default:
      return {};
  }
}

// The set of a multi-character escape letter (upper case = complement), or none.
std::optional<CodeRanges> escape_set(char letter, const UnicodeTable* table) {
  switch (letter) {
    case 's':
    case 'i':
    case 'c':
    case 'd':
    case 'w':
      return named_escape_set(letter, table);
    case 'S':
    case 'I':
    case 'C':
      return complement_ranges(named_escape_set(static_cast<char>(letter + 32), table));
    case 'D':
      if (!table) return complement_ranges(named_escape_set('d', nullptr));
      // XSD 1.0 reads \D as the complement of Nd and of the planes above the BMP.
      return complement_ranges(unite(named_escape_set('d', table), {{0x10000, 0x10FFFD}}));
    case 'W':
      if (!table) {
        return unite(unite(*property_set("P", nullptr), *property_set("Z", nullptr)),
                     *property_set("C", nullptr));
      }
      return unite(unite(*table->category("P"), *table->category("Z")), *table->category("C"));
    default:
      return std::nullopt;
  }
}

struct Invalid {
  std::string message;
};

void append_cp(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  out += buf;
}

// ASCII characters of which every match of a part of the pattern holds at least one; none
// when the part may match without any such character.
struct Need {
  bool any = false;
  std::uint64_t bits[2] = {0, 0};

  static Need of(const CodeRanges& set) {
    Need n;
    if (!set.empty() && set.back().second > 0x7F) return n;
    n.any = true;
    for (const auto& [a, b] : set) {
      for (char32_t c = a; c <= b; ++c) n.bits[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
    return n;
  }
  static Need of(char32_t c) {
    Need n;
    if (c > 0x7F) return n;
    n.any = true;
    n.bits[c >> 6] = std::uint64_t{1} << (c & 63);
    return n;
  }
  int count() const { return std::popcount(bits[0]) + std::popcount(bits[1]); }
  CodeRanges ranges() const {
    CodeRanges out;
    for (char32_t w = 0; w < 2; ++w) {
      for (std::uint64_t b = bits[w]; b != 0; b &= b - 1) {
        const auto c = static_cast<char32_t>(w * 64 + static_cast<char32_t>(std::countr_zero(b)));
        if (!out.empty() && out.back().second + 1 == c) {
          out.back().second = c;
        } else {
          out.emplace_back(c, c);
        }
      }
    }
    return out;
  }
  // Of either part: both must need something.
  void unite(const Need& o) {
    any = any && o.any;
    bits[0] |= o.bits[0];
    bits[1] |= o.bits[1];
  }
  // Of both parts: the smaller of their needs says most.
  void narrow(const Need& o) {
    if (o.any && (!any || o.count() < count())) *this = o;
  }
};

// A piece of a branch of the whole pattern: what its atom is, how often it may occur (`most`
// -1: without end) and where its quantifier stands in the translation (empty: none).
struct Piece {
  enum class Atom { start, end, character, other } atom = Atom::other;
  std::uint64_t least = 1;
  std::int64_t most = 1;
  std::size_t quantifier_at = 0;
  std::size_t quantifier_end = 0;
};

class Translator {
 public:
  Translator(std::string_view p, const RegexDialect& d)
      : p_(p), d_(d), strict_(d.strict), ascii_(d.strict && d.ascii) {}

  RegexTranslation run() {
    RegexTranslation t;
    if (strict_) {
      Need need;
      t.min_chars = parse_regexp(t.re2, need, true);
      if (need.any) t.needs = need.ranges();
      if (i_ < p_.size()) {
        if (p_[i_] == ')') fail("unmatched \")\"");
        fail("unexpected character");
      }
    } else {
      while (i_ < p_.size()) copy_piece(t.re2);
    }
    if (strict_ && !d_.whole_text) {
      for (std::size_t k = 0; k < test_ranges_.size(); ++k) {
        if (k > 0) t.test_re2 += '|';
        t.test_re2.append(t.re2, test_ranges_[k].first,
                          test_ranges_[k].second - test_ranges_[k].first);
      }
    }
    if (d_.whole_text) t.re2 = "^" + t.re2 + "$";
    if (t.test_re2.empty()) t.test_re2 = t.re2;
    if (strict_ && !d_.whole_text && test_ranges_.size() == 1 && !oversized_) bounded_test(t);
    t.groups = groups_;
    t.oversized = oversized_;
    t.beyond_ascii = beyond_ascii_;
    // The last atom written is the whole translation: nothing else, no quantifier.
    if (ascii_ && !last_atom_.empty() &&
        (t.re2 == last_atom_ || (groups_ == 1 && t.re2 == "(" + last_atom_ + ")"))) {
      t.one_char = last_set_;
    }
    return t;
  }

 private:
  // RE2 writes x{m,n} as n - m nested optional copies of x: a large n makes a program slow to
  // build. A pattern anchored at both ends whose pieces are single characters, all of a fixed
  // count but one, matches a text exactly when it matches with that piece's upper bound
  // dropped and the text has at most as many characters as the bounds allow: the count of
  // the piece is the text's length less the others'. The test then runs that program and the
  // caller compares the length (max_chars).
  void bounded_test(RegexTranslation& t) const {
    const std::vector<Piece>& p = top_pieces_;
    if (p.size() < 3 || p.front().atom != Piece::Atom::start || p.back().atom != Piece::Atom::end ||
        test_ranges_[0].first != 0 || test_ranges_[0].second != t.re2.size())
      return;
    const Piece* variable = nullptr;
    std::uint64_t fixed = 0;
    for (std::size_t k = 1; k + 1 < p.size(); ++k) {
      if (p[k].atom != Piece::Atom::character || p[k].most < 0) return;
      const auto most = static_cast<std::uint64_t>(p[k].most);
      if (most == p[k].least) {
        fixed += most;
      } else if (variable != nullptr) {
        return;
      } else {
        variable = &p[k];
      }
    }
    if (p.front().least != 1 || p.front().most != 1 || p.back().least != 1 || p.back().most != 1)
      return;
    // A short range costs RE2 little; its test stays the pattern itself.
    constexpr std::uint64_t kWorthFrom = 8;
    if (variable == nullptr ||
        static_cast<std::uint64_t>(variable->most) - variable->least < kWorthFrom)
      return;
    t.test_re2 = t.re2.substr(0, variable->quantifier_at) + "{" + std::to_string(variable->least) +
                 ",}" + t.re2.substr(variable->quantifier_end);
    t.max_chars = fixed + static_cast<std::uint64_t>(variable->most);
  }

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
  // A malformed class: refused in a strict dialect, left to RE2 in the other.
  std::optional<CodeRanges> refuse(const std::string& m) {
    if (strict_) fail(m);
    return std::nullopt;
  }

  bool at_end() const { return i_ >= p_.size(); }
  char peek(std::size_t k = 0) const { return i_ + k < p_.size() ? p_[i_ + k] : '\0'; }

  // The code point at i_ (strict: invalid UTF-8 fails; at the end of the pattern, as a strict
  // parse has always read it, a NUL).
  std::optional<char32_t> next_char() {
    if (at_end()) {
      ++i_;
      return U'\0';
    }
    auto c = decode_utf8(p_, i_);
    if (!c && strict_) fail("invalid UTF-8");
    return c;
  }

  // --- the strict grammar; each parse returns the fewest characters its match consumes ---

  // `top`: the branches of the whole pattern.
  std::uint64_t parse_regexp(std::string& out, Need& need, bool top = false) {
    std::uint64_t least = parse_branch(out, need, top);
    while (!at_end() && peek() == '|') {
      ++i_;
      out += '|';
      Need other;
      least = std::min(least, parse_branch(out, other, top));
      need.unite(other);
    }
    return least;
  }

  std::uint64_t parse_branch(std::string& out, Need& need, bool top) {
    need = Need();
    std::uint64_t sum = 0;
    // A search finds a match of a branch of the whole pattern exactly where it finds one of the
    // branch without the quantified atoms at its ends that may occur zero times: they match
    // the empty string anywhere. The rest, from the first required atom to the last, is kept
    // for the test.
    std::size_t kept = out.size(), kept_end = out.size();
    bool any = false;
    if (top) top_pieces_.clear();
    while (!at_end() && peek() != '|' && peek() != ')') {
      const std::size_t start = out.size();
      bool optional = false;
      Need atom;
      Piece piece;
      sum = saturate(sum, parse_piece(out, optional, atom, piece), false);
      if (top) top_pieces_.push_back(piece);
      if (optional) continue;
      need.narrow(atom);
      if (!any) kept = start;
      any = true;
      kept_end = out.size();
    }
    if (top) test_ranges_.emplace_back(any ? kept : out.size(), any ? kept_end : out.size());
    return sum;
  }

  // `optional`: the quantified atom may occur zero times; `piece` tells what it is.
  std::uint64_t parse_piece(std::string& out, bool& optional, Need& need, Piece& piece) {
    std::string atom;
    std::uint64_t least = 0;
    const bool group = peek() == '(';
    bool anchor = parse_atom(atom, least, need);
    piece.atom = anchor  ? (atom == "\\A" ? Piece::Atom::start : Piece::Atom::end)
                 : group ? Piece::Atom::other
                         : Piece::Atom::character;
    if (at_end()) {
      out += atom;
      return least;
    }
    char c = peek();
    // Anchors may be repeated too ("^?"); RE2 wants them grouped for that.
    if (anchor && (c == '?' || c == '*' || c == '+' || c == '{')) atom = "(?:" + atom + ")";
    out += atom;
    piece.quantifier_at = out.size();
    if (c == '?' || c == '*' || c == '+') {
      ++i_;
      out += c;
      if (c != '+') least = 0;
      optional = c != '+';
      piece.least = c == '+' ? 1 : 0;
      piece.most = c == '?' ? 1 : -1;
    } else if (c == '{') {
      std::uint64_t times = 0;
      out += parse_quantity(least, times, piece.most);
      least = saturate(least, times, true);
      optional = times == 0;
      piece.least = times;
    } else {
      return least;
    }
    piece.quantifier_end = out.size();
    if (!at_end() && peek() == '?') unsupported("a reluctant quantifier");
    if (!at_end() && (peek() == '?' || peek() == '*' || peek() == '+' || peek() == '{')) {
      fail("a quantifier cannot follow a quantifier");
    }
    return least;
  }

  // RE2 repeats at most 1000 times. A larger count is kept only when what it repeats consumes
  // at least one character: then texts shorter than the pattern's least length cannot match,
  // and longer ones are refused at run time.
  std::string parse_quantity(std::uint64_t atom_least, std::uint64_t& times, std::int64_t& most) {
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
    most = comma ? hi : lo;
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
  bool parse_atom(std::string& out, std::uint64_t& least, Need& need) {
    least = 1;
    need = Need();
    exact_ = true;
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
        least = parse_regexp(out, need);
        if (at_end() || peek() != ')') fail("missing \")\"");
        ++i_;
        out += ')';
        return false;
      }
      case '[':
        put_class(out, *parse_class(), need);
        return false;
      case '.':
        ++i_;
        out += "[^\\n\\r]";
        beyond_ascii_ = true;
        return false;
      case '^':
      case '$':
        ++i_;
        if (!d_.anchors) {
          out += '\\';
          out += c;
          return false;
        }
        out += c == '^' ? "\\A" : "\\z";
        least = 0;
        return true;
      case '\\':
        parse_escape(out, need);
        return false;
      case '?':
      case '*':
      case '+':
      case '{':
        fail("a quantifier must follow something to repeat");
      case '}':
      case ']':
        fail("unescaped \"" + std::string(1, c) + "\"");
      default:
        put_char(out, *next_char(), need);
        return false;
    }
  }

  // An escape outside a class: a single character or a class escape.
  void parse_escape(std::string& out, Need& need) {
    ++i_;  // backslash
    if (at_end()) fail("a pattern cannot end with \"\\\"");
    char c = peek();
    if (auto single = single_escape(c)) {
      ++i_;
      put_char(out, *single, need);
      return;
    }
    put_class(out, *class_escape(c, false), need);
  }

  // A class or a single character of a strict pattern; the ASCII translation keeps only the
  // ASCII members, and a character beyond ASCII becomes a class that matches nothing.
  void put_class(std::string& out, const CodeRanges& set, Need& need) {
    // The ASCII translation's \S, \d and \D are their ASCII members only.
    if (exact_) need = Need::of(set);
    if (!ascii_) {
      out += re2_class(set);
      return;
    }
    CodeRanges clipped = clip_to_ascii(set);
    if (!set.empty() && set.back().second > kMaxAscii) beyond_ascii_ = true;
    last_atom_ = clipped.empty() ? std::string(kNoAsciiChar) : re2_class(clipped);
    last_set_ = std::move(clipped);
    out += last_atom_;
  }
  void put_char(std::string& out, char32_t c, Need& need) {
    need = Need::of(c);
    if (!ascii_) {
      append_cp(out, c);
      return;
    }
    last_atom_.clear();
    if (c <= kMaxAscii) {
      append_cp(last_atom_, c);
      last_set_ = {{c, c}};
    } else {
      last_atom_ = kNoAsciiChar;
      last_set_.clear();
      beyond_ascii_ = true;
    }
    out += last_atom_;
  }
  // Written in the range a Latin-1 pattern may name.
  static constexpr std::string_view kNoAsciiChar = "[^\\x00-\\x{FF}]";

  // The ASCII members of \s, \S, \d or \D; all but \s have more.
  CodeRanges ascii_escape_set(char e) {
    if (e != 's') {
      beyond_ascii_ = true;
      exact_ = false;
    }
    switch (e) {
      case 'd':
        return ascii_digits(d_.unicode);
      case 'D':
        return clip_to_ascii(complement_ranges(ascii_digits(d_.unicode)));
      default:
        return clip_to_ascii(*escape_set(e, d_.unicode));
    }
  }

  // The set of a class escape whose letter is at i_ (a property escape included); i_ moves
  // past it. Strict: only \s, \S, \d and \D, anything else raises (outside a class, a digit
  // as a back-reference). Otherwise none for what is not a class escape.
  std::optional<CodeRanges> class_escape(char e, bool in_class) {
    if (strict_) {
      ++i_;
      switch (e) {
        case 's':
        case 'S':
        case 'd':
        case 'D':
          return ascii_ ? ascii_escape_set(e) : escape_set(e, d_.unicode);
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
          if (e >= '1' && e <= '9' && !in_class) unsupported("a back-reference");
          --i_;
          fail(std::string("invalid escape \\") + e);
      }
    }
    if (e == 'p' || e == 'P') {
      if (i_ + 1 >= p_.size() || p_[i_ + 1] != '{') return std::nullopt;
      const auto close = p_.find('}', i_ + 2);
      if (close == std::string_view::npos) return std::nullopt;
      auto set = property_set(p_.substr(i_ + 2, close - i_ - 2), d_.unicode);
      if (!set) return std::nullopt;
      i_ = close + 1;
      return e == 'P' ? complement_ranges(*set) : *set;
    }
    auto set = escape_set(e, d_.unicode);
    if (set) ++i_;
    return set;
  }

  // --- character classes ---

  // A character class at "[" (i_); afterwards i_ is past its "]". Strict: an error throws.
  // Otherwise a malformed class gives none (the caller copies the "[" for RE2 to judge).
  std::optional<CodeRanges> parse_class(int depth = 0) {
    if (!strict_ && depth > 32) return std::nullopt;
    ++i_;  // [
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++i_;
    }
    CodeRanges set;
    bool first = true;
    bool after_range = false;
    for (;;) {
      if (at_end()) return refuse("unterminated character class");
      const char c = peek();
      // XML Schema reads a "]" right after the "[" as a character; F&O refuses it.
      if (c == ']' && (strict_ || !first)) {
        if (first) fail("an empty character class");
        ++i_;
        break;
      }
      if (c == '-' && peek(1) == '[' && (strict_ || !first)) {
        if (strict_) unsupported("character class subtraction");
        ++i_;
        auto sub = parse_class(depth + 1);
        if (!sub || at_end() || peek() != ']') return std::nullopt;
        ++i_;
        // The negation belongs to the group before the subtraction: [^a-[b]] is [^a] minus [b].
        CodeRanges group = normalized_ranges(std::move(set));
        return subtract(negated ? complement_ranges(group) : group, *sub);
      }
      if (c == '[') return refuse("unescaped \"[\" in a character class");
      if (strict_ && c == '-') {
        // A plain "-" is a character at either end of the group and after a range.
        if (first || after_range || peek(1) == ']') {
          ++i_;
          set.emplace_back('-', '-');
          first = false;
          after_range = false;
          continue;
        }
        fail("\"-\" must be escaped inside a character class");
      }
      after_range = false;
      first = false;
      // An item: a single character (maybe a range start) or a class escape.
      char32_t lo = 0;
      if (c == '\\') {
        ++i_;
        if (at_end()) return refuse("unterminated escape");
        const char e = peek();
        if (auto single = single_escape(e)) {
          lo = *single;
          ++i_;
        } else {
          auto multi = class_escape(e, true);
          if (!multi) return std::nullopt;
          set.insert(set.end(), multi->begin(), multi->end());
          if (strict_ && peek() == '-' && peek(1) != ']' && peek(1) != '[')
            fail("a class escape cannot start a range");
          continue;
        }
      } else {
        auto cp = next_char();
        if (!cp) return std::nullopt;
        lo = *cp;
      }
      // A range "a-z", unless the "-" closes the class or starts a subtraction.
      if (peek() == '-' && (strict_ || i_ + 1 < p_.size()) && peek(1) != ']' && peek(1) != '[') {
        ++i_;  // -
        char32_t hi = 0;
        if (peek() == '\\') {
          ++i_;
          std::optional<char32_t> end = at_end() ? std::nullopt : single_escape(peek());
          if (!end) return refuse("invalid range end");
          hi = *end;
          ++i_;
        } else {
          if (strict_ && peek() == '-') fail("\"-\" must be escaped inside a character class");
          auto cp = next_char();
          if (!cp) return std::nullopt;
          hi = *cp;
        }
        if (hi < lo) return refuse("a character range must not decrease");
        set.emplace_back(lo, hi);
        after_range = true;
        continue;
      }
      set.emplace_back(lo, lo);
    }
    set = normalized_ranges(std::move(set));
    return negated ? complement_ranges(set) : set;
  }

  // --- the dialect that leaves RE2 to judge: one piece of the pattern, translated or copied ---

  void copy_piece(std::string& out) {
    const char c = p_[i_];
    if (c == '[') {
      const std::size_t open = i_;
      if (auto set = parse_class()) {
        out += re2_class(*set);
        return;
      }
      i_ = open + 1;
      out += c;  // malformed: RE2 reports it
      return;
    }
    if (c == '^' || c == '$') {
      if (d_.anchors) {
        out += c == '^' ? "\\A" : "\\z";
      } else {
        out += '\\';
        out += c;
      }
      ++i_;
      return;
    }
    if (c == '.') {
      out += "[^\\n\\r]";
      ++i_;
      return;
    }
    if (c != '\\') {
      out += c;
      ++i_;
      return;
    }
    if (i_ + 1 >= p_.size()) {
      out += '\\';
      ++i_;
      return;
    }
    copy_escape(out, p_[i_ + 1]);
  }

  // An escape outside a class (i_ at the backslash): name escapes and properties become
  // classes, everything else is copied as written (RE2 reads the single escapes alike).
  void copy_escape(std::string& out, char e) {
    switch (e) {
      case 'i':
        out += "[A-Za-z_:]";
        i_ += 2;
        return;
      case 'I':
        out += "[^A-Za-z_:]";
        i_ += 2;
        return;
      case 'c':
        out += "[A-Za-z0-9._:\\-]";
        i_ += 2;
        return;
      case 'C':
        out += "[^A-Za-z0-9._:\\-]";
        i_ += 2;
        return;
      case 'd':
      case 'D':
      case 'w':
      case 'W':
        if (d_.unicode) {
          d_.unicode->escape_text(out, e);
        } else {
          out += re2_class(*escape_set(e, nullptr));
        }
        i_ += 2;
        return;
      case 'p':
      case 'P':
        copy_property(out, e);
        return;
      default:
        out += '\\';
        out += e;
        i_ += 2;
        return;
    }
  }

  void copy_property(std::string& out, char e) {
    if (i_ + 2 >= p_.size() || p_[i_ + 2] != '{') {
      out += '\\';
      out += e;
      i_ += 2;
      return;
    }
    const auto close = p_.find('}', i_ + 3);
    if (close == std::string_view::npos) {
      out += '\\';
      out += e;
      out += p_.substr(i_ + 2);
      i_ = p_.size();
      return;
    }
    const std::string_view name = p_.substr(i_ + 3, close - i_ - 3);
    const auto text = d_.unicode ? d_.unicode->category_text(name) : std::nullopt;
    if (text) {
      out += e == 'p' ? "[" : "[^";
      out += *text;
      out += ']';
    } else if (auto set = property_set(name, d_.unicode)) {
      out += re2_class(e == 'p' ? *set : complement_ranges(*set));
    } else {
      out += p_.substr(i_, close + 1 - i_);  // unknown: RE2 reports it
    }
    i_ = close + 1;
  }

  std::string_view p_;
  const RegexDialect& d_;
  bool strict_;
  bool ascii_;
  bool beyond_ascii_ = false;
  std::string last_atom_;  // the ASCII translation's last class or character, and its set
  CodeRanges last_set_;
  std::size_t i_ = 0;
  int groups_ = 0;
  bool oversized_ = false;
  // Strict: the part of each branch of the whole pattern that a test keeps, as offsets of the
  // translation.
  std::vector<std::pair<std::size_t, std::size_t>> test_ranges_;
  // Strict: the pieces of the last branch of the whole pattern read (see bounded_test).
  std::vector<Piece> top_pieces_;
  // The set of the atom being read is the pattern's own, not cut to ASCII.
  bool exact_ = true;
};

}  // namespace

CodeRanges normalized_ranges(CodeRanges r) {
  std::sort(r.begin(), r.end());
  CodeRanges out;
  for (const auto& [a, b] : r) {
    if (!out.empty() && a <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, b);
    } else {
      out.emplace_back(a, b);
    }
  }
  return out;
}

CodeRanges complement_ranges(const CodeRanges& r) {
  CodeRanges out;
  char32_t next = 0;
  for (const auto& [a, b] : r) {
    if (a > next) out.emplace_back(next, a - 1);
    next = b + 1;
  }
  if (next <= kMaxCode) out.emplace_back(next, kMaxCode);
  return out;
}

std::string re2_class(const CodeRanges& set) {
  CodeRanges r = subtract(set, {{0xD800, 0xDFFF}});
  if (r.empty()) return "[^\\x00-\\x{10FFFF}]";  // matches nothing
  std::string out = "[";
  // Printable ASCII stays readable; everything else is written as a code.
  const auto put = [&](char32_t c) {
    if (c > 0x20 && c < 0x7F) {
      if (c == '\\' || c == ']' || c == '[' || c == '^' || c == '-') out += '\\';
      out += static_cast<char>(c);
    } else {
      append_hex_code(out, c);
    }
  };
  for (auto [a, b] : r) {
    put(a);
    if (b != a) {
      if (b > a + 1) out += '-';
      put(b);
    }
  }
  out += ']';
  return out;
}

Result<RegexTranslation, std::string> translate_regex(std::string_view pattern,
                                                      const RegexDialect& dialect) {
  try {
    return Translator(pattern, dialect).run();
  } catch (const Invalid& e) {
    return Err(e.message);
  }
}

}  // namespace base
