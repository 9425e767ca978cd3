/*
 * Holds decimals of any length as two digit strings and a sign, and checks digit and bound facets
 * against them. The text and Decimal readers strip zeros that carry no value, so that equal values
 * get equal strings and zero becomes two empty ones; comparing and digit counting rest on this
 * form. Values that fit base::Decimal go through check_digit_facets, longer ones through
 * check_exact_digit_facets. Both hand check_bounds a comparison that yields -1, 0 or 1, or -2 when
 * the bound is not a decimal.
 */
#include "corvel/types/exact_decimal.hpp"

#include "corvel/types/facets.hpp"
#include "corvel/types/wide_int.hpp"

namespace corvel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Turns "007" into "7" and "0" into an empty string, so zero has no integer digits at all.
std::string strip_leading_zeros(std::string_view s) {
  while (!s.empty() && s.front() == '0') s.remove_prefix(1);
  return std::string(s);
}
std::string strip_trailing_zeros(std::string_view s) {
  while (!s.empty() && s.back() == '0') s.remove_suffix(1);
  return std::string(s);
}

// Character order equals numeric order only for texts of the same length: "9" sorts after "10".
// compare_exact_decimals therefore matches the lengths before it calls this.
int compare_digit_texts(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Dereferences the optional without a test, so the facet must be set; check_bounds tests each
// facet first.
std::string_view bound_text(const std::optional<BoundFacet>& f) { return f->text; }

}  // namespace

// Accepts an optional sign and digits with at most one point, and needs a digit on at least one
// side: "5." and ".5" pass, "." and "+" do not. Blanks are refused, which is why the bound
// comparisons collapse white space first. "-007.50" gives integer digits "7", fraction digits "5"
// and a negative sign.
std::optional<ExactDecimal> parse_exact_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+') {
    text.remove_prefix(1);
  } else if (text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  const auto point = text.find('.');
  // Without a point, find returns npos and this takes the whole text. A second point lands in
  // frac_part and fails the digit test there.
  std::string_view int_part = text.substr(0, point);
  std::string_view frac_part =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (int_part.size() + frac_part.size() == 0) return std::nullopt;
  for (char c : int_part) {
    if (!is_digit(c)) return std::nullopt;
  }
  for (char c : frac_part) {
    if (!is_digit(c)) return std::nullopt;
  }
  ExactDecimal x{strip_leading_zeros(int_part), strip_trailing_zeros(frac_part), false};
  // Zero drops its minus sign, so "-0.0" and "0" give the same result.
  x.negative = negative && !(x.integer_digits.empty() && x.fraction_digits.empty());
  return x;
}

ExactDecimal exact_from_decimal(const base::Decimal& d) {
  const std::string digits = wide::to_string(d.coefficient());
  const std::size_t s = d.scale(), l = digits.size();
  ExactDecimal x;
  if (s == 0) {
    x.integer_digits = digits;
  } else if (s < l) {
    // Coefficient 12345 with scale 2 splits into "123" and "45".
    x.integer_digits = digits.substr(0, l - s);
    x.fraction_digits = digits.substr(l - s);
  } else {
    // The fraction has at least as many places as there are digits, so zeros fill the gap:
    // coefficient 5 with scale 3 becomes "005", that is 0.005.
    x.fraction_digits = std::string(s - l, '0') + digits;
  }
  x.integer_digits = strip_leading_zeros(x.integer_digits);
  x.fraction_digits = strip_trailing_zeros(x.fraction_digits);
  x.negative = d.is_negative() && !(x.integer_digits.empty() && x.fraction_digits.empty());
  return x;
}

ExactDecimal exact_from_integer(const BigInt& n) {
  return ExactDecimal{n.magnitude(), "", n.sign() < 0};
}

