// White-space normalisation and the facet checks of each datatype family.
#include <gtest/gtest.h>

#include "corvel/types/exact_decimal.hpp"
#include "types_helpers.hpp"

namespace corvel {
namespace {

using testing::validate_outcome;
using testing::with_patterns;
using T = BuiltInType;

// Collapse trims both ends and folds each inner run of blanks to one space, while Replace swaps
// characters one for one. The result exposes its text through view() and reports through is_copy()
// whether new storage was needed.
TEST(WhiteSpace, ModesAndCopies) {
  EXPECT_EQ(normalize_whitespace("  a \t\n b  ", WhiteSpace::Collapse).view(), "a b");
  EXPECT_EQ(normalize_whitespace("   ", WhiteSpace::Collapse).view(), "");
  EXPECT_EQ(normalize_whitespace("", WhiteSpace::Collapse).view(), "");
  EXPECT_EQ(normalize_whitespace("a  b", WhiteSpace::Collapse).view(), "a b");
  // Collapse can hand back a slice of its input when the inner text is already in shape. " a b "
  // only loses its ends, so the three characters "a b" still stand together in the source and
  // nothing is copied. A view of this kind is usable only while the input text lives.
  EXPECT_FALSE(normalize_whitespace("a b", WhiteSpace::Collapse).is_copy());
  EXPECT_FALSE(normalize_whitespace(" a b ", WhiteSpace::Collapse).is_copy());
  // Replace keeps the length: the five characters a, tab, b, CR, LF become a, space, b, space,
  // space. CR and LF count as two characters here, and the trailing blanks stay because only
  // Collapse trims.
  EXPECT_EQ(normalize_whitespace("a\tb\r\n", WhiteSpace::Replace).view(), "a b  ");
  EXPECT_FALSE(normalize_whitespace("a b", WhiteSpace::Replace).is_copy());
  // No-break spaces are ordinary characters.
  EXPECT_EQ(normalize_whitespace("\u00A0a\u00A0\u00A0b\u00A0", WhiteSpace::Collapse).view(),
            "\u00A0a\u00A0\u00A0b\u00A0");
}

TEST(StringFacets, LengthsCountCharactersAndStopAtFirstFailure) {
  // This set can fail in two ways for "ab": the pattern x does not match and the length is 2
  // instead of 1. Expecting the length message pins the order of the checks, with length tested
  // before patterns and the first failure returned alone.
  FacetSet f = with_patterns({"x"});
  f.length = testing::count(1);
  FacetSet one;
  one.length = testing::count(1);
  // "é" takes two bytes in UTF-8 but is one character, so a length of 1 holds only if characters
  // are counted and not bytes.
  EXPECT_TRUE(check_string_facets(one, "é"));
  const auto s = check_string_facets(f, "ab");
  // The assertion ends the test when the check passes, so error() is read only from a failed
  // result.
  ASSERT_FALSE(s);
  EXPECT_EQ(to_string(s.error()),
            "length constraint violation: value length 2 does not equal required length 1");
  // With a permitted range of 3 to 4, "ab" falls one below and "abcde" one above, so each call
  // trips exactly one of the two limits.
  FacetSet m;
  m.min_length = testing::count(3);
  m.max_length = testing::count(4);
  EXPECT_EQ(to_string(check_string_facets(m, "ab").error()),
            "minLength constraint violation: value length 2 is less than minimum 3");
  EXPECT_EQ(to_string(check_string_facets(m, "abcde").error()),
            "maxLength constraint violation: value length 5 exceeds maximum 4");
}

TEST(StringFacets, EnumerationSeesTheNormalisedText) {
  FacetSet f;
  // The white-space facet must take effect before the enumeration is consulted. " x  y " collapses
  // to "x y" and is found, whereas a comparison with the raw text would miss.
  f.white_space = testing::white_space(WhiteSpace::Collapse);
  f.enumeration = make_enumeration({"x y"});
  EXPECT_TRUE(check_string_facets(f, " x  y "));
  EXPECT_EQ(to_string(check_string_facets(f, "x").error()),
            "enumeration constraint violation: value 'x' is not in the allowed set");
}

// One row of the table. The expected string holds either "= " and the canonical text or the
// complete error text, so passing and failing inputs share one comparison. The name becomes part
// of a GoogleTest test name, so it must be unique in the table and use only letters, digits and
// underscores.
struct FacetCase {
  const char* name;
  BuiltInType type;
  FacetSet facets;
  std::string input;
  std::string expected;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of a dump of the struct's bytes.
void PrintTo(const FacetCase& c, std::ostream* os) { *os << c.name; }

// The arguments run minimum inclusive, maximum inclusive, minimum exclusive, maximum exclusive,
// and an empty one leaves its facet unset. Thus bounds({}, {}, "5") sets only the exclusive
// minimum. Texts are stored without being parsed here, which lets rows pass a bound such as "abc"
// that is no value of the type; those rows expect the bound to be ignored and the input accepted.
FacetSet bounds(std::optional<std::string> min_inc, std::optional<std::string> max_inc,
                std::optional<std::string> min_exc = {}, std::optional<std::string> max_exc = {}) {
  FacetSet f;
  if (min_inc) f.min_inclusive = testing::bound(*min_inc);
  if (max_inc) f.max_inclusive = testing::bound(*max_inc);
  if (min_exc) f.min_exclusive = testing::bound(*min_exc);
  if (max_exc) f.max_exclusive = testing::bound(*max_exc);
  return f;
}
// The optionals keep "no facet" apart from a limit of zero. digits({}, 0) allows no fraction
// digits at all, and "123" passes it, while an empty fraction argument sets no such limit.
// Counting works on the value, so "1.50" has two digits in total and one in the fraction.
FacetSet digits(std::optional<std::uint32_t> total, std::optional<std::uint32_t> fraction) {
  FacetSet f;
  if (total) f.total_digits = testing::digits_facet(*total);
  if (fraction) f.fraction_digits = testing::digits_facet(*fraction);
  return f;
}
// Apart from plain strings, the rows expect members to be compared by value: "P12M" admits "P1Y",
// "true" admits "1", and "0A0B" admits "0a0b". A member that does not parse for the type, like
// "nope" for a dateTime, is passed over and the remaining ones still count.
FacetSet enumeration(std::initializer_list<std::string_view> values) {
  FacetSet f;
  f.enumeration = make_enumeration(values);
  return f;
}
// The unit depends on the datatype being validated: characters for strings, items for lists,
// octets for binaries. "a b c" as NMTOKENS has length 3, "0A" as hexBinary has length 1, and a
// QName accepts its input whatever the length facet says.
FacetSet length(std::uint64_t n) {
  FacetSet f;
  f.length = testing::count(n);
  return f;
}
// Prohibited rejects a value that carries a zone and Required rejects one that lacks it. The first
// applies even to dateTimeStamp, where "2024-01-01T00:00:00Z" is then refused.
FacetSet timezone(ExplicitTimezone mode) {
  FacetSet f;
  f.explicit_timezone = testing::timezone_facet(mode);
  return f;
}
// Takes the set by value and returns it with one more facet, so it can wrap another builder, as in
// collapse(length(1)). That turns " a " into "a" before the length is checked, while a plain
// string keeps its three characters.
FacetSet collapse(FacetSet f) {
  f.white_space = testing::white_space(WhiteSpace::Collapse);
  return f;
}

class FacetTest : public ::testing::TestWithParam<FacetCase> {};
TEST_P(FacetTest, Outcome) {
  const auto& c = GetParam();
  // The outcome is flattened to a string first, so a wrong value, a wrong message and an
  // unexpected success or failure all show up as a text difference.
  EXPECT_EQ(validate_outcome(c.type, c.input, c.facets), c.expected);
}

// This is 0.3 minus 10^-29, with 29 fraction digits. Rounding to 28 places would turn it into 0.3,
// so the rows that use it demand an exact comparison and an unrounded result. It has to stand
// above the table, because objects at namespace scope in one file are initialised in order of
// definition.
const std::string k29Nines = "0.2" + std::string(28, '9');

// A bound needs a definite order, so an undecided comparison counts as a violation. P1M fails a
// maximum of P30D because a month may have 31 days, but passes P32D. "10:00:00" without a zone
// fails an exclusive maximum of "10:00:00Z" for the same reason. NaN fails a minimum of 0, yet
// equals itself in an enumeration. Messages differ in the text they quote: a double shows its
// number, 100 for "1e2", a date shows the input with its blanks, and a gMonth shows it trimmed.
// Long values are cut after 64 characters.
const FacetCase kFacetCases[] = {
    {"token_length_after_collapse", T::Token, length(3), " abc ", "= abc"},
    {"string_keeps_spaces", T::String, length(3), " a ", "= " + std::string(" a ")},
    {"string_collapses_with_facet", T::String, collapse(length(1)), " a ", "= a"},
    {"qname_ignores_length", T::QName, length(1), "xs:string", "= xs:string"},
    {"nmtokens_length", T::NmTokens, length(2), "a b c",
     "length constraint violation: list length 3 does not equal required length 2"},
    {"hex_enumeration_by_octets", T::HexBinary, enumeration({"0A0B"}), "0a0b", "= 0A0B"},
    {"hex_length_in_octets", T::HexBinary, length(2), "0A",
     "length constraint violation: binary length 1 does not equal required length 2"},
    {"base64_wrapped_length_in_octets", T::Base64Binary, length(6), "AQID\r\n BAUG", "= AQIDBAUG"},
    {"base64_wrapped_enumeration_by_octets", T::Base64Binary, enumeration({"AQ ID\nBA UG"}),
     "AQIDBAUG", "= AQIDBAUG"},
    {"boolean_enumeration_by_value", T::Boolean, enumeration({"true"}), "1", "= true"},
    {"boolean_enumeration_names_text", T::Boolean, enumeration({"false"}), "1",
     "enumeration constraint violation: value '1' is not in the allowed set"},
    {"boolean_pattern_sees_lexical_form", T::Boolean, with_patterns({"[01]"}), "false",
     "pattern constraint violation: value 'false' does not match pattern '[01]'"},
    {"integer_total_digits_ok", T::Integer, digits(3, {}), "999", "= 999"},
    {"integer_total_digits", T::Integer, digits(3, {}), "1000",
     "totalDigits constraint violation: value has 4 digits, maximum is 3"},
    {"integer_fraction_zero", T::Integer, digits({}, 0), "123", "= 123"},
    {"integer_enumeration_by_value", T::Integer, enumeration({"1", "2"}), "+2", "= 2"},
    {"integer_enumeration_leading_zero", T::Integer, enumeration({"1", "2"}), "01", "= 1"},
    {"integer_enumeration_miss", T::Integer, enumeration({"1", "2"}), "3",
     "enumeration constraint violation: value '3' is not in the allowed set"},
    {"string_enumeration_miss_long_value", T::String, enumeration({"a"}), std::string(100, 'b'),
     "enumeration constraint violation: value '" + std::string(64, 'b') +
         "…' is not in the allowed set"},
    {"string_pattern_miss_long_value", T::String, with_patterns({"a"}), std::string(100, 'b'),
     "pattern constraint violation: value '" + std::string(64, 'b') +
         "…' does not match pattern 'a'"},
    {"decimal_enumeration_one", T::Decimal, enumeration({"1"}), "1.0", "= 1"},
    {"decimal_fraction_digits", T::Decimal, digits({}, 1), "0.05",
     "fractionDigits constraint violation: value has 2 fraction digits, maximum is 1"},
    {"decimal_trailing_zero_not_counted", T::Decimal, digits(2, 1), "1.50", "= 1.5"},
    {"decimal_zero_one_digit", T::Decimal, digits(1, 0), "0.000", "= 0"},
    {"decimal_min_exclusive_equal", T::Decimal, bounds({}, {}, "5"), "5.0",
     "minExclusive constraint violation: value '5.0' is not greater than '5'"},
    {"decimal_max_inclusive_equal", T::Decimal, bounds({}, "5"), "5.00", "= 5"},
    {"decimal_bound_not_a_number", T::Decimal, bounds("abc", {}), "1", "= 1"},
    {"decimal_exact_bound_above", T::Decimal, bounds(k29Nines, {}), "0.3", "= 0.3"},
    {"decimal_exact_bound_itself", T::Decimal, bounds(k29Nines, {}), k29Nines, "= " + k29Nines},
    {"decimal_exact_bound_below", T::Decimal, bounds(k29Nines, {}), "0.2" + std::string(27, '9'),
     "minInclusive constraint violation: value '0.2" + std::string(27, '9') +
         "' is less than minimum '" + k29Nines + "'"},
    {"decimal_huge_total_digits", T::Decimal, digits(30, {}), "1234567890123456789012345678901",
     "totalDigits constraint violation: value has 31 digits, maximum is 30"},
    {"big_integer_bound", T::PositiveInteger, bounds({}, "100000000000000000000000000000000"),
     "100000000000000000000000000000001",
     "maxInclusive constraint violation: value '100000000000000000000000000000001' is greater than "
     "maximum '100000000000000000000000000000000'"},
    {"double_bound_shows_number", T::Double, bounds({}, {}, {}, "50"), "1e2",
     "maxExclusive constraint violation: value '100' is not less than '50'"},
    {"double_nan_fails_bounds", T::Double, bounds("0", {}), "NaN",
     "minInclusive constraint violation: value 'NaN' is less than minimum '0'"},
    {"double_nan_enumeration", T::Double, enumeration({"NaN"}), "NaN", "= NaN"},
    {"double_zero_matches_minus_zero", T::Double, enumeration({"-0"}), "0", "= 0"},
    {"date_enumeration_collapsed", T::Date, enumeration({" 2024-01-01 "}), " 2024-01-01 ",
     "= 2024-01-01"},
    {"date_enumeration_names_given_text", T::Date, enumeration({"2024-01-01"}), " 2024-01-02 ",
     "enumeration constraint violation: value ' 2024-01-02 ' is not in the allowed set"},
    {"date_pattern_with_collapse", T::Date, collapse(with_patterns({"\\d{4}-\\d{2}-\\d{2}"})),
     " 2024-01-01 ", "= 2024-01-01"},
    {"time_without_zone_vs_zoned_bound", T::Time, bounds({}, {}, {}, "10:00:00Z"), "10:00:00",
     "maxExclusive constraint violation: value '10:00:00' is not less than '10:00:00Z'"},
    {"time_exact_seconds", T::Time, bounds({}, "10:00:00." + std::string(29, '0') + "1"),
     "10:00:00." + std::string(29, '0') + "2",
     "maxInclusive constraint violation: value '10:00:00." + std::string(29, '0') +
         "2' is greater than maximum '10:00:00." + std::string(29, '0') + "1'"},
    // Values at the ends of the year range keep their order against bounds after the time
    // zone is applied; none wraps to the other end.
    {"datetime_last_year_midnight_is_no_early_year", T::DateTime,
     bounds({}, "2024-12-31T00:00:00Z"), "2147483647-12-31T24:00:00Z",
     "Invalid dateTime value '2147483647-12-31T24:00:00Z': Invalid year"},
    {"datetime_past_last_year_above_bound", T::DateTime, bounds({}, "2147483647-12-31T23:59:59Z"),
     "2147483647-12-31T23:00:00-05:00",
     "maxInclusive constraint violation: value '2147483647-12-31T23:00:00-05:00' is greater than "
     "maximum '2147483647-12-31T23:59:59Z'"},
    {"datetime_before_first_year_below_bound", T::DateTime,
     bounds("-2147483648-01-01T00:00:00Z", {}), "-2147483648-01-01T00:30:00+01:00",
     "minInclusive constraint violation: value '-2147483648-01-01T00:30:00+01:00' is less than "
     "minimum '-2147483648-01-01T00:00:00Z'"},
    {"date_past_last_year_above_bound", T::Date, bounds({}, "2147483647-12-31Z"),
     "2147483647-12-31-13:00",
     "maxInclusive constraint violation: value '2147483647-12-31-13:00' is greater than maximum "
     "'2147483647-12-31Z'"},
    {"date_before_first_year_below_bound", T::Date, bounds("-2147483648-01-01Z", {}),
     "-2147483648-01-01+13:00",
     "minInclusive constraint violation: value '-2147483648-01-01+13:00' is less than minimum "
     "'-2147483648-01-01Z'"},
    {"duration_month_vs_30_days", T::Duration, bounds({}, "P30D"), "P1M",
     "maxInclusive constraint violation: value 'P1M' is greater than maximum 'P30D'"},
    {"duration_month_vs_32_days", T::Duration, bounds({}, "P32D"), "P1M", "= P1M"},
    {"duration_enumeration_equal", T::Duration, enumeration({"P12M"}), "P1Y", "= P1Y"},
    {"ymd_min_inclusive", T::YearMonthDuration, bounds("P1Y", {}), "P11M",
     "minInclusive constraint violation: value 'P11M' is less than minimum 'P1Y'"},
    {"ymd_min_inclusive_equal", T::YearMonthDuration, bounds("P1Y", {}), "P12M", "= P1Y"},
    {"ymd_min_exclusive_equal", T::YearMonthDuration, bounds({}, {}, "P1Y"), "P12M",
     "minExclusive constraint violation: value 'P12M' is not greater than 'P1Y'"},
    {"ymd_enumeration", T::YearMonthDuration, enumeration({"P12M"}), "P1Y", "= P1Y"},
    {"dtd_max_inclusive", T::DayTimeDuration, bounds({}, "P1D"), "PT24H", "= P1D"},
    {"dtd_max_inclusive_over", T::DayTimeDuration, bounds({}, "P1D"), "PT24H0.5S",
     "maxInclusive constraint violation: value 'PT24H0.5S' is greater than maximum 'P1D'"},
    {"dtd_max_exclusive", T::DayTimeDuration, bounds({}, {}, {}, "P1D"), "PT24H",
     "maxExclusive constraint violation: value 'PT24H' is not less than 'P1D'"},
    {"dtd_enumeration", T::DayTimeDuration, enumeration({"PT60M"}), "PT1H", "= PT1H"},
    {"gday_without_zone_vs_zoned_min", T::GDay, bounds("---15Z", {}), "---15",
     "minInclusive constraint violation: value '---15' is less than minimum '---15Z'"},
    {"gday_without_zone_vs_zoned_max", T::GDay, bounds({}, "---16Z"), "---15", "= ---15"},
    {"gmonth_enumeration_names_canonical", T::GMonth, enumeration({"--05", "--06"}), " --07 ",
     "enumeration constraint violation: value '--07' is not in the allowed set"},
    {"gyear_bad_bound_ignored", T::GYear, bounds("abc", {}), "2024", "= 2024"},
    {"stamp_prohibited", T::DateTimeStamp, timezone(ExplicitTimezone::Prohibited),
     "2024-01-01T00:00:00Z",
     "explicitTimezone constraint violation: timezone is prohibited but present"},
    {"datetime_required", T::DateTime, timezone(ExplicitTimezone::Required), "2024-01-01T00:00:00",
     "explicitTimezone constraint violation: timezone is required but not present"},
    {"stamp_bad_bound_ignored", T::DateTimeStamp, bounds("x", {}), "2024-01-01T00:00:00Z",
     "= 2024-01-01T00:00:00Z"},
    {"stamp_equal_instant", T::DateTimeStamp, bounds({}, "2024-03-05T11:00:00+01:00"),
     "2024-03-05T10:00:00Z", "= 2024-03-05T10:00:00Z"},
    {"stamp_exclusive_equal_instant", T::DateTimeStamp,
     bounds({}, {}, {}, "2024-03-05T11:00:00+01:00"), "2024-03-05T10:00:00Z",
     "maxExclusive constraint violation: value '2024-03-05T10:00:00Z' is not less than "
     "'2024-03-05T11:00:00+01:00'"},
    {"datetime_enumeration_skips_bad_literal", T::DateTime,
     enumeration({"nope", "2024-01-01T01:00:00+01:00"}), "2024-01-01T00:00:00Z",
     "= 2024-01-01T00:00:00Z"},
};
// The lambda replaces GoogleTest's numeric suffixes with the row names, so one case can be picked
// with a filter and keeps its name when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Families, FacetTest, ::testing::ValuesIn(kFacetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExactDecimal, ParseFormatAndOrder) {
  // Zero has a single form: both digit strings empty and the sign cleared. Comparing fields
  // therefore works as comparing values, and a minus sign on zero disappears.
  EXPECT_EQ(*parse_exact_decimal("-0.000"), (ExactDecimal{"", "", false}));
  // Leading zeros of the integer part and trailing zeros of the fraction are dropped, which gives
  // "7" and "5".
  EXPECT_EQ(*parse_exact_decimal("+007.50"), (ExactDecimal{"7", "5", false}));
  // Either side of the point may be empty, but not both: "." is among the rejected texts below.
  EXPECT_TRUE(parse_exact_decimal(".5") && parse_exact_decimal("5."));
  for (auto bad : {"", ".", "-", "1e5", "1.2.3", "1 2", "+-1"}) {
    EXPECT_FALSE(parse_exact_decimal(bad)) << bad;
  }
  // The parse result is dereferenced without a check, so pass only literals that are known to
  // parse.
  const auto x = [](const char* t) { return *parse_exact_decimal(t); };
  // For two negatives the order of magnitudes is reversed: 10 exceeds 9.5, so -10 is the smaller.
  EXPECT_EQ(compare_exact_decimals(x("-10"), x("-9.5")), -1);
  // Fractions compare digit by digit from the left, and a proper prefix is smaller: "5" comes
  // before "55".
  EXPECT_EQ(compare_exact_decimals(x("0.5"), x("0.55")), -1);
  // With leading zeros gone, the longer integer part wins before any fraction is looked at: three
  // digits against two.
  EXPECT_EQ(compare_exact_decimals(x("100"), x("99.999")), 1);
  EXPECT_EQ(compare_exact_decimals(x("-0.5"), x("0")), -1);
  EXPECT_EQ(compare_exact_decimals(x("-0"), x("0.0")), 0);
  // The integer part is stored empty, so formatting has to supply the "0" before the point.
  EXPECT_EQ(format_exact_decimal(x("0.05")), "0.05");
  EXPECT_EQ(format_exact_decimal(x("-12")), "-12");
  EXPECT_EQ(format_exact_decimal(x("0")), "0");
  // The conversions must yield the same normal form as the parser, because equality compares the
  // stored digits. -0.0500 loses its trailing zeros, and a negative "000" becomes the unsigned
  // zero.
  EXPECT_EQ(exact_from_decimal(*base::Decimal::parse("-0.0500")), x("-0.05"));
  EXPECT_EQ(exact_from_integer(BigInt::from_digits("000", true)), x("0"));
  EXPECT_EQ(exact_from_integer(BigInt::from_int(-120)), x("-120"));
}

TEST(ExactDecimal, CapacityFinder) {
  // This literal has 16 digits before the point and 12 after it, 28 in all, and still fits.
  EXPECT_FALSE(decimal_capacity_exceeded("1234567890123456.789012345678"));
  // Here the last 1 is the 29th fraction digit, one place too many.
  EXPECT_TRUE(decimal_capacity_exceeded("0.1" + std::string(27, '0') + "1"));
  // Zeros at the end of a fraction add nothing to the value, so 41 written places still fit.
  EXPECT_FALSE(decimal_capacity_exceeded("0.1" + std::string(40, '0')));
  // This is 2^96 - 1, the largest whole part that fits; the next line is one higher and does not.
  EXPECT_FALSE(decimal_capacity_exceeded("79228162514264337593543950335."));
  EXPECT_TRUE(decimal_capacity_exceeded("79228162514264337593543950336."));
  // A run of digits without a point is not reported, however long it is.
  EXPECT_FALSE(decimal_capacity_exceeded(std::string(40, '7')));
  // The search also works inside a longer literal: the seconds here have 30 fraction digits.
  EXPECT_TRUE(decimal_capacity_exceeded("2024-01-01T00:00:00." + std::string(29, '0') + "5Z"));
}

}  // namespace
}  // namespace corvel

