/*
 * Casts, compares and computes atomic values for the evaluator. A number comes in two forms: a
 * small one held in the item itself (64-bit coefficient, up to 18 fraction digits) and a big one
 * kept in an arena through ValueStore. Operations try the small form first and turn to exact
 * arithmetic when a result does not fit it; ValueStore brings results back to the small form where
 * they fit. Mixed numeric operands are computed as doubles if either is a double, otherwise as
 * decimals unless both are integers. Cast failures travel as a flag and an error code, which
 * cast() turns into an exception and castable() into false.
 */
#include "atomic.hpp"

#include <cmath>
#include <limits>
#include <numeric>

#include "base/white_space.hpp"

namespace xpath::detail {

// Must not return normally: callers such as compare_values() end with this call and have no value
// to give back.
void raise(const char* code, std::string message) { throw DynamicError{code, std::move(message)}; }

namespace {

// Integers and decimals are unbounded, but not without limit: a result of more than this many
// bits is the overflow error FOAR0002, so that hostile loops cannot eat all memory.
constexpr std::size_t kMaxLimbs = 1024;  // 65,536 bits, about 19,700 digits

// Counts limbs, so a value of exactly kMaxLimbs still passes. It looks at a value that already
// exists; multiplication therefore also tests its operands beforehand, so as not to build a huge
// product just to refuse it.
void check_size(const BigInt& v) {
  if (v.backend().size() > kMaxLimbs) raise("FOAR0002", "numeric overflow: the value is too large");
}

// True only for an integer held in the item itself, which is the precondition for reading it with
// ItemAccess::small().
bool small_int(const Item& it) { return it.type() == ItemType::integer && !ItemAccess::big(it); }

// The value is coef * 10^-scale: 125 with scale 2 is 1.25. Scale 0 prints as a plain integer and
// skips the BigInt.
std::string small_decimal_text(std::int64_t coef, std::uint32_t scale) {
  if (scale == 0) return std::to_string(coef);
  Decimal d{BigInt(coef), static_cast<std::int32_t>(scale)};
  return decimal_to_string(d);
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  if (s.size() > 64) {
    // Long text is cut for the message at 64 bytes or a little earlier. The loop steps back over
    // UTF-8 continuation bytes so that no character is split: if a three-byte character starts at
    // byte 63, s[64] is a continuation byte and the cut moves to 63. Reading s[64] is within
    // bounds because the size is above 64.
    std::size_t cut = 64;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    out.append(s.substr(0, cut));
    out += "\u2026";
  } else {
    out.append(s);
  }
  out += '"';
  return out;
}

// For a pair of types that has no cast at all, whatever the value; invalid() below is for text
// that the target type could accept but whose content is wrong.
[[noreturn]] void cannot_cast(const Item& in, AtomicType to) {
  raise("XPTY0004", "cannot cast " + std::string(type_name(in.type())) + " to " +
                        std::string(atomic_type_name(to)));
}

[[noreturn]] void invalid(std::string_view text, AtomicType to) {
  raise("FORG0001", quote(text) + " is not a valid " + std::string(atomic_type_name(to)));
}

// --- small decimals ---
// Integers and decimals of the small form (a 64-bit coefficient, at most 18 fraction digits)
// are computed in 128-bit integers, which hold every sum, difference and product of two of
// them; a result that does not fit the small form, and a quotient that does not terminate,
// are left to the exact arithmetic of numeric.cpp, which gives the same values.

using Wide = __int128;

// Serves both as the largest scale and as the digit limit of the two small parsers: 18 nines are
// below 2^63, so a coefficient of 18 digits fits 64 bits without an overflow test.
constexpr int kSmallScale = 18;

// n must be at most 38, since 10^39 does not fit a signed 128-bit integer.
constexpr Wide wide_pow10(int n) {
  Wide r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

// 10^0 .. 10^38, the largest power of ten below 2^127.
constexpr int kWidePowers = 39;
// Filled at compile time, so the small paths index a constant table instead of multiplying in a
// loop. An index must be tested against kWidePowers wherever the operands do not already bound it.
struct WidePowers {
  Wide v[kWidePowers];
  constexpr WidePowers() : v() {
    for (int i = 0; i < kWidePowers; ++i) v[i] = wide_pow10(i);
  }
};
constexpr WidePowers kPow10;

// A decimal or integer item of the small form, as coefficient and scale.
bool small_number(const Item& it, std::int64_t& coef, int& scale) {
  // A big number has no 64-bit coefficient to read, so this test comes before either type is
  // looked at. On false, coef and scale keep what the caller put there.
  if (ItemAccess::big(it)) return false;
  if (it.type() == ItemType::integer) {
    coef = ItemAccess::small(it);
    scale = 0;
    return true;
  }
  if (it.type() != ItemType::decimal) return false;
  coef = ItemAccess::small(it);
  scale = static_cast<int>(ItemAccess::scale(it));
  return true;
}

// The decimal item of coef * 10^-scale in its normal form (no trailing zero digit while
// scale > 0), if that is of the small form.
bool small_decimal(Wide coef, int scale, Item& out) {
  // Zero has one form whatever scale comes in: 1.50 - 1.50 gives coefficient 0 with scale 0.
  if (coef == 0) {
    out = ItemAccess::decimal(0, 0);
    return true;
  }
  // Zeros are stripped before the range test because that can bring a result back into the small
  // form. 2.5 * 0.4 arrives as 100 with scale 2 and leaves as 1 with scale 0.
  while (scale > 0 && coef % 10 == 0) {
    coef /= 10;
    --scale;
  }
  // Tested while the coefficient is still 128 bits wide; narrowing first would hide the overflow.
  // On false, out is untouched and the caller goes the exact way.
  if (scale > kSmallScale || coef > std::numeric_limits<std::int64_t>::max() ||
      coef < std::numeric_limits<std::int64_t>::min()) {
    return false;
  }
  out = ItemAccess::decimal(static_cast<std::int64_t>(coef), static_cast<std::uint32_t>(scale));
  return true;
}

// Both coefficients at the larger of the two scales.
void align_small(std::int64_t a, int sa, std::int64_t b, int sb, Wide& x, Wide& y, int& scale) {
  // 1.5 and 0.25 become 150 and 25 at scale 2. Scales lie in 0..18, so a coefficient grows by at
  // most 10^18 and stays below 10^37, which leaves room to add or subtract the two results.
  scale = std::max(sa, sb);
  x = Wide(a) * kPow10.v[scale - sa];
  y = Wide(b) * kPow10.v[scale - sb];
}

// The absolute value must fit 64 unsigned bits. Negating in 128 bits lets the lowest 64-bit
// integer through, as 2^63.
std::uint64_t magnitude(Wide v) { return static_cast<std::uint64_t>(v < 0 ? -v : v); }

// a / b of two small numbers when the quotient terminates and is of the small form.
bool small_quotient(std::int64_t a, int sa, std::int64_t b, int sb, Item& out) {
  // a / b = (na / nb) * 10^(sb - sa), reduced to lowest terms first.
  Wide n = a, d = b;
  // The sign moves to the numerator so that the divisor is positive from here on. b must not be
  // zero: the loops below that take out factors would never end on 0. Both callers test this
  // first.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  // Without the reduction 3/6 would keep a factor 3 in its divisor and look as if it did not
  // terminate; reduced to 1/2 it is 0.5.
  std::uint64_t g = std::gcd(magnitude(n), static_cast<std::uint64_t>(d));
  if (g > 1) {
    n /= static_cast<Wide>(g);
    d /= static_cast<Wide>(g);
  }
  // A fraction in lowest terms has a finite decimal expansion exactly when its divisor has no
  // prime factors but 2 and 5, so whatever is left after taking those out decides.
  Wide rest = d;
  int twos = 0, fives = 0;
  while (rest % 2 == 0) {
    rest /= 2;
    ++twos;
  }
  while (rest % 5 == 0) {
    rest /= 5;
    ++fives;
  }
  if (rest != 1) return false;  // does not terminate
  // k is the smallest power of ten that the divisor divides. For 1/8 there are three twos, so k is
  // 3, 1000 / 8 is 125, and the result is 125 with scale 3, or 0.125.
  const int k = std::max(twos, fives);
  // A 64-bit divisor can hold more than 38 twos, which would index past the table.
  if (k >= kWidePowers) return false;
  Wide coef = 0;
  if (__builtin_mul_overflow(n, kPow10.v[k] / d, &coef)) return false;
  // Puts back the scales of the operands. 0.5 / 0.25 is 5/25, reduced to 1/5: k is 1, the
  // coefficient 2, and the scale 1 - (2 - 1) = 0, so the result is 2.
  int scale = k - (sb - sa);
  // A negative scale stands for trailing zeros that have to be multiplied in. 6 / 0.2 is 6/2,
  // reduced to 3/1, with scale -1: the coefficient becomes 30 and the scale 0.
  if (scale < 0) {
    if (-scale >= kWidePowers || __builtin_mul_overflow(coef, kPow10.v[-scale], &coef))
      return false;
    scale = 0;
  }
  return small_decimal(coef, scale, out);
}

// Decimal arithmetic of two small numbers (not both integers); false when the exact way must
// decide.
bool small_arith(const Item& a, const Item& b, ArithOp op, Item& out) {
  std::int64_t ca = 0, cb = 0;
  int sa = 0, sb = 0;
  if (!small_number(a, ca, sa) || !small_number(b, cb, sb)) return false;
  Wide x = 0, y = 0;
  int scale = 0;
  // Two 64-bit coefficients multiply to at most 2^126, so no case here can overflow 128 bits. A
  // product may have a scale up to 36; small_decimal() decides whether it is small after stripping
  // zeros. idiv and mod take the default and go to decimal_arith().
  switch (op) {
    case ArithOp::add:
      align_small(ca, sa, cb, sb, x, y, scale);
      return small_decimal(x + y, scale, out);
    case ArithOp::sub:
      align_small(ca, sa, cb, sb, x, y, scale);
      return small_decimal(x - y, scale, out);
    case ArithOp::mul:
      return small_decimal(Wide(ca) * Wide(cb), sa + sb, out);
    case ArithOp::div:
      // A zero divisor is declined, not reported, so that decimal_arith() raises the error.
      return cb != 0 && small_quotient(ca, sa, cb, sb, out);
    default:
      return false;
  }
}

// Reads [+-]?[0-9]*(.[0-9]*)? of at most 18 significant digits (a valid decimal lexical form;
// anything else, or more digits, is left to parse_decimal).
bool parse_small_decimal(std::string_view t, Item& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    neg = t[i] == '-';
    ++i;
  }
  std::int64_t coef = 0;
  int digits = 0, scale = 0, seen = 0;
  bool dot = false;
  int pending_zeros = 0;  // fraction zeros not yet known to be followed by a digit
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.') {
      if (dot) return false;
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    ++seen;
    // A fraction zero is held back until a nonzero digit follows, which leaves the result in
    // normal form and keeps trailing zeros out of the digit count. In "1.050" the first zero is
    // held, the 5 commits it (coefficient 10, then 105, scale 2), and the last zero is dropped:
    // 1.05.
    if (dot && c == '0') {
      ++pending_zeros;
      continue;
    }
    for (; pending_zeros > 0; --pending_zeros) {
      // Zeros ahead of the first nonzero digit raise the scale but do not count as significant
      // digits: "0.001" is coefficient 1 with scale 3. The scale is therefore tested on its own
      // after the loop.
      if (coef != 0 && ++digits > kSmallScale) return false;
      coef *= 10;
      ++scale;
    }
    if (coef != 0 || c != '0') {
      if (++digits > kSmallScale) return false;
    }
    coef = coef * 10 + (c - '0');
    if (dot) ++scale;
  }
  // Requires at least one digit, so an empty text, a lone sign and a lone point are refused, while
  // "5." and ".5" pass.
  if (seen == 0 || scale > kSmallScale) return false;
  if (coef == 0) scale = 0;
  out = ItemAccess::decimal(neg ? -coef : coef, static_cast<std::uint32_t>(scale));
  return true;
}

// Reads [+-]?[0-9]+ of at most 18 digits after leading zeros.
bool parse_small_integer(std::string_view t, Item& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    neg = t[i] == '-';
    ++i;
  }
  // Refuses an empty text and a lone sign, which would otherwise read as 0.
  if (i == t.size()) return false;
  std::int64_t v = 0;
  int digits = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c < '0' || c > '9') return false;
    // Leading zeros are free, so "007" is 7 after one counted digit. Stopping after 18 digits
    // keeps v below 10^18, and the next step cannot overflow. False may mean bad text or merely
    // long text; parse_integer() tells them apart.
    if ((v != 0 || c != '0') && ++digits > kSmallScale) return false;
    v = v * 10 + (c - '0');
  }
  out = ItemAccess::integer(neg ? -v : v);
  return true;
}