// Returns -1, 0 or 1. Signs decide first, then the count of integer digits, then the digits
// themselves. Both operands must be free of leading integer zeros and trailing fraction zeros, or
// the length tests give wrong answers.
int compare_exact_decimals(const ExactDecimal& a, const ExactDecimal& b) {
  const auto sign = [](const ExactDecimal& x) {
    if (x.integer_digits.empty() && x.fraction_digits.empty()) return 0;
    return x.negative ? -1 : 1;
  };
  const int sa = sign(a), sb = sign(b);
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  int c = 0;
  if (a.integer_digits.size() != b.integer_digits.size()) {
    c = a.integer_digits.size() < b.integer_digits.size() ? -1 : 1;
  } else {
    c = compare_digit_texts(a.integer_digits, b.integer_digits);
    if (c == 0) {
      const std::size_t n = std::min(a.fraction_digits.size(), b.fraction_digits.size());
      c = compare_digit_texts(std::string_view(a.fraction_digits).substr(0, n),
                              std::string_view(b.fraction_digits).substr(0, n));
      // With equal leading digits the longer fraction is larger, because its last digit is not
      // zero: 1.2 is below 1.25.
      if (c == 0 && a.fraction_digits.size() != b.fraction_digits.size()) {
        c = a.fraction_digits.size() < b.fraction_digits.size() ? -1 : 1;
      }
    }
  }
  // Everything above compared magnitudes; between two negatives the order turns round.
  return sa < 0 ? -c : c;
}

std::string format_exact_decimal(const ExactDecimal& x) {
  std::string out;
  if (x.negative) out += '-';
  out += x.integer_digits.empty() ? std::string("0") : x.integer_digits;
  if (!x.fraction_digits.empty()) {
    out += '.';
    out += x.fraction_digits;
  }
  return out;
}

// Looks at the digit runs around each point in the text and tells whether one of them does not fit
// base::Decimal. Numbers without a point are not examined.
bool decimal_capacity_exceeded(std::string_view text) {
  for (std::size_t p = text.find('.'); p != std::string_view::npos; p = text.find('.', p + 1)) {
    std::size_t b = p;
    while (b > 0 && is_digit(text[b - 1])) --b;
    std::size_t e = p + 1;
    while (e < text.size() && is_digit(text[e])) ++e;
    std::string_view int_digits = text.substr(b, p - b);
    std::string_view frac_digits = text.substr(p + 1, e - p - 1);
    while (!int_digits.empty() && int_digits.front() == '0') int_digits.remove_prefix(1);
    while (!frac_digits.empty() && frac_digits.back() == '0') frac_digits.remove_suffix(1);
    const std::size_t f = int_digits.size(), d = frac_digits.size();
    if (d == 0) {
      // Up to 28 digits always fit a 96-bit coefficient, which reaches about 7.9 * 10^28. Longer
      // runs depend on their value, so parse_exact decides.
      if (f > 28 && !base::Decimal::parse_exact(std::string(int_digits) + ".")) return true;
      continue;
    }
    // Digits are counted together, since both sides share one coefficient: 20 before and 8 after
    // the point still fit.
    if (f + d <= 28) continue;
    if (d > 28) return true;
    std::string probe = f == 0 ? std::string("0") : std::string(int_digits);
    probe += '.';
    probe += frac_digits;
    if (!base::Decimal::parse_exact(probe)) return true;
  }
  return false;
}

// Compares as base::Decimal when the bound reads as one, otherwise digit by digit. The result -2
// matches none of the tests in check_bounds, so a bound that is not a decimal raises no violation.
int compare_decimal_with_bound(const base::Decimal& d, std::string_view bound) {
  if (auto b = base::Decimal::parse_exact(bound)) return d < *b ? -1 : d == *b ? 0 : 1;
  // The normalized temporary lives until the end of this statement, and the parser copies the
  // digits into its own strings, so no view outlives it.
  auto x = parse_exact_decimal(normalize_whitespace(bound, WhiteSpace::Collapse).view());
  if (!x) return -2;
  return compare_exact_decimals(exact_from_decimal(d), *x);
}

int compare_exact_with_bound(const ExactDecimal& x, std::string_view bound) {
  auto b = parse_exact_decimal(normalize_whitespace(bound, WhiteSpace::Collapse).view());
  if (!b) return -2;
  return compare_exact_decimals(x, *b);
}

