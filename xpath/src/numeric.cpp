/*
 * Does exact decimal arithmetic on a big integer coefficient with a count of fraction digits, and
 * converts integers, decimals and doubles to and from text. Addition, subtraction and remainder
 * bring both operands to one scale, work on the coefficients as integers and strip trailing zeros,
 * so that equal values end with equal parts. Big integers and decimals become doubles by way of
 * decimal text, which leaves the rounding to from_chars. No state is kept between calls.
 */
#include "numeric.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace xpath::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Squares ten once per bit of n and multiplies in the powers whose bit is set: n = 13 gives 10^1 *
// 10^4 * 10^8. Zero or less gives 1.
BigInt pow10(std::int64_t n) {
  BigInt r = 1;
  BigInt ten = 10;
  while (n > 0) {
    if (n & 1) r *= ten;
    ten *= ten;
    n >>= 1;
  }
  return r;
}

// Expects digits and nothing else, as the callers have checked; an empty text gives 0.
BigInt digits_to_int(std::string_view digits) {
  BigInt v = 0;
  // Eighteen digits at a time keep the big multiplications few.
  std::size_t i = 0;
  while (i < digits.size()) {
    std::size_t n = std::min<std::size_t>(18, digits.size() - i);
    std::uint64_t chunk = 0;
    for (std::size_t k = 0; k < n; ++k)
      chunk = chunk * 10 + static_cast<unsigned>(digits[i + k] - '0');
    static const std::uint64_t kPow[] = {1,
                                         10,
                                         100,
                                         1000,
                                         10000,
                                         100000,
                                         1000000,
                                         10000000,
                                         100000000,
                                         1000000000,
                                         10000000000ull,
                                         100000000000ull,
                                         1000000000000ull,
                                         10000000000000ull,
                                         100000000000000ull,
                                         1000000000000000ull,
                                         10000000000000000ull,
                                         100000000000000000ull,
                                         1000000000000000000ull};
    // Makes room for the n digits of this chunk: twenty digits take one round with 10^18 and one
    // with 10^2. A chunk stays below 10^18, so it fits 64 bits.
    v *= kPow[n];
    v += chunk;
    i += n;
  }
  return v;
}

// Floor of n / d for d != 0.
BigInt floor_div(const BigInt& n, const BigInt& d) {
  BigInt q = n / d;
  BigInt r = n - q * d;
  // Division of BigInt truncates toward zero, so a quotient with a remainder and unlike signs is
  // one too high: -7 / 2 gives -3 with remainder -1, and the floor is -4.
  if (r != 0 && ((r < 0) != (d < 0))) q -= 1;
  return q;
}

// Rewrites both coefficients to the larger scale without loss: 1.5 and 0.25 become 150 and 25 at
// scale 2. The side that has this scale already is copied without a multiplication.
void align(const Decimal& a, const Decimal& b, BigInt& x, BigInt& y, std::int32_t& scale) {
  scale = std::max(a.scale, b.scale);
  x = a.scale == scale ? a.coef : a.coef * pow10(scale - a.scale);
  y = b.scale == scale ? b.coef : b.coef * pow10(scale - b.scale);
}

