/*
 * Checks base::Decimal, a signed number made of a coefficient up to 2^96 - 1 and a scale of 0 to
 * 28 decimals, from parsing through arithmetic and rounding to comparison. Tables of literals
 * supply the cases: dec() builds operands, and expect_result() compares a result with the wanted
 * value or error after show() has turned both into text. Text is compared because equality of
 * decimals ignores the scale, which these tests must see. Throughout the tables, surplus decimals
 * are rounded half away from zero, overflow is left for values whose integer part does not fit,
 * and zero carries no sign.
 */
#include "base/decimal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using base::Decimal;
using base::DecimalError;

// 2^96 - 1, the largest coefficient. It has 29 digits, but not every number of 29 digits fits.
constexpr const char* kMax = "79228162514264337593543950335";

// For operands that are expected to parse. A bad literal is recorded as a failure and replaced by
// a default Decimal, so the remaining rows of a table still run.
Decimal dec(std::string_view text) {
  auto d = Decimal::parse(text);
  EXPECT_TRUE(d.ok()) << text;
  return d.ok() ? *d : Decimal();
}

// Either the written value of a result or the error it must give.
struct Expect {
  // Null marks an expected error, so `error` has a meaning only while this is null.
  const char* text = nullptr;
  DecimalError error{};
  // Both constructors are implicit on purpose: a table row can then hold a plain literal or a
  // DecimalError in the same column.
  Expect(const char* t) : text(t) {}    // NOLINT: table shorthand
  Expect(DecimalError e) : error(e) {}  // NOLINT
};

// The sign flag is asked for separately from the text, so a zero that wrongly kept its sign would
// show up even if to_string() printed no minus.
std::string show(const base::Result<Decimal, DecimalError>& r) {
  if (r) return r->to_string() + (r->is_negative() ? " (negative)" : "");
  return "error: " + std::string(base::describe(r.error()));
}

std::string show(const Expect& e, bool negative) {
  if (e.text) return std::string(e.text) + (negative ? " (negative)" : "");
  return "error: " + std::string(base::describe(e.error));
}

void expect_result(const char* name, const base::Result<Decimal, DecimalError>& got,
                   const Expect& want) {
  // The wanted sign comes from the minus in the literal. For an expected "0.00" it is false, so a
  // result of zero with its sign flag set does not match. The null check must come first, as an
  // expected error has no text to index.
  bool negative = want.text && want.text[0] == '-';
  EXPECT_EQ(show(got), show(want, negative)) << name;
}

struct ParseCase {
  const char* name;
  const char* input;
  // What parse() gives: digits beyond the capacity are rounded away.
  Expect rounded;  // parse
  // What parse_exact() gives: dropping a digit other than zero is an error, while surplus zeros
  // may go.
  Expect exact;    // parse_exact
};

