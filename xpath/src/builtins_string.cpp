// The string functions. Positions and lengths count code points.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "builtins.hpp"

namespace xpath::detail::builtin {

namespace {

// Takes a signed 64-bit value so that an integer item can be tested before it is narrowed to
// char32_t. Negative numbers, the surrogates D800 to DFFF, FFFE and FFFF match no range and are
// refused.
bool is_xml_char(std::int64_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::vector<char32_t> code_points_of(std::string_view s) {
  std::vector<char32_t> out;
  // The byte count is an upper bound for the number of code points, so the vector does not grow
  // again.
  out.reserve(s.size());
  for (char32_t c : base::code_points(s)) out.push_back(c);
  return out;
}

// Byte offset of the code point at index `index` (0-based), or the text's size.
std::size_t byte_at(std::string_view s, std::uint64_t index) {
  // Each round steps over one lead byte and then its continuation bytes (10xxxxxx). In "aéb" index
  // 2 gives byte 3, because é takes bytes 1 and 2. An index past the end stops at s.size().
  std::size_t i = 0;
  std::uint64_t n = 0;
  while (i < s.size() && n < index) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++n;
  }
  return i;
}

// A string or untypedAtomic as it is, any other atomic value in its canonical form.
void append_text(std::string& out, const Item& v) {
  if (v.type() == ItemType::string || v.type() == ItemType::untyped_atomic) {
    out += ItemAccess::str(v);
  } else {
    out += canonical_text(v);
  }
}

}  // namespace

// The atomized items lie on the stack from slot s on; they are read in place, then cut away before
// the single result is pushed.
void codepoints_to_string(BuiltinCall& c) {
  auto& st = c.stack();
  std::size_t s = c.atomized(0);
  std::string out;
  for (std::size_t i = s; i < st.size(); ++i) {
    Item v = st[i];
    if (v.type() == ItemType::untyped_atomic) v = cast(v, AtomicType::integer, c.store());
    if (v.type() != ItemType::integer) {
      raise("XPTY0004",
            "codepoints-to-string expects integers, not " + std::string(type_name(v.type())));
    }
    // big() is asked first, so small() is read only for a value that is not big. The character
    // test comes before the cast to char32_t below, which would otherwise fold a negative or too
    // large number into another code point.
    if (ItemAccess::big(v) || !is_xml_char(ItemAccess::small(v))) {
      raise("FOCH0001", canonical_text(v) + " is not the code point of an XML character");
    }
    base::append_utf8(out, static_cast<char32_t>(ItemAccess::small(v)));
    // Checked after each append rather than once at the end, so that a very long input is noticed
    // while the text grows.
    c.check_length(out);
  }
  c.cut(s);
  c.push_owned(out);
}

// An argument for which atomic_opt yields no value adds nothing to the result, so a call whose
// arguments are all empty gives "".
void concat(BuiltinCall& c) {
  std::string out;
  for (std::size_t k = 0; k < c.arity(); ++k) {
    Item v;
    if (!c.atomic_opt(k, v, "an argument of fn:concat")) continue;
    append_text(out, v);
  }
  c.push_owned(out);
}

void contains(BuiltinCall& c) {
  std::string_view a = c.string_or_empty(0), b = c.string_or_empty(1);
  // A code-list literal answers " code " from its word set.
  const WordSet* words = c.e.words();
  // The test admits exactly one word between two spaces: the first space after the leading one
  // must be the last character. " EUR " is looked up as "EUR", while " A B " goes on to the plain
  // search. The minimum of three bytes keeps out "  ", which holds no word.
  if (words && b.size() >= 3 && b.front() == ' ' && b.find(' ', 1) == b.size() - 1) {
    c.push_bool(words->contains(b.substr(1, b.size() - 2)));
    return;
  }
  c.push_bool(a.find(b) != std::string_view::npos);
}

// substr clamps its length, so a text shorter than the prefix compares unequal instead of being
// read past its end. An empty prefix matches.
void starts_with(BuiltinCall& c) {
  std::string_view a = c.string_or_empty(0), b = c.string_or_empty(1);
  c.push_bool(a.substr(0, b.size()) == b);
}

void ends_with(BuiltinCall& c) {
  std::string_view a = c.string_or_empty(0), b = c.string_or_empty(1);
  // The size comparison must come first: without it the unsigned subtraction would wrap and substr
  // would throw.
  c.push_bool(a.size() >= b.size() && a.substr(a.size() - b.size()) == b);
}

void normalize_space(BuiltinCall& c) {
  std::string_view s;
  if (!c.focus_or_string(s)) {
    c.push_string("");
    return;
  }
  // Most values (codes, amounts) are normal already: their own text is the result.
  if (is_normal_space(s)) {
    c.push_string(s);
    return;
  }
  // The scratch string may still hold an earlier result, hence the clear before appending.
  std::string& out = c.scratch();
  out.clear();
  out.reserve(s.size());
  append_normalized(out, s);
  c.push_owned(out);
}

void string(BuiltinCall& c) {
  std::string_view s;
  if (!c.string_value(s)) s = {};
  c.push_string(s);
}

void string_join(BuiltinCall& c) {
  auto& st = c.stack();
  std::size_t s = c.atomized(0);
  std::string_view sep = c.arity() > 1 ? c.string_required(1) : std::string_view();
  std::string out;
  for (std::size_t i = s; i < st.size(); ++i) {
    // The separator goes before each item but the first, so one item gives no separator and an
    // empty sequence gives "".
    if (i > s) out += sep;
    append_text(out, st[i]);
    c.check_length(out);
  }
  c.cut(s);
  c.push_owned(out);
}

void string_length(BuiltinCall& c) {
  std::string_view s;
  if (!c.focus_or_string(s)) s = {};
  c.push_int(static_cast<std::int64_t>(base::utf8_length(s)));
}

// Pushes one integer per code point in text order; an empty string pushes nothing, which is the
// empty sequence.
void string_to_codepoints(BuiltinCall& c) {
  std::string_view s = c.string_or_empty(0);
  for (char32_t cp : base::code_points(s)) c.push_int(cp);
}

// For ("abcde", 0, 3) start is 0 and end is 3; first becomes 1, from 0 and to 2, so the result is
// "ab". The position before the text still uses up one of the three.
void substring(BuiltinCall& c) {
  std::string_view s = c.string_or_empty(0);
  double start = round_double(c.double_required(1));
  bool bounded = c.arity() > 2;
  double end = bounded ? start + round_double(c.double_required(2))
                       : std::numeric_limits<double>::infinity();
  // NaN also arises from a start of -INF with a length of INF.
  if (std::isnan(start) || std::isnan(end)) {
    c.push_string("");
    return;
  }
  // Characters at positions p (from 1) with start <= p < end.
  double first = std::max(start, 1.0);
  if (!(first < end)) {
    c.push_string("");
    return;
  }
  std::size_t total = base::utf8_length(s);
  // Rejects a start beyond the text, infinity included, before the cast below; converting such a
  // double to an integer would be undefined.
  if (first > static_cast<double>(total)) {
    c.push_string("");
    return;
  }
  auto from = static_cast<std::uint64_t>(first) - 1;
  // An end past the text, such as the infinity of the two-argument form, becomes total without
  // being cast. Otherwise end is greater than first, which is at least 1, so the subtraction
  // cannot wrap.
  std::uint64_t to =
      end > static_cast<double>(total) + 1 ? total : static_cast<std::uint64_t>(std::ceil(end)) - 1;
  std::size_t b = byte_at(s, from);
  std::size_t e = byte_at(s, to);
  c.push_string(s.substr(b, e - b));
}

// An empty b is found at offset 0, so the whole of a is returned; a missing b gives "".
void substring_after(BuiltinCall& c) {
  std::string_view a = c.string_or_empty(0), b = c.string_or_empty(1);
  auto p = a.find(b);
  c.push_string(p == std::string_view::npos ? std::string_view() : a.substr(p + b.size()));
}

void substring_before(BuiltinCall& c) {
  std::string_view a = c.string_or_empty(0), b = c.string_or_empty(1);
  auto p = a.find(b);
  c.push_string(p == std::string_view::npos ? std::string_view() : a.substr(0, p));
}

// A character's first position in map decides, so later duplicates there have no effect. One with
// no partner in trans is dropped: translate("abca", "ab", "x") gives "xcx".
void translate(BuiltinCall& c) {
  std::string_view s = c.string_or_empty(0);
  std::vector<char32_t> map = code_points_of(c.string_required(1));
  std::vector<char32_t> trans = code_points_of(c.string_required(2));
  std::string out;
  for (char32_t cp : base::code_points(s)) {
    auto it = std::find(map.begin(), map.end(), cp);
    if (it == map.end()) {
      base::append_utf8(out, cp);
      continue;
    }
    auto i = static_cast<std::size_t>(it - map.begin());
    if (i < trans.size()) base::append_utf8(out, trans[i]);
  }
  c.push_owned(out);
}

void upper_case(BuiltinCall& c) {
  std::string_view s = c.string_or_empty(0);
  // One pass settles both questions; lower matters only when the text is pure ASCII, since other
  // texts go to base::to_upper whole.
  bool ascii = true, lower = false;
  for (char ch : s) {
    ascii &= static_cast<unsigned char>(ch) < 0x80;
    lower |= ch >= 'a' && ch <= 'z';
  }
  if (!ascii) {
    c.push_owned(base::to_upper(s));
    return;
  }
  if (!lower) {
    c.push_string(s);  // nothing to change: codes are written in capitals
    return;
  }
  std::string& out = c.scratch();
  out.assign(s);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  c.push_owned(out);
}

}  // namespace xpath::detail::builtin