double from_digits(const std::string& text) {
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  // from_chars reports too large and too small by the same code and leaves d unset, so the text
  // itself has to tell which it was.
  if (r.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal exponent.
    std::string_view s = text;
    bool neg = !s.empty() && s[0] == '-';
    if (neg) s.remove_prefix(1);
    std::int64_t exp10 = 0;
    auto e = s.find_first_of("eE");
    if (e != std::string_view::npos) {
      std::string_view es = s.substr(e + 1);
      bool eneg = !es.empty() && es[0] == '-';
      if (!es.empty() && (es[0] == '-' || es[0] == '+')) es.remove_prefix(1);
      for (char c : es) {
        exp10 = exp10 * 10 + (c - '0');
        // Stops long before exp10 could overflow; an exponent of this size settles the question
        // for a text of ordinary length.
        if (exp10 > 1'000'000'000) break;
      }
      if (eneg) exp10 = -exp10;
      s = s.substr(0, e);
    }
    // Position of the first significant digit relative to the point.
    std::int64_t lead = 0;
    // lead counts the digits before the point from the first nonzero one, or minus the zeros after
    // the point: 123.4 gives 3, 0.0012 gives -2. The mantissa is then below 10^lead and at least a
    // tenth of it.
    auto dot = s.find('.');
    std::string_view ip = s.substr(0, dot);
    std::string_view fp = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    std::size_t nz = ip.find_first_not_of('0');
    if (nz != std::string_view::npos) {
      lead = static_cast<std::int64_t>(ip.size() - nz);
    } else {
      std::size_t fz = fp.find_first_not_of('0');
      lead = fz == std::string_view::npos ? -1'000'000'000 : -static_cast<std::int64_t>(fz);
    }
    // A sum above 0 means a magnitude of at least 1, which can only have overflowed: 1e400 gives
    // 400 + 1. Otherwise it is below 1 and has underflowed to zero, which keeps its sign.
    bool big = exp10 + lead > 0;
    d = big ? std::numeric_limits<double>::infinity() : 0.0;
    return neg ? -d : d;
  }
  return d;
}

}  // namespace

// Restores the form in which equal values have equal parts: 1500 at scale 2 becomes 15 at scale 0.
// Zeros of an integer stay, since the loop ends at scale 0, and zero itself gets scale 0 at once.
void Decimal::normalize() {
  if (coef == 0) {
    scale = 0;
    return;
  }
  while (scale > 0) {
    BigInt q, r;
    boost::multiprecision::divide_qr(coef, BigInt(10), q, r);
    if (r != 0) break;
    coef = std::move(q);
    --scale;
  }
}

std::optional<BigInt> parse_integer(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A sign alone is no number.
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
  }
  BigInt v = digits_to_int(s);
  return neg ? BigInt(-v) : v;
}

std::optional<Decimal> parse_decimal(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  auto dot = s.find('.');
  std::string_view ip = s.substr(0, dot);
  std::string_view fp = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  // Digits may be absent on one side of the point but not on both: "5." and ".5" pass, "." does
  // not. A second point lands in fp and fails the digit check there.
  if (ip.empty() && fp.empty()) return std::nullopt;
  for (char c : ip) {
    if (!is_digit(c)) return std::nullopt;
  }
  for (char c : fp) {
    if (!is_digit(c)) return std::nullopt;
  }
  while (!fp.empty() && fp.back() == '0') fp.remove_suffix(1);
  std::string digits;
  digits.reserve(ip.size() + fp.size());
  digits.append(ip);
  digits.append(fp);
  // The zeros at the end of the fraction are gone by now, so the result needs no normalize():
  // "1.50" gives 15 at scale 1.
  Decimal d{digits_to_int(digits), static_cast<std::int32_t>(fp.size())};
  if (neg) d.coef = -d.coef;
  if (d.coef == 0) d.scale = 0;
  return d;
}

