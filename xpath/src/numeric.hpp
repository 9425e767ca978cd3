// Numbers of the engine: xs:integer of unbounded size, exact xs:decimal, and the lexical forms
// of xs:double. Internal to the engine.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xpath::detail {

using BigInt = boost::multiprecision::cpp_int;

// value = coef * 10^-scale, scale >= 0, with no trailing zero digit in coef while scale > 0
// (so equal values have equal representations).
struct Decimal {
  BigInt coef;
  std::int32_t scale = 0;

  static Decimal from_integer(const BigInt& v) { return Decimal{v, 0}; }
  void normalize();
  bool is_integer() const { return scale == 0; }
  int sign() const { return coef.sign(); }
};

// Fraction digits of a quotient that does not terminate (the last one rounded half to even).
inline constexpr int kDivisionDigits = 18;

// --- lexical forms (after whitespace collapse; no surrounding blanks) ---

// [+-]?[0-9]+
std::optional<BigInt> parse_integer(std::string_view s);
// [+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)
std::optional<Decimal> parse_decimal(std::string_view s);
// The xs:double lexical space: decimal or exponent notation, INF, +INF, -INF, NaN. Rounds to
// nearest; magnitudes beyond the range become infinite.
std::optional<double> parse_double(std::string_view s);

// Canonical texts.
std::string integer_to_string(const BigInt& v);
std::string decimal_to_string(const Decimal& d);
std::string double_to_string(double d);

// --- conversions ---

double to_double(const BigInt& v);
double to_double(const Decimal& d);
// The exact value of a finite double.
Decimal decimal_from_double(double d);
// Truncated toward zero.
BigInt truncate(const Decimal& d);

// --- decimal arithmetic (exact; division as documented above) ---

Decimal add(const Decimal& a, const Decimal& b);
Decimal subtract(const Decimal& a, const Decimal& b);
Decimal multiply(const Decimal& a, const Decimal& b);
// b must not be zero.
Decimal divide(const Decimal& a, const Decimal& b);
// Quotient truncated toward zero; b must not be zero.
BigInt integer_divide(const Decimal& a, const Decimal& b);
// Remainder with the sign of the dividend; b must not be zero.
Decimal modulo(const Decimal& a, const Decimal& b);
int compare(const Decimal& a, const Decimal& b);
// Half toward positive infinity.
Decimal round_half_up(const Decimal& d);
Decimal negate(const Decimal& d);

// Half toward positive infinity for doubles, keeping -0, NaN and infinities.
double round_double(double d);

}  // namespace xpath::detail
