// decimal, integer and its twelve derivations, float and double.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "corvel/pattern.hpp"
#include "corvel/types/exact_decimal.hpp"
#include "corvel/types/wide_int.hpp"
#include "corvel/xml/xml_error.hpp"
#include "types/datatype_base.hpp"

namespace corvel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The largest coefficient of the decimal type as text, 2^96 - 1, with 29 digits. It must agree
// with MAX_COEFFICIENT, which is used for the numeric check.
constexpr std::string_view kMaxCoefficient = "79228162514264337593543950335";

// Accepts "5." and ".5" but not "", "+" or ".", since one side of the point needs a digit. A
// second point ends up in the fraction and fails there as a non-digit, as does an exponent.
bool decimal_lexical(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  const auto point = s.find('.');
  const std::string_view int_part = s.substr(0, point);
  const std::string_view frac_part =
      point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (int_part.empty() && frac_part.empty()) return false;
  for (char c : int_part) {
    if (!is_digit(c)) return false;
  }
  for (char c : frac_part) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Digits compared as numbers (no leading zeros on either side).
int compare_digits(std::string_view a, std::string_view b) {
  // Without leading zeros the longer number is the larger one, and at equal length text order is
  // number order.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

// Takes the original text for the error value and the collapsed text for the parsing. A number
// that fits becomes a decimal, and one that does not is kept exactly as text, so size alone is
// never an error here.
ValueResult parse_decimal(std::string_view text, std::string_view collapsed) {
  if (!decimal_lexical(collapsed)) {
    return base::Err(
        ValueError::invalid("decimal", std::string(text),
                            "Invalid xs:decimal lexical form: '" + excerpt(collapsed) + "'"));
  }
  std::size_t digits = 0;
  for (char c : collapsed) digits += is_digit(c) ? 1 : 0;
  // A number of 28 digits is always below the 29-digit maximum, so it goes straight to the decimal
  // parser. If that parser declines, the exact path below takes over.
  if (digits <= 28) {
    if (auto d = base::Decimal::parse(collapsed)) return TypedValue::decimal(*d);
  }
  // The dereference relies on the lexical check at the top.
  const auto x = *parse_exact_decimal(collapsed);
  const int c = compare_digits(x.integer_digits, kMaxCoefficient);
  // An integer part equal to the maximum leaves no room for a fraction, and 28 is the largest
  // scale accepted.
  if ((c < 0 || (c == 0 && x.fraction_digits.empty())) && x.fraction_digits.size() <= 28) {
    std::string all = x.integer_digits + x.fraction_digits;
    const auto first = all.find_first_not_of('0');
    // Leading zeros are dropped so that the length test counts significant digits only.
    all = first == std::string::npos ? std::string() : all.substr(first);
    if (all.size() <= 29) {
      wide::u128 magnitude = 0;
      bool fits = true;
      for (char ch : all) {
        // Stops when one more digit must pass the maximum. The largest prefix let through is
        // 7922816251426433759354395033, which a last digit of 6 or more still takes over the
        // limit, hence the second check after the loop.
        if (magnitude > (base::Decimal::MAX_COEFFICIENT - 9) / 10 + 1) {
          fits = false;
          break;
        }
        magnitude = magnitude * 10 + static_cast<unsigned>(ch - '0');
      }
      if (fits && magnitude <= base::Decimal::MAX_COEFFICIENT) {
        // The digits were joined without the point, so the fraction length becomes the scale: 1.25
        // is 125 with scale 2.
        auto d = base::Decimal::from_parts(
            magnitude, static_cast<std::uint32_t>(x.fraction_digits.size()), x.negative);
        if (d) return TypedValue::decimal(*d);
      }
    }
  }
  // The String kind together with the Decimal type marks a number beyond the decimal's capacity;
  // oversized_decimal_text recognises exactly this pair.
  return TypedValue::text(TypedValueKind::String, format_exact_decimal(x), BuiltInType::Decimal);
}

// Expects collapsed text, since a space fails like any other stray character. The special names
// are case-sensitive, so "inf" is refused.
bool is_float_lexical(std::string_view s) {
  if (s == "INF" || s == "+INF" || s == "-INF" || s == "NaN") return true;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  // One digit on either side of the point is enough, so "1." and ".5" pass while "." does not.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Anything left over makes the text invalid, such as the "x" in "1.5x".
  return i == s.size();
}

namespace {

template <class F>
base::Result<F, std::string> parse_ieee(std::string_view text, std::string_view type) {
  // This check has to come first, because strtod by itself also takes hexadecimal numbers, other
  // spellings of infinity and a valid start followed by junk.
  if (!is_float_lexical(text)) {
    return base::Err("Invalid xs:" + std::string(type) + " lexical form: '" + excerpt(text) + "'");
  }
  if (text == "INF" || text == "+INF") return std::numeric_limits<F>::infinity();
  if (text == "-INF") return -std::numeric_limits<F>::infinity();
  if (text == "NaN") return std::numeric_limits<F>::quiet_NaN();
  // strtod/strtof round correctly, give infinity on overflow and (signed) zero on underflow.
  const std::string copy(text);
  // A float is read by strtof directly; going through double would round twice and could end on a
  // neighbouring value.
  if constexpr (std::is_same_v<F, float>) {
    return std::strtof(copy.c_str(), nullptr);
  } else {
    return std::strtod(copy.c_str(), nullptr);
  }
}

// Writes the shortest digits that read back as the same number, without an exponent.
template <class F>
std::string positional(F x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "INF" : "-INF";
  // Fixed notation gets long: 1e308 has 309 digits, and the smallest positive double needs 324
  // places after the point.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace

// This and parse_float do not trim, so callers collapse white space first.
base::Result<double, std::string> parse_double(std::string_view text) {
  return parse_ieee<double>(text, "double");
}
base::Result<float, std::string> parse_float(std::string_view text) {
  return parse_ieee<float>(text, "float");
}
std::string format_double(double value) { return positional(value); }
std::string format_float(float value) { return positional(value); }

namespace types {
namespace {

class DecimalDatatype final : public DatatypeBase {
 public:
  DecimalDatatype() : DatatypeBase(BuiltInType::Decimal, kDecimalFacets) {}
  ValueResult parse(std::string_view text) const override {
    // The normalised text is a temporary that lives until the call returns. Keeping just its view
    // for later use could leave that view dangling.
    return parse_decimal(text, normalize_whitespace(text, WhiteSpace::Collapse).view());
  }
  ValueResult validate(std::string_view text, const FacetSet& facets) const override {
    const auto collapsed = normalize_whitespace(text, WhiteSpace::Collapse);
    auto v = parse_decimal(text, collapsed.view());
    if (!v) return v;
    // The facet check gets the value and the collapsed text, and runs only once the text has
    // parsed.
    if (auto s = check_numeric_facets(facets, *v, collapsed.view()); !s) return facet_error(s);
    return v;
  }
};

constexpr std::string_view kEmpty = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

// Arbitrary-size digits (an optional "+" already handled by the caller): nullopt message on
// success.
std::optional<std::string_view> check_digits(std::string_view digits) {
  // The caller has removed the sign by now, so a lone "+" is reported as an empty string. The
  // fixed-width types report it as an invalid digit instead.
  if (digits.empty()) return kEmpty;
  for (char c : digits) {
    if (!is_digit(c)) return kInvalidDigit;
  }
  return std::nullopt;
}

// Callers run check_digits first, so nothing but digits arrives here.
BigInt big_from_digits(std::string_view digits, bool negative) {
  return BigInt::from_digits(digits, negative);
}

// The integer types differ in what they parse; the decimal family's facets then apply alike.
class IntegerFamilyDatatype : public DatatypeBase {
 public:
  using DatatypeBase::DatatypeBase;
  // Calls the virtual parse, so each derived class applies its own range before the shared facets.
  // The text is collapsed again because parse returns only the value.
  ValueResult validate(std::string_view text, const FacetSet& facets) const override {
    auto v = parse(text);
    if (!v) return v;
    const auto collapsed = normalize_whitespace(text, WhiteSpace::Collapse);
    if (auto s = check_numeric_facets(facets, *v, collapsed.view()); !s) return facet_error(s);
    return v;
  }
};

class IntegerDatatype final : public IntegerFamilyDatatype {
 public:
  IntegerDatatype() : IntegerFamilyDatatype(BuiltInType::Integer, kDecimalFacets) {}
  ValueResult parse(std::string_view text) const override {
    const auto collapsed = normalize_whitespace(text, WhiteSpace::Collapse);
    std::string_view s = collapsed.view();
    bool negative = false;
    // At most one sign is removed; a second one stays and fails as a bad digit.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
      negative = s[0] == '-';
      s.remove_prefix(1);
    }
    if (auto message = check_digits(s)) {
      return base::Err(ValueError::invalid(name(), std::string(text), std::string(*message)));
    }
    return TypedValue::integer(big_from_digits(s, negative), BuiltInType::Integer);
  }
};

// The bounds use different types so that the lowest long and the highest unsignedLong both fit.
struct FixedRow {
  BuiltInType code;
  bool is_signed;
  // Parsing widens this to 128 bits before negating it, since the positive counterpart of the
  // lowest 64-bit number does not fit in 64 bits.
  std::int64_t min;
  std::uint64_t max;
};

constexpr FixedRow kFixedRows[] = {
    {BuiltInType::Long, true, std::numeric_limits<std::int64_t>::min(), 9223372036854775807ull},
    {BuiltInType::Int, true, -2147483648LL, 2147483647ull},
    {BuiltInType::Short, true, -32768, 32767},
    {BuiltInType::Byte, true, -128, 127},
    {BuiltInType::UnsignedLong, false, 0, 18446744073709551615ull},
    {BuiltInType::UnsignedInt, false, 0, 4294967295ull},
    {BuiltInType::UnsignedShort, false, 0, 65535},
    {BuiltInType::UnsignedByte, false, 0, 255},
};

// The fixed-width types read digit by digit on machine integers; the first problem met
// decides the message.
class FixedIntegerDatatype final : public IntegerFamilyDatatype {
 public:
  explicit FixedIntegerDatatype(const FixedRow& row)
      : IntegerFamilyDatatype(row.code, kDecimalFacets), row_(row) {}

  ValueResult parse(std::string_view text) const override {
    const auto collapsed = normalize_whitespace(text, WhiteSpace::Collapse);
    std::string_view s = collapsed.view();
    // Errors carry the text as it was given, not the collapsed form.
    const auto fail = [&](std::string_view message) {
      return base::Err(ValueError::invalid(name(), std::string(text), std::string(message)));
    };
    // Unsigned types accept a minus before zeros only: "-00" is read as "0". In "-1" the minus
    // stays in place and fails below as an invalid digit.
    if (!row_.is_signed && s.size() >= 2 && s[0] == '-' &&
        s.find_first_not_of('0', 1) == std::string_view::npos) {
      s = "0";
    }
    if (s.empty()) return fail(kEmpty);
    bool negative = false;
    if (s[0] == '+' || (row_.is_signed && s[0] == '-')) {
      negative = s[0] == '-';
      s.remove_prefix(1);
      // Text was there but no digit followed the sign, so this counts as an invalid digit and not
      // as empty input.
      if (s.empty()) return fail(kInvalidDigit);
    }
    // Magnitude bound: max for positive values, -min for negative ones.
    const wide::u128 limit = negative ? static_cast<wide::u128>(-static_cast<wide::i128>(row_.min))
                                      : static_cast<wide::u128>(row_.max);
    wide::u128 magnitude = 0;
    for (char c : s) {
      if (!is_digit(c)) return fail(kInvalidDigit);
      magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
      // Checking after each digit keeps the magnitude far from overflowing 128 bits. For byte,
      // "128" goes 1, 12, 128 and fails against 127, while "-128" passes against 128. "300x" is
      // too large before the "x" is seen, but "12x" is an invalid digit.
      if (magnitude > limit) return fail(negative ? kTooSmall : kTooLarge);
    }
    BigInt n = BigInt::from_digits(wide::to_string(magnitude), negative);
    return TypedValue::integer(std::move(n), type_code());
  }

 private:
  // Refers to the caller's row and does not copy it, so the row must outlive the object.
  const FixedRow& row_;
};

// These types have no size limit, so a row needs to say only which signs are allowed.
struct UnboundedRow {
  BuiltInType code;
  bool allow_negative;
  bool allow_zero;
  bool allow_positive;
};

constexpr UnboundedRow kUnboundedRows[] = {
    {BuiltInType::NonPositiveInteger, true, true, false},
    {BuiltInType::NegativeInteger, true, false, false},
    {BuiltInType::NonNegativeInteger, false, true, true},
    {BuiltInType::PositiveInteger, false, false, true},
};

class UnboundedIntegerDatatype final : public IntegerFamilyDatatype {
 public:
  explicit UnboundedIntegerDatatype(const UnboundedRow& row)
      : IntegerFamilyDatatype(row.code, kDecimalFacets), row_(row) {}

  ValueResult parse(std::string_view text) const override {
    const auto collapsed = normalize_whitespace(text, WhiteSpace::Collapse);
    std::string_view s = collapsed.view();
    bool negative = false;
    // "-+1" keeps its "-" so that it fails as a bad digit.
    if (!s.empty() && s[0] == '-' && !(s.size() > 1 && s[1] == '+')) {
      negative = true;
      s.remove_prefix(1);
    }
    // After a removed minus no plus can follow here, because the condition above left "-+"
    // untouched.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    // A lone "-" has been stripped to nothing by now and is reported as an empty string.
    if (auto message = check_digits(s)) {
      return base::Err(ValueError::invalid(name(), std::string(text), std::string(*message)));
    }
    BigInt n = big_from_digits(s, negative);
    // The range is judged on the number once the digits are valid. So "-5" as a nonNegativeInteger
    // is out of range, while "-x" is an invalid value.
    const int sign = n.sign();
    const bool allowed = sign < 0    ? row_.allow_negative
                         : sign == 0 ? row_.allow_zero
                                     : row_.allow_positive;
    if (!allowed) return base::Err(ValueError::out_of_range(std::string(text), name()));
    return TypedValue::integer(std::move(n), type_code());
  }

 private:
  const UnboundedRow& row_;
};

// One implementation serves float and double. The small static helpers choose the matching
// function at compile time, so parse and validate are written once and a float is never compared
// at double precision.
template <class F>
class FloatingDatatype final : public DatatypeBase {
 public:
  FloatingDatatype()
      : DatatypeBase(std::is_same_v<F, float> ? BuiltInType::Float : BuiltInType::Double,
                     kOrderedFacets) {}

  static base::Result<F, std::string> read(std::string_view s) {
    if constexpr (std::is_same_v<F, float>) {
      return parse_float(s);
    } else {
      return parse_double(s);
    }
  }
  static TypedValue make(F x) {
    if constexpr (std::is_same_v<F, float>) {
      return TypedValue::float_value(x);
    } else {
      return TypedValue::double_value(x);
    }
  }
  static F get(const TypedValue& v) {
    if constexpr (std::is_same_v<F, float>) {
      return v.as_float();
    } else {
      return v.as_double();
    }
  }
  static std::string show(F x) {
    if constexpr (std::is_same_v<F, float>) {
      return format_float(x);
    } else {
      return format_double(x);
    }
  }

  ValueResult parse(std::string_view text) const override {
    auto x = read(normalize_whitespace(text, WhiteSpace::Collapse).view());
    if (!x) return base::Err(ValueError::invalid(name(), std::string(text), std::move(x).error()));
    return make(*x);
  }

  ValueResult validate(std::string_view text, const FacetSet& facets) const override {
    auto v = parse(text);
    if (!v) return v;
    const F x = get(*v);
    using K = FacetViolation::Kind;
    // Checks one bound, with the comparison that means failure passed in. A bound that is absent,
    // or whose text does not read as F, gives no violation.
    const auto bound = [&](const std::optional<BoundFacet>& f, K kind,
                           auto&& fails) -> std::optional<FacetViolation> {
      if (!f) return std::nullopt;
      auto b = read(normalize_whitespace(f->text, WhiteSpace::Collapse).view());
      if (!b) return std::nullopt;
      // NaN is tested separately because comparisons with it are false, which would let it pass a
      // bound. A NaN on either side therefore counts as a violation.
      if (std::isnan(x) || std::isnan(*b) || fails(x, *b)) {
        return FacetViolation::bound_violation(kind, show(x), f->text);
      }
      return std::nullopt;
    };
    if (auto e = bound(facets.min_inclusive, K::MinInclusive, [](F a, F b) { return a < b; }))
      return facet_error(*e);
    if (auto e = bound(facets.max_inclusive, K::MaxInclusive, [](F a, F b) { return a > b; }))
      return facet_error(*e);
    if (auto e = bound(facets.min_exclusive, K::MinExclusive, [](F a, F b) { return a <= b; }))
      return facet_error(*e);
    if (auto e = bound(facets.max_exclusive, K::MaxExclusive, [](F a, F b) { return a >= b; }))
      return facet_error(*e);
    // The enumeration compares numbers, not spellings, so "1.0" matches a listed "1e0".
    if (facets.enumeration) {
      bool found = false;
      for (const auto& literal : facets.enumeration->values) {
        auto b = read(normalize_whitespace(literal.text, WhiteSpace::Collapse).view());
        // NaN is not equal to itself in C++, so a listed NaN needs its own test to match.
        if (b && (*b == x || (std::isnan(*b) && std::isnan(x)))) {
          found = true;
          break;
        }
      }
      if (!found) return facet_error(FacetViolation::enumeration(std::string(text)));
    }
    // Patterns look at the text and not the number, so "1.0" and "1e0" can give different results
    // here.
    if (auto s = match_patterns(facets.patterns, facet_normalized(text, facets).view()); !s) {
      return facet_error(s);
    }
    return v;
  }
};

}  // namespace

void register_numeric_datatypes(DatatypeRegistry& r) {
  r.register_datatype(std::make_shared<DecimalDatatype>());
  r.register_datatype(std::make_shared<IntegerDatatype>());
  // The loop variable must stay a reference to the table row, here and in the next loop. The
  // objects keep a reference to what they are given, and a copy would be gone after the iteration.
  for (const auto& row : kFixedRows)
    r.register_datatype(std::make_shared<FixedIntegerDatatype>(row));
  for (const auto& row : kUnboundedRows) {
    r.register_datatype(std::make_shared<UnboundedIntegerDatatype>(row));
  }
  r.register_datatype(std::make_shared<FloatingDatatype<float>>());
  r.register_datatype(std::make_shared<FloatingDatatype<double>>());
}

}  // namespace types
}  // namespace corvel