// "7922816251426433759354395033.56" shows how capacity decides the scale. With one decimal it
// would round to ...5033.6, whose coefficient 79228162514264337593543950336 is one above the
// maximum, so both decimals go and the integer ...5034 remains. For
// "79228162514264337593543950335.5" no decimal can stay, and rounding up leaves the range: parse()
// reports overflow, but parse_exact() already objects to the lost 5.
const ParseCase kParseCases[] = {
    {"keeps_scale", "12.50", "12.50", "12.50"},
    {"plus_sign", "+3", "3", "3"},
    {"negative", "-2.345", "-2.345", "-2.345"},
    {"negative_zero_has_no_sign", "-0", "0", "0"},
    {"negative_zero_keeps_scale", "-0.00", "0.00", "0.00"},
    {"leading_point", ".5", "0.5", "0.5"},
    {"trailing_point", "5.", "5", "5"},
    {"leading_zeros", "0000000000000000000000000000001.5", "1.5", "1.5"},
    {"max", kMax, kMax, kMax},
    {"max_plus_one", "79228162514264337593543950336", DecimalError::overflow,
     DecimalError::overflow},
    {"thirty_digits", "100000000000000000000000000000", DecimalError::overflow,
     DecimalError::overflow},
    {"max_digits_with_point", "7922816251426433759354395033.5", "7922816251426433759354395033.5",
     "7922816251426433759354395033.5"},
    {"rounds_into_integer", "7922816251426433759354395033.56", "7922816251426433759354395034",
     DecimalError::inexact},
    {"rounds_max_up_is_overflow", "79228162514264337593543950335.5", DecimalError::overflow,
     DecimalError::inexact},
    {"fraction_28", "0.1234567890123456789012345678", "0.1234567890123456789012345678",
     "0.1234567890123456789012345678"},
    {"fraction_29_rounds", "0.12345678901234567890123456789", "0.1234567890123456789012345679",
     DecimalError::inexact},
    {"fraction_29_zero_dropped", "1.50000000000000000000000000000",
     "1.5000000000000000000000000000", "1.5000000000000000000000000000"},
    {"tiny_half_rounds_away", "0.00000000000000000000000000005", "0.0000000000000000000000000001",
     DecimalError::inexact},
    {"tiny_below_half", "-0.000000000000000000000000000049", "0.0000000000000000000000000000",
     DecimalError::inexact},
    {"long_zero_fraction", "0.0000000000000000000000000000000000000000000000000000",
     "0.0000000000000000000000000000", "0.0000000000000000000000000000"},
    {"empty", "", DecimalError::invalid_text, DecimalError::invalid_text},
    {"point_only", ".", DecimalError::invalid_text, DecimalError::invalid_text},
    {"sign_only", "-", DecimalError::invalid_text, DecimalError::invalid_text},
    {"two_signs", "--1", DecimalError::invalid_text, DecimalError::invalid_text},
    {"two_points", "1.2.3", DecimalError::invalid_text, DecimalError::invalid_text},
    {"decimal_comma", "1,5", DecimalError::invalid_text, DecimalError::invalid_text},
    {"blank", " 1", DecimalError::invalid_text, DecimalError::invalid_text},
    {"exponent_is_not_plain", "1e5", DecimalError::invalid_text, DecimalError::invalid_text},
    {"underscore", "1_000", DecimalError::invalid_text, DecimalError::invalid_text},
    {"hex", "0x10", DecimalError::invalid_text, DecimalError::invalid_text},
};

TEST(DecimalParse, RoundedAndExact) {
  for (const auto& c : kParseCases) {
    expect_result(c.name, Decimal::parse(c.input), c.rounded);
    expect_result(c.name, Decimal::parse_exact(c.input), c.exact);
  }
}

TEST(DecimalParse, HugeInputsAreLinearAndBounded) {
  // Far more digits than any coefficient holds; the answer must be an error and not a wrapped
  // number.
  std::string big_integer = "1" + std::string(100000, '0');
  EXPECT_EQ(Decimal::parse(big_integer).error(), DecimalError::overflow);
  // The 7 lies far below the last of 28 decimals. parse() rounds it to a zero that keeps all 28,
  // while parse_exact() must still notice the digit after a hundred thousand zeros.
  std::string tiny = "0." + std::string(100000, '0') + "7";
  EXPECT_EQ(show(Decimal::parse(tiny)), "0.0000000000000000000000000000");
  EXPECT_EQ(Decimal::parse_exact(tiny).error(), DecimalError::inexact);
  std::string long_fraction = "3." + std::string(100000, '3');
  EXPECT_EQ(show(Decimal::parse(long_fraction)), "3.3333333333333333333333333333");
}

// The exponent shifts the scale: "1.500e1" has coefficient 1500 and scale 3 - 1 = 2, which gives
// 15.00. Where the scale would fall below zero the coefficient grows instead, so 1.5E2 becomes
// 150. "5e-29" is exactly half of the last place and rounds away from zero. A zero mantissa stays
// 0 under a huge exponent, and text without an exponent is refused here, just as parse() refuses
// text with one.
TEST(DecimalParse, Scientific) {
  struct {
    const char* name;
    const char* input;
    Expect want;
  } cases[] = {
      {"positive_exponent", "1.5E2", "150"},
      {"negative_exponent", "1.5e-2", "0.015"},
      {"shifts_scale", "25e-1", "2.5"},
      {"plus_exponent", "1e+5", "100000"},
      {"point_before_exponent", "1.e2", "100"},
      {"keeps_fraction_zeros", "1.500e1", "15.00"},
      {"largest_power", "1e28", "10000000000000000000000000000"},
      {"too_large", "1e29", DecimalError::overflow},
      {"below_capacity_rounds", "5e-29", "0.0000000000000000000000000001"},
      {"far_below_capacity", "-1e-999999999999", "0.0000000000000000000000000000"},
      {"huge_exponent", "1e999999999999999", DecimalError::overflow},
      {"zero_huge_exponent", "0e999999999999", "0"},
      {"no_exponent_digits", "1e", DecimalError::invalid_text},
      {"no_mantissa", "e5", DecimalError::invalid_text},
      {"no_exponent", "1.5", DecimalError::invalid_text},
      {"decimal_exponent", "1e1.5", DecimalError::invalid_text},
      {"second_exponent", "1e5e3", DecimalError::invalid_text},
  };
  for (const auto& c : cases) expect_result(c.name, Decimal::parse_scientific(c.input), c.want);
}

