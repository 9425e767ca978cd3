// Translation of XML Schema patterns into RE2 syntax.
//
// RE2 differs from the XML Schema regular expressions in ways that change results, so the
// translation does more than copy: character classes (with their escapes, category and block
// properties and class subtraction, none of which RE2 can nest) are computed here as sets of
// code points and written out as explicit ranges; "^" and "$" are plain characters in XML
// Schema and are escaped; "." excludes CR as well as LF; the class escapes \d and \w mean the
// Unicode categories, not RE2's ASCII sets.
#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "base/utf8.hpp"
#include "corvel/pattern.hpp"

namespace corvel {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};
struct CategoryRow {
  std::string_view name;
  const CodeRange* begin;
  std::size_t count;
  template <std::size_t N>
  constexpr CategoryRow(std::string_view n, const CodeRange (&r)[N])
      : name(n), begin(r), count(N) {}
};

#include "types/unicode30_categories.inc"

// A set of code points as sorted, disjoint, non-adjacent ranges.
using Ranges = std::vector<std::pair<char32_t, char32_t>>;

constexpr char32_t kMaxCode = 0x10FFFF;

Ranges normalized(Ranges r) {
  std::sort(r.begin(), r.end());
  Ranges out;
  for (const auto& [a, b] : r) {
    if (!out.empty() && a <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, b);
    } else {
      out.emplace_back(a, b);
    }
  }
  return out;
}

Ranges unite(Ranges a, const Ranges& b) {
  a.insert(a.end(), b.begin(), b.end());
  return normalized(std::move(a));
}

Ranges complement(const Ranges& r) {
  Ranges out;
  char32_t next = 0;
  for (const auto& [a, b] : r) {
    if (a > next) out.emplace_back(next, a - 1);
    next = b + 1;
  }
  if (next <= kMaxCode) out.emplace_back(next, kMaxCode);
  return out;
}

Ranges subtract(const Ranges& a, const Ranges& b) {
  Ranges nb = complement(b);
  Ranges out;
  std::size_t j = 0;
  for (const auto& [x, y] : a) {
    while (j < nb.size() && nb[j].second < x) ++j;
    for (std::size_t k = j; k < nb.size() && nb[k].first <= y; ++k) {
      out.emplace_back(std::max(x, nb[k].first), std::min(y, nb[k].second));
    }
  }
  return out;
}

