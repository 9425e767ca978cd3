// Decimal: the 96-bit decimal number of amounts, rates and XML Schema decimals.
//
// A value is  (-1)^sign * coefficient / 10^scale  with a coefficient below 2^96
// (at most 79228162514264337593543950335) and a scale of 0 to 28. The scale is part of
// the value's form: "12.50" reads with scale 2 and writes back as "12.50".
//
//   auto a = base::Decimal::parse("12.50");         // Result<Decimal, DecimalError>
//   if (!a) return none;
//   auto sum = a->checked_add(base::Decimal::from_int(3));   // 15.50, or an error value
//   a->round(1).to_string()        // "12.5"  (halves away from zero)
//   a->to_fixed(1)                 // "12.5"  (further digits cut, missing ones filled)
//   base::Decimal::parse_exact("0.1234567890123456789012345678901")  // error: inexact
//
// Digits past the capacity. Wherever a value would need more than 28 fraction digits or a
// coefficient of 2^96 or more (a text read with `parse`, a sum, difference, product or
// quotient), it is rounded to the largest scale that fits, halves away from zero, once,
// from the exact value. Only a value whose integer part does not fit is an error
// (`DecimalError::overflow`). `parse_exact` refuses to drop any digit that is not zero.
//
// Result scales: a sum or difference has the larger scale of the operands, a product the
// sum of the scales, each reduced only as far as the capacity demands. A quotient has the
// smallest scale, not below max(0, scale(a) - scale(b)), at which it is exact (10.00 / 2
// is 5.00, 1 / 8 is 0.125); a quotient that is not exact within 28 fraction digits is
// rounded at the largest scale that fits (1 / 3 is 0.3333333333333333333333333333).
//
// Zero carries no sign: "-0" reads as 0, and no operation yields a negative zero.
// Comparison is by value (1.0 == 1.00). Values are small and trivially copyable; all
// operations are pure, never throw and are safe from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace base {

using uint128 = unsigned __int128;

enum class DecimalError : std::uint8_t {
  invalid_text,      // not a decimal numeral of the accepted form
  overflow,          // the integer part does not fit the capacity
  inexact,           // an exact read would lose a non-zero digit
  division_by_zero,  // the divisor is zero
};

// An English description for diagnostics ("decimal overflow", ...).
std::string_view describe(DecimalError error);

class Decimal {
 public:
  static constexpr std::uint32_t kMaxScale = 28;
  static constexpr uint128 kMaxCoefficient = (uint128{1} << 96) - 1;

  // Zero with scale 0.
  constexpr Decimal() = default;

  static Decimal from_int(std::int64_t value);
  static Decimal from_uint(std::uint64_t value);
  // Fails with overflow when the coefficient reaches 2^96 or the scale exceeds 28.
  static Result<Decimal, DecimalError> from_parts(uint128 coefficient, std::uint32_t scale,
                                                  bool negative);

  // Reads a plain numeral: an optional "+" or "-", then digits with at most one "."
  // (".5" and "5." are accepted, at least one digit in all); nothing else, no white space.
  // The scale is the number of fraction digits written; digits past the capacity are
  // rounded (see above). Fails with invalid_text or overflow.
  static Result<Decimal, DecimalError> parse(std::string_view text);

  // As `parse`, but fails with inexact instead of rounding away a non-zero digit. Trailing
  // fraction zeros beyond the 28th fraction digit are dropped (they change no value).
  static Result<Decimal, DecimalError> parse_exact(std::string_view text);

  // Reads the exponent form: a plain numeral as for `parse`, "e" or "E", an optional sign
  // and at least one exponent digit ("1.5E2" is 150, "25e-1" is 2.5). The scale is the
  // fraction digits written minus the exponent, at least 0; rounding as for `parse`.
  static Result<Decimal, DecimalError> parse_scientific(std::string_view text);

  uint128 coefficient() const { return uint128{hi_} << 64 | lo_; }
  std::uint32_t scale() const { return scale_; }
  bool is_negative() const { return negative_; }
  bool is_zero() const { return lo_ == 0 && hi_ == 0; }

  Result<Decimal, DecimalError> checked_add(const Decimal& other) const;
  Result<Decimal, DecimalError> checked_sub(const Decimal& other) const;
  Result<Decimal, DecimalError> checked_mul(const Decimal& other) const;
  Result<Decimal, DecimalError> checked_div(const Decimal& other) const;

  Decimal abs() const;
  Decimal negated() const;

  // Rounded to at most `decimals` fraction digits, halves away from zero (2.345 -> 2.35,
  // -2.345 -> -2.35). A value with that many digits or fewer keeps its own scale.
  Decimal round(std::uint32_t decimals) const;
  // As `round`, but the further digits are cut (toward zero).
  Decimal truncate(std::uint32_t decimals) const;
  // Trailing fraction zeros removed (19.00 -> 19, 7.50 -> 7.5, 0.000 -> 0).
  Decimal normalized() const;
  // The integer part (scale 0) and the rest (same scale and sign): 12.75 -> 12 and 0.75.
  Decimal integer_part() const { return truncate(0); }
  Decimal fractional_part() const;
  // The integer part as a 64-bit integer, when it fits.
  std::optional<std::int64_t> to_int64() const;

  // Plain text that keeps the scale: "-" for a negative value, the integer digits (at
  // least one), then "." and exactly `scale` digits when the scale is above zero.
  std::string to_string() const;
  // Plain text with exactly `decimals` fraction digits: further digits cut, missing ones
  // filled with zeros (7.25 -> "7.2" for 1; 19 -> "19.00" for 2). A value that is cut
  // to zero is written without sign. Round first for a rounded text.
  std::string to_fixed(std::uint32_t decimals) const;

  friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    return compare(a, b) <=> 0;
  }

 private:
  static int compare(const Decimal& a, const Decimal& b);
  Decimal(uint128 coefficient, std::uint32_t scale, bool negative);

  std::uint64_t lo_ = 0;
  std::uint32_t hi_ = 0;
  std::uint8_t scale_ = 0;
  bool negative_ = false;
};

}  // namespace base