enum class Op { add, sub, mul, div };

struct ArithCase {
  const char* name;
  Op op;
  const char* a;
  const char* b;
  Expect want;
};

// Sums keep the larger scale and products add the scales, as long as the digits fit: 10 plus 1e-28
// would need 30 digits, so one decimal is dropped. Division starts from the difference of the
// scales, 10.00 / 2 giving 5.00, and adds decimals until the quotient is exact or full, as in 1 /
// 8 and 1 / 3. In "mul_rounds_once_from_exact" the product has 12 decimals, but its 25 integer
// digits leave room for four, reached in a single rounding.
const ArithCase kArithCases[] = {
    {"add_scales", Op::add, "1.1", "2.22", "3.32"},
    {"add_to_zero_has_no_sign", Op::add, "0.1", "-0.1", "0.0"},
    {"add_mixed_signs", Op::add, "-5", "3", "-2"},
    {"add_overflow", Op::add, kMax, "1", DecimalError::overflow},
    {"add_rounds_below_half", Op::add, kMax, "0.4", kMax},
    {"add_rounds_half_to_overflow", Op::add, kMax, "0.5", DecimalError::overflow},
    {"add_negative_overflow", Op::add, "-79228162514264337593543950335", "-1",
     DecimalError::overflow},
    {"add_fills_29_digits", Op::add, "0.0000000000000000000000000001", "1",
     "1.0000000000000000000000000001"},
    {"add_drops_a_digit", Op::add, "0.0000000000000000000000000001", "10",
     "10.000000000000000000000000000"},
    {"sub", Op::sub, "10", "0.01", "9.99"},
    {"sub_crosses_zero", Op::sub, "1.5", "2.25", "-0.75"},
    {"sub_overflow", Op::sub, "-79228162514264337593543950335", "1", DecimalError::overflow},
    {"mul_adds_scales", Op::mul, "1.50", "2.00", "3.0000"},
    {"mul_sign", Op::mul, "-2", "3.5", "-7.0"},
    {"mul_zero_has_no_sign", Op::mul, "0", "-5", "0"},
    {"mul_overflow", Op::mul, kMax, "2", DecimalError::overflow},
    {"mul_small", Op::mul, "0.0000000000001", "0.0000000000001", "0.00000000000000000000000001"},
    {"mul_below_capacity", Op::mul, "0.000000000000001", "0.000000000000001",
     "0.0000000000000000000000000000"},
    {"mul_rounds_once_from_exact", Op::mul, "12345678901234.5678", "98765432109.87654321",
     "1219326311370217943348574.9112"},
    {"mul_rounds_half_away", Op::mul, "0.00000000000005", "0.000000000000001",
     "0.0000000000000000000000000001"},
    {"div_third", Op::div, "1", "3", "0.3333333333333333333333333333"},
    {"div_rounds_half_away", Op::div, "2", "3", "0.6666666666666666666666666667"},
    {"div_negative", Op::div, "-1", "3", "-0.3333333333333333333333333333"},
    {"div_uses_29_digits", Op::div, "100", "3", "33.333333333333333333333333333"},
    {"div_keeps_ideal_scale", Op::div, "10.00", "2", "5.00"},
    {"div_extends_scale_until_exact", Op::div, "1", "8", "0.125"},
    {"div_divisor_scale", Op::div, "5", "2.0", "2.5"},
    {"div_equal_scales", Op::div, "-7.5", "-2.5", "3"},
    {"div_zero_dividend", Op::div, "0.00", "5", "0.00"},
    {"div_by_zero", Op::div, "1", "0", DecimalError::division_by_zero},
    {"div_by_zero_with_scale", Op::div, "1", "0.000", DecimalError::division_by_zero},
    {"div_overflow", Op::div, kMax, "0.1", DecimalError::overflow},
    {"div_identity_at_max", Op::div, kMax, "1", kMax},
    {"div_by_tiny", Op::div, "1", "0.0000000000000000000000000001",
     "10000000000000000000000000000"},
    {"div_large_inexact", Op::div, kMax, "11", "7202560228569485235776722757.7"},
};