// Cast from a string form (string or untypedAtomic); `ok` false instead of raising.
Item cast_from_text(std::string_view s, ItemType from, AtomicType to, ValueStore& out, bool& ok,
                    const char*& code) {
  ok = true;
  // The two text targets are settled before trimming because they keep the white space of the
  // source; the other targets ignore it at both ends.
  switch (to) {
    case AtomicType::string:
      return ItemAccess::text(ItemType::string, s);
    case AtomicType::untyped_atomic:
      return ItemAccess::text(ItemType::untyped_atomic, s);
    default:
      break;
  }
  (void)from;
  std::string_view t = base::trim_xml_space(s);
  switch (to) {
    case AtomicType::boolean:
      if (t == "true" || t == "1") return ItemAccess::boolean(true);
      if (t == "false" || t == "0") return ItemAccess::boolean(false);
      break;
    case AtomicType::integer:
      if (Item small; parse_small_integer(t, small)) return small;
      if (auto v = parse_integer(t)) {
        // Tested here so that a number that is too long ends as a failed cast with FORG0001.
        // ValueStore::integer() would throw FOAR0002 instead, and castable() could not answer
        // false.
        if (v->backend().size() > kMaxLimbs) break;
        return out.integer(*v);
      }
      break;
    case AtomicType::decimal:
      if (Item small; parse_small_decimal(t, small)) return small;
      // Bounds the work on very long text: from 100,000 bytes on, it is refused with FORG0001 and
      // not parsed.
      if (t.size() < 100000) {
        if (auto v = parse_decimal(t)) return out.decimal(std::move(*v));
      }
      break;
    case AtomicType::double_:
      if (auto v = parse_double(t)) return ItemAccess::dbl(*v);
      break;
    case AtomicType::date: {
      Date d;
      DateParse r = parse_date(t, d);
      if (r == DateParse::ok) return ItemAccess::date(d);
      // A date that is well formed but out of range gets a code of its own, so that cast() can
      // report it differently from bad syntax.
      if (r == DateParse::overflow) {
        ok = false;
        code = "FODT0001";
        return Item();
      }
      break;
    }
    default:
      break;
  }
  ok = false;
  code = "FORG0001";
  return Item();
}