const CategoryRow* find_category(std::string_view name) {
  for (const auto& row : kCategoryRows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

Ranges category_ranges_30(std::string_view name) {
  Ranges r;
  for (const auto& row : kCategoryRows) {
    if (row.name == name || (name.size() == 1 && row.name[0] == name[0])) {
      for (std::size_t i = 0; i < row.count; ++i)
        r.emplace_back(row.begin[i].first, row.begin[i].last);
    }
  }
  return normalized(std::move(r));
}

constexpr std::string_view kGroupNames[] = {"L", "M", "N", "P", "Z", "S", "C"};

bool is_group(std::string_view name) {
  return std::find(std::begin(kGroupNames), std::end(kGroupNames), name) != std::end(kGroupNames);
}

void append_class_char(std::string& out, char32_t c, bool escape_dash) {
  if (c == '[' || c == '\\' || c == ']' || c == '^' || (escape_dash && c == '-')) out += '\\';
  base::append_utf8(out, c);
}

// One range as class body text, by the rules that keep "-" from opening or closing a range.
void append_class_range(std::string& out, char32_t a, char32_t b) {
  if (a == b) {
    append_class_char(out, a, true);
    return;
  }
  if (a == '-') {
    out += "\\-";
    if (b == '.') {
      out += '.';
    } else {
      out += ".-";
      append_class_char(out, b, false);
    }
    return;
  }
  if (b == '-') {
    append_class_char(out, a, false);
    if (a < ',') out += "-,";
    out += "\\-";
    return;
  }
  append_class_char(out, a, false);
  out += '-';
  append_class_char(out, b, false);
}

std::string body_of(const Ranges& ranges) {
  std::string out;
  for (auto [a, b] : ranges) {
    // Surrogate code points are never written.
    if (a <= 0xDFFF && b >= 0xD800) {
      if (a < 0xD800) append_class_range(out, a, 0xD7FF);
      if (b > 0xDFFF) append_class_range(out, 0xE000, b);
      continue;
    }
    append_class_range(out, a, b);
  }
  return out;
}

struct ClassTables {
  std::map<std::string, std::string, std::less<>> bodies;
  std::string word, non_word, digit_exclusion;
};

const ClassTables& class_tables() {
  static const ClassTables tables = [] {
    ClassTables t;
    for (const auto& row : kCategoryRows) {
      t.bodies.emplace(std::string(row.name), body_of(category_ranges_30(row.name)));
    }
    for (auto g : kGroupNames) t.bodies.emplace(std::string(g), body_of(category_ranges_30(g)));
    t.word = t.bodies["L"] + t.bodies["M"] + t.bodies["N"] + t.bodies["S"];
    t.non_word = t.bodies["P"] + t.bodies["Z"] + t.bodies["C"];
    t.digit_exclusion = t.bodies["Nd"] + body_of({{0x10000, 0x10FFFD}});
    return t;
  }();
  return tables;
}

// Sets from the platform's current Unicode data (ICU), for XSD 1.1 and for names the 3.0 table
// lacks (Cn, Cs, blocks).
Ranges icu_set(UProperty property, std::int32_t value) {
  UErrorCode status = U_ZERO_ERROR;
  USet* set = uset_openEmpty();
  uset_applyIntPropertyValue(set, property, value, &status);
  Ranges r;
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
  return normalized(std::move(r));
}

std::optional<Ranges> icu_category(std::string_view name) {
  const std::string n(name);
  const std::int32_t mask = u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, n.c_str());
  if (mask == UCHAR_INVALID_CODE || (name.size() != 1 && name.size() != 2)) return std::nullopt;
  return icu_set(UCHAR_GENERAL_CATEGORY_MASK, mask);
}

std::optional<Ranges> icu_block(std::string_view name) {
  const std::string n(name);
  const std::int32_t block = u_getPropertyValueEnum(UCHAR_BLOCK, n.c_str());
  if (block == UCHAR_INVALID_CODE) return std::nullopt;
  return icu_set(UCHAR_BLOCK, block);
}

// The set of a property name (after \p), or none when it is unknown.
std::optional<Ranges> property_set(std::string_view name, bool native_classes) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, bool>, std::optional<Ranges>, std::less<>> cache;
  std::lock_guard lock(mutex);
  auto key = std::make_pair(std::string(name), native_classes);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::optional<Ranges> r;
  if (name == "IsPrivateUse") {
    r = Ranges{{0xE000, 0xF8FF}};
  } else if (name.size() > 2 && name.substr(0, 2) == "Is") {
    r = icu_block(name.substr(2));
  } else if (!native_classes && (find_category(name) || is_group(name))) {
    r = category_ranges_30(name);
  } else {
    r = icu_category(name);
  }
  cache.emplace(std::move(key), r);
  return r;
}