TEST(DecimalArithmetic, Table) {
  for (const auto& c : kArithCases) {
    Decimal a = dec(c.a);
    Decimal b = dec(c.b);
    // There is no default label, so a compiler that checks switches over enums can point out an
    // operation added to Op but not handled here.
    switch (c.op) {
      case Op::add:
        expect_result(c.name, a.checked_add(b), c.want);
        break;
      case Op::sub:
        expect_result(c.name, a.checked_sub(b), c.want);
        break;
      case Op::mul:
        expect_result(c.name, a.checked_mul(b), c.want);
        break;
      case Op::div:
        expect_result(c.name, a.checked_div(b), c.want);
        break;
    }
  }
}

// round() and truncate() only ever remove decimals, so 12.5 at two decimals stays 12.5. to_fixed()
// also pads, giving 12.50, and it cuts rather than rounds: 2.345 becomes 2.34, not 2.35. A caller
// who wants a rounded fixed form has to round first.
TEST(DecimalRounding, RoundTruncateFixedNormalize) {
  struct {
    const char* input;
    std::uint32_t decimals;
    const char* rounded;
    const char* truncated;
    const char* fixed;
  } cases[] = {
      {"2.345", 2, "2.35", "2.34", "2.34"},
      {"-2.345", 2, "-2.35", "-2.34", "-2.34"},
      {"2.344", 2, "2.34", "2.34", "2.34"},
      {"12.5", 2, "12.5", "12.5", "12.50"},
      {"0.005", 2, "0.01", "0.00", "0.00"},
      {"-0.005", 2, "-0.01", "0.00", "0.00"},
      {"-0.004", 2, "0.00", "0.00", "0.00"},
      {"99.995", 2, "100.00", "99.99", "99.99"},
      {"1234.565", 2, "1234.57", "1234.56", "1234.56"},
      {"1234.5", 0, "1235", "1234", "1234"},
      {"-1234.5", 0, "-1235", "-1234", "-1234"},
      {"7.25", 1, "7.3", "7.2", "7.2"},
      {"19", 2, "19", "19", "19.00"},
      {"0.5", 0, "1", "0", "0"},
      {"7922816251426433759354395033.5", 0, "7922816251426433759354395034",
       "7922816251426433759354395033", "7922816251426433759354395033"},
      {"0.0000000000000000000000000005", 27, "0.000000000000000000000000001",
       "0.000000000000000000000000000", "0.000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    Decimal d = dec(c.input);
    EXPECT_EQ(d.round(c.decimals).to_string(), c.rounded) << c.input;
    EXPECT_EQ(d.truncate(c.decimals).to_string(), c.truncated) << c.input;
    EXPECT_EQ(d.to_fixed(c.decimals), c.fixed) << c.input;
    // Asks for the flag itself: -0.004 rounds to zero at two decimals and must lose its sign on
    // the way.
    EXPECT_FALSE(d.round(c.decimals).is_zero() && d.round(c.decimals).is_negative()) << c.input;
  }

  // Only zeros after the point are removed. 100 keeps its zeros, since they belong to the integer,
  // and a zero with decimals shrinks to a plain 0.
  struct {
    const char* input;
    const char* normalized;
  } norms[] = {{"19.00", "19"}, {"7.50", "7.5"},
               {"0.0", "0"},    {"-0", "0"},
               {"100", "100"},  {"-1.2300", "-1.23"},
               {"0.10", "0.1"}, {"1.0000000000000000000000000000", "1"}};
  for (const auto& c : norms) {
    EXPECT_EQ(dec(c.input).normalized().to_string(), c.normalized) << c.input;
  }
}

TEST(DecimalParts, IntegerFractionAndInt64) {
  EXPECT_EQ(dec("12.75").integer_part().to_string(), "12");
  EXPECT_EQ(dec("12.75").fractional_part().to_string(), "0.75");
  EXPECT_EQ(dec("-12.75").integer_part().to_string(), "-12");
  EXPECT_EQ(dec("-12.75").fractional_part().to_string(), "-0.75");
  EXPECT_EQ(dec("-0.75").integer_part().to_string(), "0");
  EXPECT_EQ(dec("5").fractional_part().to_string(), "0");
  EXPECT_EQ(dec("59.999").fractional_part().to_string(), "0.999");

  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMaxI = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(dec("12.9").to_int64(), 12);
  EXPECT_EQ(dec("-12.9").to_int64(), -12);
  EXPECT_EQ(dec("-0.5").to_int64(), 0);
  EXPECT_EQ(dec("9223372036854775807").to_int64(), kMaxI);
  EXPECT_EQ(dec("-9223372036854775808").to_int64(), kMin);
  // One past either end gives no value instead of wrapping. The ends are not symmetric:
  // 9223372036854775808 fits only with a minus sign, as the row above shows.
  EXPECT_EQ(dec("9223372036854775808").to_int64(), std::nullopt);
  EXPECT_EQ(dec("-9223372036854775809").to_int64(), std::nullopt);

  // The smallest int64 has no positive counterpart in its own type, so its magnitude cannot be had
  // by simply negating it there.
  EXPECT_EQ(Decimal::from_int(kMin).to_string(), "-9223372036854775808");
  EXPECT_EQ(Decimal::from_int(-1).to_string(), "-1");
  EXPECT_EQ(Decimal::from_uint(std::numeric_limits<std::uint64_t>::max()).to_string(),
            "18446744073709551615");
  // The arguments are coefficient, scale and sign: 5 with scale 3 is 5 / 1000. A zero drops the
  // requested sign but keeps its scale of 2.
  EXPECT_EQ(show(Decimal::from_parts(5, 3, true)), "-0.005 (negative)");
  EXPECT_EQ(show(Decimal::from_parts(0, 2, true)), "0.00");
  // Coefficient and scale are each tried one step past their limit, and both report overflow, even
  // though 1 with scale 29 is a tiny number.
  EXPECT_EQ(Decimal::from_parts(Decimal::kMaxCoefficient + 1, 0, false).error(),
            DecimalError::overflow);
  EXPECT_EQ(Decimal::from_parts(1, 29, false).error(), DecimalError::overflow);
  // Parsing stores the digits without leading zeros, so 0.05 is coefficient 5 with scale 2.
  EXPECT_EQ(dec("0.05").coefficient(), 5u);
  EXPECT_EQ(dec("0.05").scale(), 2u);
}

// Numbers of different scale have to be compared on a common one. 0.5 and 0.55 have the
// coefficients 5 and 55, but at two decimals they are 50 and 55.
TEST(DecimalCompare, ByValueNotForm) {
  struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"1.0", "1.00", 0},
      {"-0.00", "0", 0},
      {"-0.5", "0", -1},
      {"0.5", "0.55", -1},
      {"-10", "-9.5", -1},
      {"100", "99.999", 1},
      {"-1", "-1.0000", 0},
      {kMax, "-79228162514264337593543950335", 1},
      {"0.0000000000000000000000000001", "0", 1},
  };
  for (const auto& c : cases) {
    Decimal a = dec(c.a);
    Decimal b = dec(c.b);
    auto got = a <=> b;
    // An ordering object cannot be compared with the table's int, so it is reduced to -1, 0 or 1
    // first.
    int order = got < 0 ? -1 : (got > 0 ? 1 : 0);
    EXPECT_EQ(order, c.order) << c.a << " vs " << c.b;
    // Equality has to agree with the ordering, so 1.0 equals 1.00 although their scales differ.
    EXPECT_EQ(a == b, c.order == 0) << c.a << " vs " << c.b;
    // Swapping the operands must mirror the answer. This catches a comparison that handles scale
    // or sign properly on one side only.
    auto back = b <=> a;
    EXPECT_EQ(back < 0 ? -1 : (back > 0 ? 1 : 0), -c.order) << c.b << " vs " << c.a;
  }
  EXPECT_EQ(dec("-3.5").abs().to_string(), "3.5");
  EXPECT_EQ(dec("3.5").negated().to_string(), "-3.5");
  // Negating zero must not set the sign flag, or a zero with a sign could enter later results.
  EXPECT_FALSE(dec("0.0").negated().is_negative());
}

}  // namespace