int compare_numbers(const Item& a, const Item& b) {
  // Returns -1, 0, 1, or 2 when unordered (NaN).
  if (small_int(a) && small_int(b)) {
    std::int64_t x = ItemAccess::small(a), y = ItemAccess::small(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // If either side is a double, both are compared as doubles, so large integers lose precision:
  // 9007199254740993 equals the double 9007199254740992, because the integer rounds to it.
  if (a.type() == ItemType::double_ || b.type() == ItemType::double_) {
    double x = to_double(a), y = to_double(b);
    if (std::isnan(x) || std::isnan(y)) return 2;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.type() == ItemType::integer && b.type() == ItemType::integer) {
    BigInt x = to_big(a), y = to_big(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // What remains is decimals, or a decimal with an integer. 1.5 against 2 becomes 15 against 20 at
  // scale 1; if either is big, the exact comparison decides.
  std::int64_t ca = 0, cb = 0;
  int sa = 0, sb = 0;
  if (small_number(a, ca, sa) && small_number(b, cb, sb)) {
    Wide x = 0, y = 0;
    int scale = 0;
    align_small(ca, sa, cb, sb, x, y, scale);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return compare(to_decimal(a), to_decimal(b));
}

bool is_string_like(ItemType t) { return t == ItemType::string || t == ItemType::untyped_atomic; }

bool apply(int c, CmpOp op) {
  // Must come first: 2 means unordered, but as a positive number it would pass for "greater"
  // below. With NaN on either side only ne holds, so NaN eq NaN is false.
  if (c == 2) return op == CmpOp::ne;
  switch (op) {
    case CmpOp::eq:
      return c == 0;
    case CmpOp::ne:
      return c != 0;
    case CmpOp::lt:
      return c < 0;
    case CmpOp::le:
      return c <= 0;
    case CmpOp::gt:
      return c > 0;
    case CmpOp::ge:
      return c >= 0;
  }
  return false;
}

}  // namespace

// Every integer that fits 64 bits gets the small form, so a big integer from here is never zero.
// The cast to boolean relies on this.
Item ValueStore::integer(const BigInt& v) {
  if (v >= std::numeric_limits<std::int64_t>::min() &&
      v <= std::numeric_limits<std::int64_t>::max()) {
    return ItemAccess::integer(static_cast<std::int64_t>(v));
  }
  check_size(v);
  return ItemAccess::big_integer(arena_.store(BigInt(v)));
}

// Small form needs both a scale of at most 18 and a 64-bit coefficient; failing either, the whole
// Decimal goes to the arena. The scale must not be negative, since a small item holds it unsigned.
Item ValueStore::decimal(Decimal d) {
  if (d.scale <= 18 && d.coef >= std::numeric_limits<std::int64_t>::min() &&
      d.coef <= std::numeric_limits<std::int64_t>::max()) {
    return ItemAccess::decimal(static_cast<std::int64_t>(d.coef),
                               static_cast<std::uint32_t>(d.scale));
  }
  check_size(d.coef);
  return ItemAccess::big_decimal(arena_.store(std::move(d)));
}

bool is_numeric(ItemType t) {
  return t == ItemType::integer || t == ItemType::decimal || t == ItemType::double_;
}

// Tests the type as it stands, with no conversion: an integer also counts as a decimal, but a
// decimal is not a double and untyped text is not a string.
bool derives_from(ItemType t, AtomicType target) {
  switch (target) {
    case AtomicType::any_atomic:
      return t != ItemType::node && t != ItemType::function;
    case AtomicType::untyped_atomic:
      return t == ItemType::untyped_atomic;
    case AtomicType::string:
      return t == ItemType::string;
    case AtomicType::boolean:
      return t == ItemType::boolean;
    case AtomicType::decimal:
      return t == ItemType::decimal || t == ItemType::integer;
    case AtomicType::integer:
      return t == ItemType::integer;
    case AtomicType::double_:
      return t == ItemType::double_;
    case AtomicType::date:
      return t == ItemType::date;
    case AtomicType::notation:
      return false;
  }
  return false;
}

std::string_view type_name(ItemType t) {
  switch (t) {
    case ItemType::node:
      return "node()";
    case ItemType::untyped_atomic:
      return "xs:untypedAtomic";
    case ItemType::string:
      return "xs:string";
    case ItemType::boolean:
      return "xs:boolean";
    case ItemType::integer:
      return "xs:integer";
    case ItemType::decimal:
      return "xs:decimal";
    case ItemType::double_:
      return "xs:double";
    case ItemType::date:
      return "xs:date";
    case ItemType::function:
      return "function(*)";
  }
  return "";
}

// Nodes and functions have no text here and give an empty string.
std::string canonical_text(const Item& it) {
  switch (it.type()) {
    case ItemType::string:
    case ItemType::untyped_atomic:
      return std::string(ItemAccess::str(it));
    case ItemType::boolean:
      return ItemAccess::boolean_of(it) ? "true" : "false";
    case ItemType::integer:
      return ItemAccess::big(it) ? integer_to_string(ItemAccess::big_int(it))
                                 : std::to_string(ItemAccess::small(it));
    case ItemType::decimal:
      return ItemAccess::big(it) ? decimal_to_string(ItemAccess::big_dec(it))
                                 : small_decimal_text(ItemAccess::small(it), ItemAccess::scale(it));
    case ItemType::double_:
      return double_to_string(ItemAccess::dbl_of(it));
    case ItemType::date:
      return date_to_string(ItemAccess::date_of(it));
    default:
      return std::string();
  }
}

// The view refers either to the item's own text or to scratch, so the caller must keep scratch
// alive and unchanged while using it. Text items avoid the copy and leave scratch as it was.
std::string_view text_of(const Item& it, std::string& scratch) {
  if (is_string_like(it.type())) return ItemAccess::str(it);
  scratch = canonical_text(it);
  return scratch;
}

// Expects an integer item; decimals go through to_decimal().
BigInt to_big(const Item& it) {
  return ItemAccess::big(it) ? ItemAccess::big_int(it) : BigInt(ItemAccess::small(it));
}

Decimal to_decimal(const Item& it) {
  // The type is tested before the size because a big integer is held as a BigInt and a big decimal
  // as a Decimal; reading one as the other would be wrong.
  if (it.type() == ItemType::integer) return Decimal{to_big(it), 0};
  if (ItemAccess::big(it)) return ItemAccess::big_dec(it);
  return Decimal{BigInt(ItemAccess::small(it)), static_cast<std::int32_t>(ItemAccess::scale(it))};
}

// Expects a number. Any other type gives NaN, and text is not parsed here; that is the work of
// cast().
double to_double(const Item& it) {
  switch (it.type()) {
    case ItemType::double_:
      return ItemAccess::dbl_of(it);
    case ItemType::integer:
      return ItemAccess::big(it) ? to_double(ItemAccess::big_int(it))
                                 : static_cast<double>(ItemAccess::small(it));
    case ItemType::decimal:
      if (!ItemAccess::big(it)) {
        // Both the coefficient and the power of ten are exact doubles, so the one rounding of
        // the division is the correct rounding of the value.
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const std::int64_t c = ItemAccess::small(it);
        const std::uint32_t scale = ItemAccess::scale(it);
        if (scale == 0) return static_cast<double>(c);
        // From 2^53 on, an integer may have no exact double, so converting and then dividing could
        // round twice. Such coefficients take the route through Decimal.
        if (c > -(std::int64_t{1} << 53) && c < (std::int64_t{1} << 53) && scale <= 22)
          return static_cast<double>(c) / kPowers[scale];
      }
      return to_double(to_decimal(it));
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

namespace {

// Shared by cast() and castable(), which is why a refused cast comes back as ok false with a code.
// The code also tells cast() which message to build.
Item cast_impl(const Item& in, AtomicType to, ValueStore& out, bool& ok, const char*& code) {
  ok = true;
  ItemType from = in.type();
  // Neither type can be a cast target, so they are refused before the source is looked at.
  if (to == AtomicType::any_atomic || to == AtomicType::notation) {
    ok = false;
    code = "XPST0080";
    return Item();
  }
  if (is_string_like(from)) return cast_from_text(ItemAccess::str(in), from, to, out, ok, code);
  if (to == AtomicType::string || to == AtomicType::untyped_atomic) {
    ItemType t = to == AtomicType::string ? ItemType::string : ItemType::untyped_atomic;
    // The two boolean words are literals that outlive any item. Other texts are built here as
    // temporaries and are handed to the ValueStore.
    switch (from) {
      case ItemType::boolean:
        return ItemAccess::text(t, ItemAccess::boolean_of(in) ? "true" : "false");
      default:
        return out.text(t, canonical_text(in));
    }
  }
  switch (from) {
    case ItemType::boolean: {
      bool b = ItemAccess::boolean_of(in);
      switch (to) {
        case AtomicType::boolean:
          return in;
        case AtomicType::integer:
          return ItemAccess::integer(b ? 1 : 0);
        case AtomicType::decimal:
          return ItemAccess::decimal(b ? 1 : 0, 0);
        case AtomicType::double_:
          return ItemAccess::dbl(b ? 1.0 : 0.0);
        default:
          break;
      }
      break;
    }
    case ItemType::integer:
    case ItemType::decimal:
    case ItemType::double_: {
      switch (to) {
        case AtomicType::boolean:
          if (from == ItemType::double_) {
            double d = ItemAccess::dbl_of(in);
            return ItemAccess::boolean(!(d == 0 || std::isnan(d)));
          }
          if (from == ItemType::integer) {
            return ItemAccess::boolean(ItemAccess::big(in) || ItemAccess::small(in) != 0);
          }
          return ItemAccess::boolean(ItemAccess::big(in) || ItemAccess::small(in) != 0);
        case AtomicType::double_:
          return ItemAccess::dbl(to_double(in));
        case AtomicType::integer:
          if (from == ItemType::integer) return in;
          // Drops the fraction toward zero, so -2.7 becomes -2, in line with std::trunc for
          // doubles below.
          if (from == ItemType::decimal) return out.integer(truncate(to_decimal(in)));
          {
            double d = ItemAccess::dbl_of(in);
            // NaN and the infinities have no integer value, and converting them to a 64-bit
            // integer would be undefined behaviour.
            if (!std::isfinite(d)) {
              ok = false;
              code = "FOCA0002";
              return Item();
            }
            double t = std::trunc(d);
            // The bound lies just below 2^63 (about 9.223e18), so the conversion is defined.
            // Larger values go through a Decimal, using its coefficient alone, which rests on a
            // whole number coming back with scale 0.
            if (std::fabs(t) < 9.2e18) return ItemAccess::integer(static_cast<std::int64_t>(t));
            return out.integer(decimal_from_double(t).coef);
          }
        case AtomicType::decimal:
          if (from == ItemType::integer) {
            if (!ItemAccess::big(in)) return ItemAccess::decimal(ItemAccess::small(in), 0);
            return out.decimal(Decimal{ItemAccess::big_int(in), 0});
          }
          if (from == ItemType::decimal) return in;
          {
            double d = ItemAccess::dbl_of(in);
            if (!std::isfinite(d)) {
              ok = false;
              code = "FOCA0002";
              return Item();
            }
            return out.decimal(decimal_from_double(d));
          }
        default:
          break;
      }
      break;
    }
    case ItemType::date:
      if (to == AtomicType::date) return in;
      break;
    default:
      break;
  }
  // Reached by pairs of types without a cast, such as a boolean or a number to a date, or a date
  // to a number.
  ok = false;
  code = "XPTY0004";
  return Item();
}

}  // namespace

Item cast(const Item& in, AtomicType to, ValueStore& out) {
  bool ok = true;
  const char* code = nullptr;
  Item r = cast_impl(in, to, out, ok, code);
  if (ok) return r;
  // Wrapped in a string_view so that the tests below compare characters and not pointers.
  std::string_view c = code;
  // This code and FODT0001 arise only in cast_from_text(), so the item is sure to be text and
  // str() may be read.
  if (c == "FORG0001") invalid(ItemAccess::str(in), to);
  if (c == "XPTY0004") cannot_cast(in, to);
  if (c == "FOCA0002") {
    raise("FOCA0002",
          canonical_text(in) + " cannot be cast to " + std::string(atomic_type_name(to)));
  }
  if (c == "FODT0001")
    raise("FODT0001", "the date " + quote(ItemAccess::str(in)) + " is out of range");
  raise(code, "cannot cast to " + std::string(atomic_type_name(to)));
}

// Runs the whole cast and drops the value, so a successful test may leave a big number or a text
// in the store.
bool castable(const Item& in, AtomicType to, ValueStore& out) {
  bool ok = true;
  const char* code = nullptr;
  cast_impl(in, to, out, ok, code);
  return ok;
}

// Converts between numeric types only, and treats string and untyped text alike. Any other mix of
// types is an error, so callers that want untyped text read as a number or a date must cast first,
// as compare_general() does.
bool compare_values(const Item& a, const Item& b, CmpOp op) {
  ItemType ta = a.type(), tb = b.type();
  if (is_numeric(ta) && is_numeric(tb)) return apply(compare_numbers(a, b), op);
  if (is_string_like(ta) && is_string_like(tb)) {
    // UTF-8 byte order is code point order.
    int c = ItemAccess::str(a).compare(ItemAccess::str(b));
    return apply(c < 0 ? -1 : c > 0 ? 1 : 0, op);
  }
  if (ta == ItemType::boolean && tb == ItemType::boolean) {
    int x = ItemAccess::boolean_of(a), y = ItemAccess::boolean_of(b);
    return apply(x < y ? -1 : x > y ? 1 : 0, op);
  }
  if (ta == ItemType::date && tb == ItemType::date) {
    // Dates are ordered by their instants, so two dates that differ in form but share an instant
    // are equal.
    std::int64_t x = ItemAccess::date_of(a).instant(), y = ItemAccess::date_of(b).instant();
    return apply(x < y ? -1 : x > y ? 1 : 0, op);
  }
  raise("XPTY0004",
        "cannot compare " + std::string(type_name(ta)) + " with " + std::string(type_name(tb)));
}

// Stores text and big numbers again in the given arena, so that the result does not lean on the
// store the item came from. Other items are returned as they are.
Item kept_copy(const Item& it, Arena& arena) {
  switch (it.type()) {
    case ItemType::string:
    case ItemType::untyped_atomic:
      return ItemAccess::text(it.type(), arena.store(ItemAccess::str(it)));
    case ItemType::integer:
      return ItemAccess::big(it)
                 ? ItemAccess::big_integer(arena.store(BigInt(ItemAccess::big_int(it))))
                 : it;
    case ItemType::decimal:
      return ItemAccess::big(it)
                 ? ItemAccess::big_decimal(arena.store(Decimal(ItemAccess::big_dec(it))))
                 : it;
    default:
      return it;
  }
}

// True as soon as one pair satisfies op. An empty side therefore gives false for every operator,
// and (1, 2) != (1, 2) is true because 1 differs from 2. Pairs after the first match are not
// looked at, so a bad cast among them raises nothing.
bool compare_general(const Item* xs, std::size_t nx, const Item* ys, std::size_t ny, CmpOp op,
                     ValueStore& store) {
  for (std::size_t i = 0; i < nx; ++i) {
    for (std::size_t j = 0; j < ny; ++j) {
      // Copies, because an untyped item is cast to suit its partner and must start again as
      // untyped text for the next pair.
      Item x = xs[i], y = ys[j];
      ItemType tx = x.type(), ty = y.type();
      if (tx == ItemType::untyped_atomic && ty == ItemType::untyped_atomic) {
        // both compared as strings
      } else if (tx == ItemType::untyped_atomic) {
        // Untyped text beside a number is read as a double, so "10" < 9 is false; between two
        // untyped items the same texts compare as strings, and "10" < "9" is true. Text that is no
        // number raises FORG0001.
        if (is_numeric(ty)) {
          x = cast(x, AtomicType::double_, store);
        } else if (ty != ItemType::string) {
          x = cast(x, ty == ItemType::boolean ? AtomicType::boolean : AtomicType::date, store);
        }
      } else if (ty == ItemType::untyped_atomic) {
        if (is_numeric(tx)) {
          y = cast(y, AtomicType::double_, store);
        } else if (tx != ItemType::string) {
          y = cast(y, tx == ItemType::boolean ? AtomicType::boolean : AtomicType::date, store);
        }
      }
      if (compare_values(x, y, op)) return true;
    }
  }
  return false;
}

bool same_value(const Item& a, const Item& b) {
  ItemType ta = a.type(), tb = b.type();
  if (is_numeric(ta) && is_numeric(tb)) {
    int c = compare_numbers(a, b);
    if (c == 2) return std::isnan(to_double(a)) && std::isnan(to_double(b));
    return c == 0;
  }
  if (is_string_like(ta) && is_string_like(tb)) return ItemAccess::str(a) == ItemAccess::str(b);
  if (ta == ItemType::boolean && tb == ItemType::boolean) {
    return ItemAccess::boolean_of(a) == ItemAccess::boolean_of(b);
  }
  if (ta == ItemType::date && tb == ItemType::date) {
    return ItemAccess::date_of(a).instant() == ItemAccess::date_of(b).instant();
  }
  return false;
}

namespace {

Item integer_arith(const Item& a, const Item& b, ArithOp op, ValueStore& out) {
  // The builtins report overflow instead of wrapping. On overflow the switch is left and the
  // BigInt code below computes the operation again from the operands.
  if (small_int(a) && small_int(b)) {
    std::int64_t x = ItemAccess::small(a), y = ItemAccess::small(b), r = 0;
    switch (op) {
      case ArithOp::add:
        if (!__builtin_add_overflow(x, y, &r)) return ItemAccess::integer(r);
        break;
      case ArithOp::sub:
        if (!__builtin_sub_overflow(x, y, &r)) return ItemAccess::integer(r);
        break;
      case ArithOp::mul:
        if (!__builtin_mul_overflow(x, y, &r)) return ItemAccess::integer(r);
        break;
      case ArithOp::idiv:
        if (y == 0) raise("FOAR0001", "integer division by zero");
        // The lowest 64-bit integer divided by -1 is 2^63, which does not fit; the C++ division
        // would be undefined, so this one case goes to BigInt.
        if (!(x == INT64_MIN && y == -1)) return ItemAccess::integer(x / y);
        break;
      case ArithOp::mod:
        if (y == 0) raise("FOAR0001", "modulo by zero");
        // Anything modulo -1 is 0. Answering here avoids the remainder of the lowest integer by
        // -1, which is undefined in C++. Otherwise the result takes the sign of the dividend: -7
        // mod 3 is -1.
        if (y == -1) return ItemAccess::integer(0);
        return ItemAccess::integer(x % y);
      case ArithOp::div:
        // Division of integers gives a decimal: 1 div 8 is 0.125, and 6 div 3 is the decimal 2. A
        // zero divisor, or a quotient such as 1/3, falls through to the code below.
        if (Item q; y != 0 && small_quotient(x, 0, y, 0, q)) return q;
        break;
    }
  }
  BigInt x = to_big(a), y = to_big(b);
  switch (op) {
    case ArithOp::add:
      return out.integer(x + y);
    case ArithOp::sub:
      return out.integer(x - y);
    case ArithOp::mul: {
      // A product has as many limbs as its operands together, or one fewer. Above kMaxLimbs + 1 it
      // is sure to be too large and is refused without being computed; at exactly that sum, the
      // check in ValueStore decides.
      if (x.backend().size() + y.backend().size() > kMaxLimbs + 1) {
        raise("FOAR0002", "numeric overflow: the value is too large");
      }
      return out.integer(x * y);
    }
    case ArithOp::idiv:
      if (y == 0) raise("FOAR0001", "integer division by zero");
      return out.integer(x / y);
    case ArithOp::mod:
      if (y == 0) raise("FOAR0001", "modulo by zero");
      return out.integer(x % y);
    case ArithOp::div:
      if (y == 0) raise("FOAR0001", "division by zero");
      return out.decimal(divide(Decimal{x, 0}, Decimal{y, 0}));
  }
  return Item();
}

// Reached when small_arith() declines: for big operands or results, idiv, mod, a zero divisor, or
// a quotient outside the small form. Only idiv returns an integer; the others return decimals.
Item decimal_arith(const Item& a, const Item& b, ArithOp op, ValueStore& out) {
  Decimal x = to_decimal(a), y = to_decimal(b);
  switch (op) {
    case ArithOp::add:
      return out.decimal(add(x, y));
    case ArithOp::sub:
      return out.decimal(subtract(x, y));
    case ArithOp::mul:
      if (x.coef.backend().size() + y.coef.backend().size() > kMaxLimbs + 1) {
        raise("FOAR0002", "numeric overflow: the value is too large");
      }
      return out.decimal(multiply(x, y));
    case ArithOp::div:
      if (y.coef == 0) raise("FOAR0001", "decimal division by zero");
      return out.decimal(divide(x, y));
    case ArithOp::idiv:
      if (y.coef == 0) raise("FOAR0001", "integer division by zero");
      return out.integer(integer_divide(x, y));
    case ArithOp::mod:
      if (y.coef == 0) raise("FOAR0001", "modulo by zero");
      return out.decimal(modulo(x, y));
  }
  return Item();
}

Item double_arith(double x, double y, ArithOp op, ValueStore& out) {
  switch (op) {
    case ArithOp::add:
      return ItemAccess::dbl(x + y);
    case ArithOp::sub:
      return ItemAccess::dbl(x - y);
    case ArithOp::mul:
      return ItemAccess::dbl(x * y);
    case ArithOp::div:
      // No test for zero: in floating point, division by zero gives an infinity or NaN, not an
      // error. Only idiv raises, because its result must be an integer.
      return ItemAccess::dbl(x / y);
    case ArithOp::mod:
      return ItemAccess::dbl(std::fmod(x, y));
    case ArithOp::idiv: {
      if (y == 0) raise("FOAR0001", "integer division by zero");
      // An infinite divisor is let through: 5 idiv INF is 0.
      if (std::isnan(x) || std::isnan(y) || std::isinf(x)) {
        raise("FOAR0002", "integer division of NaN or infinity");
      }
      double q = std::trunc(x / y);
      // Finite operands can still overflow: 1e308 divided by 1e-10 is infinite as a double.
      if (!std::isfinite(q)) raise("FOAR0002", "numeric overflow in integer division");
      if (std::fabs(q) < 9.2e18) return ItemAccess::integer(static_cast<std::int64_t>(q));
      return out.integer(decimal_from_double(q).coef);
    }
  }
  return Item();
}

}  // namespace

// Both operands must be numbers already; nothing here refuses other types. The order of the tests
// sets the result type: a double on either side wins, and two integers stay with integer rules.
// For 1 + 0.5 the small path aligns 10 and 5 at scale 1 and returns 15 with scale 1, or 1.5.
Item arithmetic(const Item& a, const Item& b, ArithOp op, ValueStore& out) {
  ItemType ta = a.type(), tb = b.type();
  if (ta == ItemType::double_ || tb == ItemType::double_) {
    return double_arith(to_double(a), to_double(b), op, out);
  }
  if (ta == ItemType::integer && tb == ItemType::integer) return integer_arith(a, b, op, out);
  if (Item r; small_arith(a, b, op, r)) return r;
  return decimal_arith(a, b, op, out);
}

Item negate_number(const Item& a, ValueStore& out) {
  switch (a.type()) {
    case ItemType::double_:
      // Negates directly, since 0 - x would turn 0 into 0 and lose the negative zero.
      return ItemAccess::dbl(-ItemAccess::dbl_of(a));
    case ItemType::integer:
      // The lowest 64-bit integer has no positive counterpart in 64 bits, so it is negated as a
      // BigInt and becomes a big item. In the other direction, negating the big 2^63 gives a small
      // item again, because ValueStore::integer() tests the range.
      if (small_int(a) && ItemAccess::small(a) != INT64_MIN)
        return ItemAccess::integer(-ItemAccess::small(a));
      return out.integer(-to_big(a));
    case ItemType::decimal:
      // The same limit holds for the coefficient of a decimal; the scale does not change.
      if (!ItemAccess::big(a) && ItemAccess::small(a) != INT64_MIN) {
        return ItemAccess::decimal(-ItemAccess::small(a), ItemAccess::scale(a));
      }
      return out.decimal(negate(to_decimal(a)));
    default:
      raise("XPTY0004", "the operand of unary minus is not a number");
  }
}

}  // namespace xpath::detail