Ranges named_escape_set(char letter, bool native_classes) {
  switch (letter) {
    case 's':
      return {{'\t', '\n'}, {'\r', '\r'}, {' ', ' '}};
    case 'i':
      return {{':', ':'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
    case 'c':
      return {{'-', '.'}, {'0', ':'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
    case 'd':
      return *property_set("Nd", native_classes);
    case 'w':
      if (native_classes) {
        return complement(unite(unite(*property_set("P", true), *property_set("Z", true)),
                                *property_set("C", true)));
      }
      return unite(unite(category_ranges_30("L"), category_ranges_30("M")),
                   unite(category_ranges_30("N"), category_ranges_30("S")));
    default:
      return {};
  }
}

// The set of a multi-character escape letter (upper case = complement), or none.
std::optional<Ranges> escape_set(char letter, bool native_classes) {
  switch (letter) {
    case 's':
    case 'i':
    case 'c':
    case 'd':
    case 'w':
      return named_escape_set(letter, native_classes);
    case 'S':
    case 'I':
    case 'C':
      return complement(named_escape_set(static_cast<char>(letter + 32), native_classes));
    case 'D':
      if (native_classes) return complement(named_escape_set('d', true));
      return complement(unite(named_escape_set('d', false), {{0x10000, 0x10FFFD}}));
    case 'W':
      if (native_classes) {
        return unite(unite(*property_set("P", true), *property_set("Z", true)),
                     *property_set("C", true));
      }
      return unite(unite(category_ranges_30("P"), category_ranges_30("Z")),
                   category_ranges_30("C"));
    default:
      return std::nullopt;
  }
}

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

std::string re2_class(const Ranges& set) {
  Ranges r = subtract(set, {{0xD800, 0xDFFF}});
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

// Parses one character class expression starting at the "[" at pos; on success pos is after
// its "]". Fails on anything malformed (the caller then copies the text for RE2 to judge).
class ClassParser {
 public:
  ClassParser(std::string_view p, bool native) : p_(p), native_(native) {}

  std::optional<Ranges> parse(std::size_t& pos, int depth = 0) {
    if (depth > 32 || pos >= p_.size() || p_[pos] != '[') return std::nullopt;
    ++pos;
    bool negated = false;
    if (pos < p_.size() && p_[pos] == '^') {
      negated = true;
      ++pos;
    }
    Ranges set;
    bool first = true;
    while (true) {
      if (pos >= p_.size()) return std::nullopt;
      const char c = p_[pos];
      if (c == ']' && !first) {
        ++pos;
        break;
      }
      if (c == '-' && pos + 1 < p_.size() && p_[pos + 1] == '[' && !first) {
        ++pos;
        auto sub = parse(pos, depth + 1);
        if (!sub || pos >= p_.size() || p_[pos] != ']') return std::nullopt;
        ++pos;
        // The negation belongs to the group before the subtraction: [^a-[b]] is [^a] minus [b].
        Ranges group = normalized(std::move(set));
        return subtract(negated ? complement(group) : group, *sub);
      }
      if (c == '[') return std::nullopt;
      first = false;
      // An item: a single character (maybe a range start) or a multi-character escape.
      std::optional<char32_t> start;
      if (c == '\\') {
        if (pos + 1 >= p_.size()) return std::nullopt;
        const char e = p_[pos + 1];
        if (auto single = single_escape(e)) {
          start = *single;
          pos += 2;
        } else if (e == 'p' || e == 'P') {
          auto s = property(pos);
          if (!s) return std::nullopt;
          set.insert(set.end(), s->begin(), s->end());
          continue;
        } else if (auto multi = escape_set(e, native_)) {
          set.insert(set.end(), multi->begin(), multi->end());
          pos += 2;
          continue;
        } else {
          return std::nullopt;
        }
      } else {
        start = next_char(pos);
        if (!start) return std::nullopt;
      }
      // A range "a-z", unless the "-" closes the class or starts a subtraction.
      if (pos + 1 < p_.size() && p_[pos] == '-' && p_[pos + 1] != ']' && p_[pos + 1] != '[') {
        ++pos;
        std::optional<char32_t> end;
        if (p_[pos] == '\\') {
          if (pos + 1 >= p_.size()) return std::nullopt;
          end = single_escape(p_[pos + 1]);
          if (!end) return std::nullopt;
          pos += 2;
        } else {
          end = next_char(pos);
        }
        if (!end || *end < *start) return std::nullopt;
        set.emplace_back(*start, *end);
      } else {
        set.emplace_back(*start, *start);
      }
    }
    set = normalized(std::move(set));
    return negated ? complement(set) : set;
  }

  // \p{Name} or \P{Name} at pos (the backslash); pos moves past the "}".
  std::optional<Ranges> property(std::size_t& pos) {
    const bool negated = p_[pos + 1] == 'P';
    if (pos + 2 >= p_.size() || p_[pos + 2] != '{') return std::nullopt;
    const auto close = p_.find('}', pos + 3);
    if (close == std::string_view::npos) return std::nullopt;
    auto set = property_set(p_.substr(pos + 3, close - pos - 3), native_);
    if (!set) return std::nullopt;
    pos = close + 1;
    return negated ? complement(*set) : *set;
  }

 private:
  std::optional<char32_t> next_char(std::size_t& pos) {
    auto c = base::decode_utf8(p_, pos);
    return c;
  }

  std::string_view p_;
  bool native_;
};

}  // namespace

std::optional<std::string_view> category_class_text(std::string_view name) {
  const auto& t = class_tables();
  auto it = t.bodies.find(name);
  if (it == t.bodies.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::string_view word_class_text() { return class_tables().word; }
std::string_view non_word_class_text() { return class_tables().non_word; }
std::string_view digit_exclusion_text() { return class_tables().digit_exclusion; }

bool class_escape_text(std::string& out, char letter, bool inside_class) {
  const auto& t = class_tables();
  const std::string_view body = letter == 'd'   ? std::string_view(t.bodies.at("Nd"))
                                : letter == 'w' ? std::string_view(t.word)
                                : letter == 'W' ? std::string_view(t.non_word)
                                                : std::string_view();
  if (letter == 'D') {
    if (inside_class) return false;
    out += "[^";
    out += t.digit_exclusion;
    out += ']';
    return true;
  }
  if (body.empty()) return false;
  if (!inside_class) out += '[';
  out += body;
  if (!inside_class) out += ']';
  return true;
}

std::string translate_pattern(std::string_view p, bool native) {
  std::string out = "^";
  ClassParser classes(p, native);
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '[') {
      std::size_t end = i;
      if (auto set = classes.parse(end)) {
        out += re2_class(*set);
        i = end;
        continue;
      }
      out += c;  // malformed: RE2 reports it
      ++i;
      continue;
    }
    if (c == '^' || c == '$') {
      out += '\\';
      out += c;
      ++i;
      continue;
    }
    if (c == '.') {
      out += "[^\\n\\r]";
      ++i;
      continue;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= p.size()) {
      out += '\\';
      ++i;
      continue;
    }
    const char e = p[i + 1];
    switch (e) {
      case 'i':
        out += "[A-Za-z_:]";
        i += 2;
        continue;
      case 'I':
        out += "[^A-Za-z_:]";
        i += 2;
        continue;
      case 'c':
        out += "[A-Za-z0-9._:\\-]";
        i += 2;
        continue;
      case 'C':
        out += "[^A-Za-z0-9._:\\-]";
        i += 2;
        continue;
      case 'd':
      case 'D':
      case 'w':
      case 'W':
        if (native) {
          out += re2_class(*escape_set(e, true));
        } else {
          class_escape_text(out, e, false);
        }
        i += 2;
        continue;
      case 'p':
      case 'P': {
        if (i + 2 >= p.size() || p[i + 2] != '{') {
          out += '\\';
          out += e;
          i += 2;
          continue;
        }
        const auto close = p.find('}', i + 3);
        if (close == std::string_view::npos) {
          out += '\\';
          out += e;
          out += p.substr(i + 2);
          i = p.size();
          continue;
        }
        const std::string_view name = p.substr(i + 3, close - i - 3);
        const auto* body = !native ? class_tables().bodies.count(std::string(name))
                                         ? &class_tables().bodies.find(name)->second
                                         : nullptr
                                   : nullptr;
        if (body) {
          out += e == 'p' ? "[" : "[^";
          out += *body;
          out += ']';
        } else if (auto set = property_set(name, native)) {
          out += re2_class(e == 'p' ? *set : complement(*set));
        } else {
          out += p.substr(i, close + 1 - i);  // unknown: RE2 reports it
        }
        i = close + 1;
        continue;
      }
      default:
        out += '\\';
        out += e;
        i += 2;
        continue;
    }
  }
  out += '$';
  return out;
}

base::Result<std::shared_ptr<const CompiledPattern>, std::string> compile_pattern(
    std::string_view pattern, bool native_classes) {
  auto compiled =
      std::make_shared<const CompiledPattern>(translate_pattern(pattern, native_classes));
  if (!compiled->regex.ok()) return base::Err(compiled->regex.error());
  return std::shared_ptr<const CompiledPattern>(std::move(compiled));
}

namespace {

RE2::Options pattern_options() {
  RE2::Options options;
  options.set_log_errors(false);
  // Program and lazy-automaton budget of one pattern: 10 MiB + 2 MiB.
  options.set_max_mem((10 << 20) + (2 << 20));
  return options;
}

}  // namespace

CompiledPattern::CompiledPattern(const std::string& translated)
    : regex(translated, pattern_options()) {}

base::Status<FacetViolation> match_patterns(const std::vector<PatternStep>& steps,
                                            std::string_view text) {
  const re2::StringPiece piece(text.data(), text.size());
  for (const auto& step : steps) {
    if (step.empty()) continue;
    bool matched = false;
    for (const auto& entry : step) {
      if (entry.compiled) {
        matched = RE2::FullMatch(piece, entry.compiled->regex);
      } else if (auto re = compile_pattern(entry.text, true)) {
        matched = RE2::FullMatch(piece, (*re)->regex);
      }
      if (matched) break;
    }
    if (!matched) return base::Err(FacetViolation::pattern(std::string(text), step.front().text));
  }
  return {};
}

}  // namespace corvel
