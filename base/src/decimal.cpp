/*
 * Does decimal arithmetic on a sign, a 96-bit coefficient and a scale of at most 28, the value
 * being coefficient / 10^scale. Parsing splits a numeral into digits and hands them to
 * from_digits; sums and products are computed exactly in 512-bit integers and brought back to 96
 * bits by fit, while division rounds its inexact quotients itself. A result that is too long gives
 * up fraction digits first, rounding half away from zero, and is an overflow when it does not fit
 * even at scale 0.
 */
#include "base/decimal.hpp"

#include <algorithm>
#include <array>
#include <boost/multiprecision/cpp_int.hpp>
#include <limits>

namespace base {
namespace {

namespace mp = boost::multiprecision;
using Wide = mp::uint512_t;  // holds every intermediate: 2^96 * 10^56 < 2^283

constexpr std::array<uint128, 39> make_powers() {
  std::array<uint128, 39> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}
constexpr std::array<uint128, 39> kPow10 = make_powers();  // 10^38 < 2^128

Wide wide(uint128 v) {
  Wide w = static_cast<std::uint64_t>(v >> 64);
  w <<= 64;
  w |= static_cast<std::uint64_t>(v);
  return w;
}

// Bits from 128 up are dropped, so callers compare with the largest coefficient first.
uint128 narrow(const Wide& w) {
  auto lo = static_cast<std::uint64_t>(w & std::numeric_limits<std::uint64_t>::max());
  auto hi = static_cast<std::uint64_t>(w >> 64);
  return uint128{hi} << 64 | lo;
}

// n must be below 120, as the index is not checked; digit_count goes up to 119, and 10^119 still
// fits in 512 bits. The table is built on the first call.
const Wide& wide_pow10(std::uint32_t n) {
  static const std::array<Wide, 120> table = [] {
    std::array<Wide, 120> t;
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
    return t;
  }();
  return table[n];
}

// Compares with rising powers of ten: 1000 passes 10, 100 and 1000 and gives 4. Zero counts as one
// digit.
std::uint32_t digit_count(const Wide& n) {
  std::uint32_t d = 1;
  while (d < 120 && n >= wide_pow10(d)) ++d;
  return d;
}

// n / divisor rounded half away from zero (n is a magnitude).
Wide div_round(const Wide& n, const Wide& divisor) {
  Wide q, r;
  mp::divide_qr(n, divisor, q, r);
  // Doubling the remainder avoids halving an odd divisor: 25 / 10 leaves 5, 10 >= 10 holds, and
  // the result is 3.
  if (r * 2 >= divisor) ++q;
  return q;
}

std::string digits_of(uint128 v) {
  if (v == 0) return "0";
  char buf[40];
  int i = sizeof buf;
  while (v != 0) {
    buf[--i] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  return std::string(buf + i, sizeof buf - i);
}

// The digits of a numeral without its sign, point and exponent.
struct Numeral {
  bool negative = false;
  std::string_view integer;   // digits before the point
  std::string_view fraction;  // digits after the point
};

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes an optional sign and digits on at least one side of an optional point: "5." and ".5" pass,
// "." and "-" do not. A second point ends up in the fraction, where all_digits rejects it. The
// views refer to the caller's text, which must outlive them.
std::optional<Numeral> split_numeral(std::string_view text) {
  Numeral n;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    n.negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::size_t point = text.find('.');
  n.integer = text.substr(0, point);
  if (point != std::string_view::npos) n.fraction = text.substr(point + 1);
  if (n.integer.empty() && n.fraction.empty()) return std::nullopt;
  if (!all_digits(n.integer) || !all_digits(n.fraction)) return std::nullopt;
  return n;
}

}  // namespace

std::string_view describe(DecimalError error) {
  switch (error) {
    case DecimalError::invalid_text:
      return "invalid decimal text";
    case DecimalError::overflow:
      return "decimal overflow";
    case DecimalError::inexact:
      return "decimal digits would be lost";
    case DecimalError::division_by_zero:
      return "decimal division by zero";
  }
  return "decimal error";
}

// Cuts the coefficient to 96 bits and the scale to 8 without a check, so callers must have
// established the ranges; from_parts is the checked way in. A zero loses its sign here, which
// compare relies on.
Decimal::Decimal(uint128 coefficient, std::uint32_t scale, bool negative)
    : lo_(static_cast<std::uint64_t>(coefficient)),
      hi_(static_cast<std::uint32_t>(coefficient >> 64)),
      scale_(static_cast<std::uint8_t>(scale)),
      negative_(negative && coefficient != 0) {}

Decimal Decimal::from_int(std::int64_t value) {
  // The magnitude of INT64_MIN only fits unsigned.
  std::uint64_t magnitude =
      value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : value;
  return Decimal(magnitude, 0, value < 0);
}

Decimal Decimal::from_uint(std::uint64_t value) { return Decimal(value, 0, false); }

Result<Decimal, DecimalError> Decimal::from_parts(uint128 coefficient, std::uint32_t scale,
                                                  bool negative) {
  if (coefficient > kMaxCoefficient || scale > kMaxScale) return Err(DecimalError::overflow);
  return Decimal(coefficient, scale, negative);
}

namespace {

// The value of an exact magnitude `n` at `scale` (which may exceed 28), rounded to the
// largest scale that fits, or overflow.
Result<Decimal, DecimalError> fit(const Wide& n, std::uint32_t scale, bool negative) {
  static const Wide kMax = wide(Decimal::kMaxCoefficient);
  std::uint32_t k = scale > Decimal::kMaxScale ? scale - Decimal::kMaxScale : 0;
  std::uint32_t digits = digit_count(n);
  if (digits > 29) k = std::max(k, digits - 29);  // 29 digits may fit, 30 never do
  // Each pass rounds n itself, not the previous q, so nothing is rounded twice. A 30-digit n
  // starts at k = 1, and a 29-digit q above kMax costs one more digit. Once k exceeds scale,
  // digits of the whole part would have to go, and that is overflow.
  for (; k <= scale; ++k) {
    Wide q = k == 0 ? n : div_round(n, wide_pow10(k));
    if (q <= kMax) return Decimal::from_parts(narrow(q), scale - k, negative);
  }
  return Err(DecimalError::overflow);
}

// Reads the digits of a numeral whose value is digits * 10^-scale (scale may be negative
// after an exponent), keeping every digit that fits.
Result<Decimal, DecimalError> from_digits(const Numeral& num, std::int64_t scale, bool exact) {
  // The significant digits: integer and fraction digits without the leading zeros.
  std::string_view integer = num.integer;
  std::string_view fraction = num.fraction;
  while (!integer.empty() && integer.front() == '0') integer.remove_prefix(1);
  // Zeros in the fraction are leading only when no integer digit is left: 0.05 has one significant
  // digit, 1.05 has three. The scale stays as it is, since it counts from the right.
  if (integer.empty()) {
    while (!fraction.empty() && fraction.front() == '0') fraction.remove_prefix(1);
  }
  const std::int64_t n = static_cast<std::int64_t>(integer.size() + fraction.size());
  auto digit = [&](std::int64_t i) -> int {  // i-th significant digit; virtual zeros outside
    if (i < 0 || i >= n) return 0;
    auto u = static_cast<std::size_t>(i);
    return (u < integer.size() ? integer[u] : fraction[u - integer.size()]) - '0';
  };

  if (scale <= 0) {  // a whole number, possibly with zeros appended by the exponent
    if (n == 0) return Decimal();
    // n - scale is the length with the zeros appended: 12e3 has n = 2 and scale = -3, so five
    // digits. The limit also keeps v within 128 bits and -scale within kPow10.
    if (n - scale > 29) return Err(DecimalError::overflow);
    uint128 v = 0;
    for (std::int64_t i = 0; i < n; ++i) v = v * 10 + digit(i);
    if (scale < 0) v *= kPow10[static_cast<std::size_t>(-scale)];
    return Decimal::from_parts(v, 0, num.negative);
  }

  // Drop k digits from the right: at least those past 28 fraction digits and those past
  // the 29 that a coefficient can hold.
  std::int64_t k = std::max<std::int64_t>({0, scale - Decimal::kMaxScale, n - 29});
  if (exact) {
    for (std::int64_t i = std::max<std::int64_t>(0, n - k); i < n; ++i) {
      if (digit(i) != 0) return Err(DecimalError::inexact);
    }
  }
  for (; k <= scale; ++k) {
    // The check above covered the digits dropped at the starting k. Each further pass drops one
    // more, the one at n - k, and it must be zero too.
    if (exact && digit(n - k) != 0 && k > 0) return Err(DecimalError::inexact);
    uint128 v = 0;
    // For 1e-40, n is 1 and k is 12: the loop does not run, digit(-11) is a virtual zero, and the
    // result is zero at scale 28.
    for (std::int64_t i = 0; i < n - k; ++i) v = v * 10 + digit(i);
    if (k > 0 && digit(n - k) >= 5) ++v;  // the first dropped digit decides: half away
    if (v <= Decimal::kMaxCoefficient) {
      return Decimal::from_parts(v, static_cast<std::uint32_t>(scale - k), num.negative);
    }
  }
  return Err(DecimalError::overflow);
}

}  // namespace

Result<Decimal, DecimalError> Decimal::parse(std::string_view text) {
  auto num = split_numeral(text);
  if (!num) return Err(DecimalError::invalid_text);
  return from_digits(*num, static_cast<std::int64_t>(num->fraction.size()), false);
}

Result<Decimal, DecimalError> Decimal::parse_exact(std::string_view text) {
  auto num = split_numeral(text);
  if (!num) return Err(DecimalError::invalid_text);
  return from_digits(*num, static_cast<std::int64_t>(num->fraction.size()), true);
}

Result<Decimal, DecimalError> Decimal::parse_scientific(std::string_view text) {
  std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return Err(DecimalError::invalid_text);
  auto num = split_numeral(text.substr(0, e));
  std::string_view exp = text.substr(e + 1);
  bool exp_negative = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    exp_negative = exp[0] == '-';
    exp.remove_prefix(1);
  }
  if (!num || exp.empty() || !all_digits(exp)) return Err(DecimalError::invalid_text);
  // Saturate the exponent: beyond a billion every value is zero or too large anyway.
  std::int64_t exponent = 0;
  for (char c : exp) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
  if (exp_negative) exponent = -exponent;
  // 1.5e3 has one fraction digit and exponent 3, so the scale is -2 and from_digits appends two
  // zeros to 15.
  return from_digits(*num, static_cast<std::int64_t>(num->fraction.size()) - exponent, false);
}

namespace {

// Magnitudes of a and b at their common (larger) scale.
struct Aligned {
  Wide a, b;
  std::uint32_t scale;
};

Aligned align(const Decimal& a, const Decimal& b) {
  std::uint32_t s = std::max(a.scale(), b.scale());
  return {wide(a.coefficient()) * wide_pow10(s - a.scale()),
          wide(b.coefficient()) * wide_pow10(s - b.scale()), s};
}

}  // namespace

// Compares values, not representations: 1.0 and 1.00 align to the same magnitude and give 0.
// Between two negatives the larger magnitude is the smaller number, hence the flipped sign.
int Decimal::compare(const Decimal& a, const Decimal& b) {
  if (a.negative_ != b.negative_) return a.negative_ ? -1 : 1;  // zero is never negative
  Aligned m = align(a, b);
  int c = m.a < m.b ? -1 : (m.a > m.b ? 1 : 0);
  return a.negative_ ? -c : c;
}

Result<Decimal, DecimalError> Decimal::checked_add(const Decimal& other) const {
  Aligned m = align(*this, other);
  // Wide is unsigned, so with unlike signs the smaller magnitude is subtracted from the larger,
  // whose sign the result takes.
  if (negative_ == other.negative_) return fit(m.a + m.b, m.scale, negative_);
  if (m.a >= m.b) return fit(m.a - m.b, m.scale, negative_);
  return fit(m.b - m.a, m.scale, other.negative_);
}

Result<Decimal, DecimalError> Decimal::checked_sub(const Decimal& other) const {
  return checked_add(other.negated());
}

Result<Decimal, DecimalError> Decimal::checked_mul(const Decimal& other) const {
  return fit(wide(coefficient()) * wide(other.coefficient()), scale_ + other.scale_,
             negative_ != other.negative_);
}

Result<Decimal, DecimalError> Decimal::checked_div(const Decimal& other) const {
  if (other.is_zero()) return Err(DecimalError::division_by_zero);
  const bool negative = negative_ != other.negative_;
  // An exact quotient keeps at least this many decimals, so 6.00 / 2 gives 3.00 and not 3.
  const std::uint32_t ideal = scale_ > other.scale_ ? scale_ - other.scale_ : 0;
  // The quotient at scale 28: a * 10^(28 + scale(b) - scale(a)) / b, exactly.
  const Wide divisor = wide(other.coefficient());
  // The power lies between 0 and 56, as both scales are at most 28. For 1 / 8, n is 10^28 and q is
  // 125 * 10^25; stripping 25 zeros leaves 125 at scale 3.
  const Wide n = wide(coefficient()) * wide_pow10(kMaxScale + other.scale_ - scale_);
  Wide q, r;
  mp::divide_qr(n, divisor, q, r);
  if (r == 0) {
    // Exact: the smallest scale not below the ideal one, then as much as fits.
    std::uint32_t s = kMaxScale;
    while (s > ideal && q % 10 == 0) {
      q /= 10;
      --s;
    }
    return fit(q, s, negative);
  }
  // Not exact within 28 digits: round once, from the exact quotient, at the largest scale
  // that fits.
  static const Wide kMax = wide(kMaxCoefficient);
  std::uint32_t digits = digit_count(q);
  std::uint32_t drop = digits > 29 ? digits - 29 : 0;
  for (; drop <= kMaxScale; ++drop) {
    // Divides n anew for each drop, because q has already lost its remainder. For 2 / 3, q has 28
    // digits, drop is 0 and the last digit rounds up to 7.
    Wide rounded = div_round(n, divisor * wide_pow10(drop));
    if (rounded <= kMax) return from_parts(narrow(rounded), kMaxScale - drop, negative);
  }
  return Err(DecimalError::overflow);
}

Decimal Decimal::abs() const { return Decimal(coefficient(), scale_, false); }

Decimal Decimal::negated() const { return Decimal(coefficient(), scale_, !negative_); }

// Only shortens: 1.5 rounded to two decimals stays 1.5. For 2.345, p is 10, q is 234 and the
// remainder 5 doubles to 10, so the result is 2.35.
Decimal Decimal::round(std::uint32_t decimals) const {
  if (scale_ <= decimals) return *this;
  uint128 p = kPow10[scale_ - decimals];
  uint128 c = coefficient();
  uint128 q = c / p;
  if ((c % p) * 2 >= p) ++q;  // cannot reach 2^96: q <= c / 10 + 1
  return Decimal(q, decimals, negative_);
}

Decimal Decimal::truncate(std::uint32_t decimals) const {
  if (scale_ <= decimals) return *this;
  return Decimal(coefficient() / kPow10[scale_ - decimals], decimals, negative_);
}

// Strips zeros from the fraction only: 1.500 becomes 1.5, but 100 at scale 0 stays. A zero of
// whatever scale becomes Decimal().
Decimal Decimal::normalized() const {
  uint128 c = coefficient();
  std::uint32_t s = scale_;
  if (c == 0) return Decimal();
  while (s > 0 && c % 10 == 0) {
    c /= 10;
    --s;
  }
  return Decimal(c, s, negative_);
}

Decimal Decimal::fractional_part() const {
  return Decimal(coefficient() % kPow10[scale_], scale_, negative_);
}

std::optional<std::int64_t> Decimal::to_int64() const {
  uint128 whole = coefficient() / kPow10[scale_];
  constexpr auto kMaxPositive = static_cast<uint128>(std::numeric_limits<std::int64_t>::max());
  if (!negative_) {
    if (whole > kMaxPositive) return std::nullopt;
    return static_cast<std::int64_t>(whole);
  }
  if (whole > kMaxPositive + 1) return std::nullopt;
  // -0.5 carries a sign but has whole part 0, and the unsigned whole - 1 below would wrap around.
  if (whole == 0) return 0;
  return -static_cast<std::int64_t>(whole - 1) - 1;  // reaches INT64_MIN without overflow
}

std::string Decimal::to_string() const {
  std::string digits = digits_of(coefficient());
  // Makes sure that a digit stands before the point: coefficient 5 at scale 3 becomes 0005, then
  // 0.005.
  if (digits.size() <= scale_) digits.insert(0, scale_ + 1 - digits.size(), '0');
  if (scale_ > 0) digits.insert(digits.size() - scale_, 1, '.');
  if (negative_) digits.insert(0, 1, '-');
  return digits;
}

// Cuts instead of rounding, then pads: with two decimals 1.259 gives 1.25 and 1.5 gives 1.50. A
// negative value cut to zero loses its minus, so -0.001 gives 0.00.
std::string Decimal::to_fixed(std::uint32_t decimals) const {
  Decimal cut = truncate(decimals);
  std::string text = cut.to_string();
  if (cut.scale_ < decimals) {
    if (cut.scale_ == 0) text.push_back('.');
    text.append(decimals - cut.scale_, '0');
  }
  return text;
}

}  // namespace base
