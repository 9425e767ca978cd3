// XML Schema patterns on the shared regular-expression translator (base/regex_translate.hpp)
// in its XML Schema dialect: anchored at both ends, "^" and "$" as characters, whatever RE2
// should judge copied as written. For XSD 1.0 the class escapes and category properties read
// the Unicode 3.0 general categories of the table here; XSD 1.1 takes the platform's.
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <utility>

#include "base/regex_translate.hpp"
#include "base/utf8.hpp"
#include "corvel/pattern.hpp"

namespace corvel {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};
// A row points at its range array without owning it, so that array must outlive the row. The
// constructor takes the count from the array's own type, which keeps the two from disagreeing.
struct CategoryRow {
  std::string_view name;
  const CodeRange* begin;
  std::size_t count;
  template <std::size_t N>
  constexpr CategoryRow(std::string_view n, const CodeRange (&r)[N])
      : name(n), begin(r), count(N) {}
};

#include "types/unicode30_categories.inc"

using Ranges = base::CodeRanges;

const CategoryRow* find_category(std::string_view name) {
  for (const auto& row : kCategoryRows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// A one-letter name gathers the rows whose names start with that letter, so "N" takes in "Nd"
// along with its neighbours. An unknown name gives an empty set rather than an error.
Ranges category_ranges_30(std::string_view name) {
  Ranges r;
  for (const auto& row : kCategoryRows) {
    if (row.name == name || (name.size() == 1 && row.name[0] == name[0])) {
      for (std::size_t i = 0; i < row.count; ++i)
        r.emplace_back(row.begin[i].first, row.begin[i].last);
    }
  }
  return base::normalized_ranges(std::move(r));
}

constexpr std::string_view kGroupNames[] = {"L", "M", "N", "P", "Z", "S", "C"};

bool is_group(std::string_view name) {
  return std::find(std::begin(kGroupNames), std::end(kGroupNames), name) != std::end(kGroupNames);
}

// "^" is escaped at any position, because bodies are joined and a character in the middle of one
// may end up first in a class. "-" is left to the caller, since append_class_range writes plain
// dashes as range operators.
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
  // A range from "-" is split into an escaped dash and a range from ".", the next code point. So
  // "-" to "9" becomes \-.-9 and "-" to "." becomes just \-. with no second range.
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
  // A range up to "-" stops at ",", the code point before it, and adds the dash escaped: "+" to
  // "-" becomes +-,\- while "," to "-" becomes ,\- alone.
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
      // An overlapping range is cut at both edges of the block: D000 to E100 becomes D000 to D7FF
      // and E000 to E100. A range wholly inside the block leaves no text.
      if (a < 0xD800) append_class_range(out, a, 0xD7FF);
      if (b > 0xDFFF) append_class_range(out, 0xE000, b);
      continue;
    }
    append_class_range(out, a, b);
  }
  return out;
}

// Bodies are class text without brackets, so that several can be joined in one class. The
// transparent comparator allows lookup by string_view without building a string.
struct ClassTables {
  std::map<std::string, std::string, std::less<>> bodies;
  std::string word, non_word, digit_exclusion;
};

// The tables are built on the first call and not changed afterwards, which is why the functions
// below can hand out views into them.
const ClassTables& class_tables() {
  static const ClassTables tables = [] {
    ClassTables t;
    for (const auto& row : kCategoryRows) {
      t.bodies.emplace(std::string(row.name), body_of(category_ranges_30(row.name)));
    }
    for (auto g : kGroupNames) t.bodies.emplace(std::string(g), body_of(category_ranges_30(g)));
    // The seven groups are divided between the two texts with none in both, which lets \W have a
    // positive body of its own that also fits inside a larger class.
    t.word = t.bodies["L"] + t.bodies["M"] + t.bodies["N"] + t.bodies["S"];
    t.non_word = t.bodies["P"] + t.bodies["Z"] + t.bodies["C"];
    // This text is meant to stand after "[^". It lists 0x10000 to 0x10FFFD besides the digits, so
    // the negated class leaves those code points out too.
    t.digit_exclusion = t.bodies["Nd"] + body_of({{0x10000, 0x10FFFD}});
    return t;
  }();
  return tables;
}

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

// Returns false, with nothing appended, for a letter it has no text for. That includes \D inside a
// class: its text works by negating a whole class and cannot be added to other members.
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

namespace {

// The Unicode 3.0 table as the translator reads it.
std::optional<Ranges> table_category(std::string_view name) {
  // The name is tested first because category_ranges_30 gives an empty set for an unknown name,
  // which the caller could not tell from a category without members.
  if (!find_category(name) && !is_group(name)) return std::nullopt;
  return category_ranges_30(name);
}

std::optional<std::string_view> table_category_text(std::string_view name) {
  return category_class_text(name);
}

void table_escape_text(std::string& out, char letter) { class_escape_text(out, letter, false); }

const base::UnicodeTable kUnicode30 = {table_category, table_category_text, table_escape_text};

base::RegexDialect xsd_dialect(bool native_classes) {
  base::RegexDialect d;
  d.whole_text = true;
  d.anchors = false;
  d.strict = false;
  d.unicode = native_classes ? nullptr : &kUnicode30;
  return d;
}

}  // namespace

std::string translate_pattern(std::string_view p, bool native) {
  // The XML Schema dialect never fails: what it does not understand goes to RE2.
  return base::translate_regex(p, xsd_dialect(native))->re2;
}

base::Result<std::shared_ptr<const CompiledPattern>, std::string> compile_pattern(
    std::string_view pattern, bool native_classes) {
  auto compiled =
      std::make_shared<const CompiledPattern>(translate_pattern(pattern, native_classes));
  // RE2 records a syntax or size error in the object instead of throwing, so it has to be asked
  // before the pattern is shared.
  if (!compiled->regex.ok()) return base::Err(compiled->regex.error());
  return std::shared_ptr<const CompiledPattern>(std::move(compiled));
}

namespace {

RE2::Options pattern_options() {
  RE2::Options options;
  // A bad pattern is reported through the result of compile_pattern, so RE2 need not log it as
  // well.
  options.set_log_errors(false);
  // Program and lazy-automaton budget of one pattern: 10 MiB + 2 MiB.
  options.set_max_mem((10 << 20) + (2 << 20));
  return options;
}

}  // namespace

CompiledPattern::CompiledPattern(const std::string& translated)
    : regex(translated, pattern_options()) {}

// The entries of one step are alternatives, while the steps must hold together. With the steps
// [a-z]+ or [0-9]+, then .{3}, the text "abc" passes and "ab" fails at the second step.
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
    // The violation names the first pattern of the failed step, whichever alternatives were tried.
    // Empty steps were skipped above, so front() has an element.
    if (!matched) return base::Err(FacetViolation::pattern(std::string(text), step.front().text));
  }
  return {};
}

}  // namespace corvel
