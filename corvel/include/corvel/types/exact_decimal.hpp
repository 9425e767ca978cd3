// Exact decimals: the form of XML Schema decimals beyond the 96-bit decimal's capacity (more
// than 28 fraction digits or a coefficient of 2^96 or more), their order and text, and the
// digit and bound facets for both forms.
//
//   auto x = parse_exact_decimal("+007.50");       // integer "7", fraction "5"
//   format_exact_decimal(*x);                      // "7.5"
//   decimal_capacity_exceeded("0.12345678901234567890123456789");  // true (29 fraction digits)
//   check_digit_facets(facets, *base::Decimal::parse("0.05"));     // 2 digits, 2 fraction digits
//
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "corvel/schema/facet_set.hpp"
#include "corvel/types/typed_value.hpp"
#include "corvel/types/value_error.hpp"

namespace corvel {

// Zero is the one value with both texts empty, and it is never negative.
struct ExactDecimal {
  std::string integer_digits;   // no leading zeros; empty below 1
  std::string fraction_digits;  // no trailing zeros; empty for whole numbers
  bool negative = false;
  friend bool operator==(const ExactDecimal&, const ExactDecimal&) = default;
};

// An optional sign, digits with at most one "." (".5" and "5." accepted); nothing else.
std::optional<ExactDecimal> parse_exact_decimal(std::string_view text);
ExactDecimal exact_from_decimal(const base::Decimal& d);
ExactDecimal exact_from_integer(const BigInt& n);

// -1, 0 or 1.
int compare_exact_decimals(const ExactDecimal& a, const ExactDecimal& b);
// "-" when negative, the integer digits or "0", then "." and the fraction digits if any.
std::string format_exact_decimal(const ExactDecimal& x);

// True when some "." of the text has digits around it that the 96-bit decimal cannot hold
// exactly (more than 28 significant fraction digits, or too many significant digits in all).
bool decimal_capacity_exceeded(std::string_view text);

// -1, 0, 1, or -2 when the bound text cannot be read.
int compare_decimal_with_bound(const base::Decimal& d, std::string_view bound);
int compare_exact_with_bound(const ExactDecimal& x, std::string_view bound);

// totalDigits, fractionDigits, minInclusive, maxInclusive, minExclusive, maxExclusive; the
// first violation. A bound that does not read never fails.
base::Status<FacetViolation> check_digit_facets(const FacetSet& facets, const base::Decimal& d);
base::Status<FacetViolation> check_exact_digit_facets(const FacetSet& facets,
                                                      const ExactDecimal& x);

// The exact form of a decimal-family value (Decimal, Integer, a decimal kept as text, union
// wrappers removed), or none for other kinds.
std::optional<ExactDecimal> exact_form(const TypedValue& value);

}  // namespace corvel