namespace {

// Reports the first violated bound, inclusive ones before exclusive ones. compare gives the
// position of the value relative to the bound, so equality fails only the exclusive pair.
template <class Compare>
base::Status<FacetViolation> check_bounds(const FacetSet& f, const std::string& value_text,
                                          Compare&& compare) {
  using K = FacetViolation::Kind;
  if (f.min_inclusive && compare(bound_text(f.min_inclusive)) == -1) {
    return base::Err(
        FacetViolation::bound_violation(K::MinInclusive, value_text, f.min_inclusive->text));
  }
  if (f.max_inclusive && compare(bound_text(f.max_inclusive)) == 1) {
    return base::Err(
        FacetViolation::bound_violation(K::MaxInclusive, value_text, f.max_inclusive->text));
  }
  if (f.min_exclusive) {
    const int c = compare(bound_text(f.min_exclusive));
    if (c == -1 || c == 0) {
      return base::Err(
          FacetViolation::bound_violation(K::MinExclusive, value_text, f.min_exclusive->text));
    }
  }
  if (f.max_exclusive) {
    const int c = compare(bound_text(f.max_exclusive));
    if (c == 0 || c == 1) {
      return base::Err(
          FacetViolation::bound_violation(K::MaxExclusive, value_text, f.max_exclusive->text));
    }
  }
  return {};
}

// Clamps instead of wrapping: a count of 2^32 + 1 cut to 32 bits would become 1 and slip under a
// digit limit.
std::uint32_t saturate(std::size_t n) {
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

}  // namespace

base::Status<FacetViolation> check_digit_facets(const FacetSet& f, const base::Decimal& d) {
  wide::u128 coefficient = d.coefficient();
  std::uint32_t scale = d.scale();
  // Trailing fraction zeros do not count: 1.500 goes from 1500 with scale 3 to 15 with scale 1.
  // The loop stops at scale 0, so 100 keeps its three digits.
  while (scale > 0 && coefficient % 10 == 0) {
    coefficient /= 10;
    --scale;
  }
  if (coefficient == 0) scale = 0;
  std::uint32_t digits = 0;
  for (wide::u128 c = coefficient; c != 0; c /= 10) ++digits;
  // Zeros right after the point count as digits, so 0.005 has one coefficient digit but three in
  // total. Zero counts as one digit. check_exact_digit_facets arrives at the same numbers.
  digits = std::max({digits, scale, 1u});
  if (f.total_digits && f.total_digits->value < digits) {
    return base::Err(FacetViolation::total_digits(digits, f.total_digits->value));
  }
  if (f.fraction_digits && f.fraction_digits->value < scale) {
    return base::Err(FacetViolation::fraction_digits(scale, f.fraction_digits->value));
  }
  // Returning here saves building the value text, which is needed only for bound messages.
  if (!has_bounds(f)) return {};
  return check_bounds(f, d.to_string(),
                      [&](std::string_view b) { return compare_decimal_with_bound(d, b); });
}

base::Status<FacetViolation> check_exact_digit_facets(const FacetSet& f, const ExactDecimal& x) {
  // With insignificant zeros already stripped, string lengths are the digit counts: "12" and "5"
  // make 3.
  const std::uint32_t digits =
      std::max(saturate(x.integer_digits.size() + x.fraction_digits.size()), 1u);
  const std::uint32_t scale = saturate(x.fraction_digits.size());
  if (f.total_digits && f.total_digits->value < digits) {
    return base::Err(FacetViolation::total_digits(digits, f.total_digits->value));
  }
  if (f.fraction_digits && f.fraction_digits->value < scale) {
    return base::Err(FacetViolation::fraction_digits(scale, f.fraction_digits->value));
  }
  if (!has_bounds(f)) return {};
  return check_bounds(f, format_exact_decimal(x),
                      [&](std::string_view b) { return compare_exact_with_bound(x, b); });
}

// Looks through a union to the value inside and gives nothing for kinds without an exact decimal
// form, which callers must expect.
std::optional<ExactDecimal> exact_form(const TypedValue& value) {
  const TypedValue& v = value.unwrapped();
  switch (v.kind) {
    case TypedValueKind::Integer:
      return exact_from_integer(v.as_integer());
    case TypedValueKind::Decimal:
      return exact_from_decimal(v.as_decimal());
    case TypedValueKind::String:
      // A decimal may also be held as text; it is then read from its digits.
      if (v.builtin == BuiltInType::Decimal) return parse_exact_decimal(v.as_text());
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace corvel