std::optional<double> parse_double(std::string_view s) {
  if (s == "INF" || s == "+INF") return std::numeric_limits<double>::infinity();
  if (s == "-INF") return -std::numeric_limits<double>::infinity();
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  std::size_t mant = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++mant;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++mant;
  }
  // mant counts digits on both sides of the point, so ".5" and "5." pass while "." and "e5" are
  // refused.
  if (mant == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t ed = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++ed;
    if (ed == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string text(s);
  // from_chars accepts a leading minus but no plus.
  if (text[0] == '+') text.erase(0, 1);
  double d = from_digits(text);
  // from_chars gives -0.0 for "-0", as required.
  (void)neg;
  return d;
}

std::string integer_to_string(const BigInt& v) { return v.str(); }

std::string decimal_to_string(const Decimal& d) {
  std::string digits = (d.coef < 0 ? BigInt(-d.coef) : d.coef).str();
  std::string out;
  if (d.coef < 0) out += '-';
  if (d.scale <= 0) {
    out += digits;
    if (d.scale < 0 && d.coef != 0) out.append(static_cast<std::size_t>(-d.scale), '0');
    return out;
  }
  auto scale = static_cast<std::size_t>(d.scale);
  // With no digit left for the integer part, zeros fill the gap: 5 at scale 2 gives "0.05".
  // Otherwise the point goes inside the digits: 125 at scale 2 gives "1.25".
  if (digits.size() <= scale) {
    out += "0.";
    out.append(scale - digits.size(), '0');
    out += digits;
  } else {
    out.append(digits, 0, digits.size() - scale);
    out += '.';
    out.append(digits, digits.size() - scale, std::string::npos);
  }
  return out;
}

std::string double_to_string(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  char buf[64];
  double a = std::fabs(d);
  // to_chars without a precision writes the shortest digits that read back as the same double; in
  // this range they fit buf easily in fixed notation.
  if (a >= 1e-6 && a < 1e6) {
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  auto e = s.find('e');
  std::string out(s.substr(0, e));
  // The exponent form needs a fraction digit and an exponent without plus or leading zeros:
  // to_chars gives "1e+06" for a million, and the result is "1.0E6".
  if (out.find('.') == std::string::npos) out += ".0";
  out += 'E';
  std::string_view exp = s.substr(e + 1);
  if (exp[0] == '-') {
    out += '-';
  }
  exp.remove_prefix(1);
  while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
  out += exp;
  return out;
}

double to_double(const BigInt& v) { return from_digits(v.str()); }

// The text carries every digit of the coefficient, so the value is rounded once; dividing two
// doubles would round several times.
double to_double(const Decimal& d) {
  if (d.scale == 0) return to_double(d.coef);
  return from_digits(d.coef.str() + "e-" + std::to_string(d.scale));
}

Decimal decimal_from_double(double d) {
  // Zero must leave here, as a zero mantissa would stay even and the halving loop below would not
  // end. Negative zero becomes plain zero.
  if (d == 0) return Decimal{};
  int e = 0;
  double m = std::frexp(d, &e);
  // frexp gives a magnitude from 0.5 up to 1, so 53 more binary places make it a whole number
  // without loss.
  auto mant = static_cast<std::int64_t>(std::ldexp(m, 53));
  e -= 53;
  while ((mant & 1) == 0) {
    mant >>= 1;
    ++e;
  }
  Decimal out;
  if (e >= 0) {
    out.coef = BigInt(mant) << e;
    out.scale = 0;
  } else {
    // m / 2^k = m * 5^k / 10^k; an odd m times a power of five has no factor ten.
    BigInt five = 1;
    BigInt base = 5;
    for (int k = -e; k > 0; k >>= 1) {
      if (k & 1) five *= base;
      base *= base;
    }
    // For 0.75 the loop leaves mant = 3 and e = -2, so the result is 3 * 25 = 75 at scale 2.
    out.coef = BigInt(mant) * five;
    out.scale = -e;
  }
  return out;
}

BigInt truncate(const Decimal& d) {
  if (d.scale == 0) return d.coef;
  return d.coef / pow10(d.scale);
}

Decimal add(const Decimal& a, const Decimal& b) {
  Decimal r;
  BigInt x, y;
  align(a, b, x, y, r.scale);
  r.coef = x + y;
  r.normalize();
  return r;
}

Decimal subtract(const Decimal& a, const Decimal& b) {
  Decimal r;
  BigInt x, y;
  align(a, b, x, y, r.scale);
  r.coef = x - y;
  r.normalize();
  return r;
}

Decimal multiply(const Decimal& a, const Decimal& b) {
  // The scales add up: 2.5 * 0.4 is 25 * 4 = 100 at scale 2, which normalize() turns into 1.
  Decimal r{a.coef * b.coef, a.scale + b.scale};
  r.normalize();
  return r;
}

Decimal divide(const Decimal& a, const Decimal& b) {
  // a / b = (na / nb) * 10^(sb - sa)
  BigInt n = a.coef;
  BigInt d = b.coef;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  std::int64_t shift = static_cast<std::int64_t>(b.scale) - a.scale;
  BigInt g = boost::multiprecision::gcd(n < 0 ? BigInt(-n) : n, d);
  if (g > 1) {
    n /= g;
    d /= g;
  }
  // Takes the factors two and five out of the reduced divisor; if nothing else is left, the
  // quotient has a finite decimal form. A zero divisor would keep the first loop running forever.
  BigInt rest = d;
  std::int64_t twos = 0, fives = 0;
  while ((rest & 1) == 0) {
    rest >>= 1;
    ++twos;
  }
  while (rest % 5 == 0) {
    rest /= 5;
    ++fives;
  }
  Decimal r;
  if (rest == 1) {
    // Terminating: n / d = n * (10^k / d) / 10^k.
    std::int64_t k = std::max(twos, fives);
    // k is the smallest power of ten that d divides. For 1 / 0.8, d = 8 and shift = 1: k = 3, the
    // coefficient is 1000 / 8 = 125 and the scale 3 - 1 = 2, giving 1.25.
    r.coef = n * (pow10(k) / d);
    std::int64_t scale = k - shift;
    if (scale < 0) {
      r.coef *= pow10(-scale);
      scale = 0;
    }
    r.scale = static_cast<std::int32_t>(scale);
  } else {
    // kDivisionDigits fraction digits, the last rounded half to even.
    std::int64_t e = kDivisionDigits + shift;
    BigInt num = n;
    BigInt den = d;
    if (e >= 0) {
      num *= pow10(e);
    } else {
      den *= pow10(-e);
    }
    BigInt q, rem;
    boost::multiprecision::divide_qr(num, den, q, rem);
    BigInt twice = (rem < 0 ? BigInt(-rem) : rem) * 2;
    // rem has the sign of num, so q moves away from zero: 2 / 3 leaves remainder 2, twice that
    // exceeds 3, and the last digit becomes 7.
    if (twice > den || (twice == den && (q & 1) != 0)) q += num < 0 ? -1 : 1;
    r.coef = q;
    r.scale = kDivisionDigits;
  }
  r.normalize();
  return r;
}

BigInt integer_divide(const Decimal& a, const Decimal& b) {
  BigInt x, y;
  std::int32_t s;
  align(a, b, x, y, s);
  // The common scale cancels out: 7.5 and 2 become 75 and 20, giving 3.
  return x / y;
}

Decimal modulo(const Decimal& a, const Decimal& b) {
  Decimal r;
  BigInt x, y;
  align(a, b, x, y, r.scale);
  // The remainder keeps the common scale and the sign of x: -5.5 and 2 become -55 and 20, leaving
  // -15 at scale 1, or -1.5.
  r.coef = x % y;
  r.normalize();
  return r;
}

int compare(const Decimal& a, const Decimal& b) {
  if (a.scale == b.scale) return a.coef.compare(b.coef) < 0 ? -1 : a.coef == b.coef ? 0 : 1;
  // Unlike signs settle the order without the multiplications of align().
  int sa = a.sign(), sb = b.sign();
  if (sa != sb) return sa < sb ? -1 : 1;
  BigInt x, y;
  std::int32_t s;
  align(a, b, x, y, s);
  return x < y ? -1 : x == y ? 0 : 1;
}

Decimal round_half_up(const Decimal& d) {
  if (d.scale == 0) return d;
  BigInt p = pow10(d.scale);
  // Computes floor(d + 1/2) in integers: 2.5 gives (50 + 10) / 20 = 3 and -2.5 gives (-50 + 10) /
  // 20 = -2.
  Decimal r{floor_div(d.coef * 2 + p, p * 2), 0};
  return r;
}

Decimal negate(const Decimal& d) { return Decimal{-d.coef, d.scale}; }

double round_double(double d) {
  if (!std::isfinite(d) || d == 0) return d;
  if (std::fabs(d) >= 4503599627370496.0) return d;  // 2^52: already integral
  double r = std::round(d);                          // half away from zero
  // std::round takes -2.5 to -3, a difference of -0.5, and this brings it to -2. For 2.5 the
  // difference is +0.5 and 3 stays.
  if (r - d == -0.5) r += 1;                         // negative halves go up
  // Values from -0.5 up to zero round to negative zero; after the addition above, r would be a
  // positive zero.
  if (r == 0 && d < 0) return -0.0;
  return r;
}

}  // namespace xpath::detail