namespace corvel {
namespace {

TEST(BigIntegers, OrderTextAndNativeRange) {
  // The sign travels as a flag beside the digits, so n("10", true) is -10, and combinations such
  // as a negative "000" can be built.
  const auto n = [](std::string_view digits, bool negative) {
    return BigInt::from_digits(digits, negative);
  };
  EXPECT_LT(n("10", true), n("9", true));
  EXPECT_LT(n("9", true), BigInt());
  EXPECT_LT(n("99", false), n("100", false));
  // Zero has no negative form, so the flag is dropped when no digit other than 0 remains.
  EXPECT_EQ(n("000", true), BigInt());
  EXPECT_EQ(n("0042", true).str(), "-42");
  // The negative range of a 64-bit integer reaches one further than the positive one. The
  // magnitude 9223372036854775808 therefore converts with the minus sign and yields nothing
  // without it.
  EXPECT_EQ(*n("9223372036854775808", true).to_int64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(n("9223372036854775808", false).to_int64());
  // The smallest value cannot be negated within 64 signed bits, so its magnitude has to be
  // obtained without that step.
  EXPECT_EQ(BigInt::from_int(std::numeric_limits<std::int64_t>::min()).str(),
            "-9223372036854775808");
  // A value of a million digits keeps every digit.
  const std::string million(1000000, '7');
  // The text goes through the Integer datatype and back through canonical_string, so neither
  // direction may narrow it to a native integer.
  auto v = datatype_for(BuiltInType::Integer)->parse(million);
  ASSERT_TRUE(v);
  EXPECT_EQ(canonical_string(*v), million);
}

}  // namespace
}  // namespace corvel
