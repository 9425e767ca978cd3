// Canonical representations, the XML Schema 1.0 fixed-value check and the capacity finders.
#include <gtest/gtest.h>

#include "corvel/types/canonical_form.hpp"
#include "corvel/types/simple_value.hpp"
#include "schema_helpers.hpp"

namespace corvel {
namespace {

// Parses with the built-in type's own rules. The text must be valid for the type, because the
// result is dereferenced even after a failed expectation.
TypedValue value(BuiltInType type, std::string_view text) {
  auto v = datatype_for(type)->parse(text);
  EXPECT_TRUE(v) << text;
  return *v;
}

struct FormCase {
  const char* name;
  BuiltInType type;
  std::string input;
  std::string expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class CanonicalFormTest : public ::testing::TestWithParam<FormCase> {};
TEST_P(CanonicalFormTest, Form) {
  const auto& c = GetParam();
  // The input goes in twice, as the parsed value and as the text it came from; the case with
  // thirty fraction digits expects every digit back.
  EXPECT_EQ(canonical_lexical_form(value(c.type, c.input), c.input), c.expected);
}

using T = BuiltInType;
// A date keeps its starting instant while its offset moves into range: 2024-03-10+13:00 starts at
// 11:00Z on 9 March, which is midnight of that day at -11:00, hence 2024-03-09-11:00. The
// date-time just before year one lands in year -0001, because XML Schema 1.0 has no year zero.
const FormCase kForms[] = {
    {"double_100", T::Double, "100", "1.0E2"},
    {"float_half", T::Float, "0.5", "5.0E-1"},
    {"double_digits", T::Double, "123.456", "1.23456E2"},
    {"double_minus_zero", T::Double, "-0", "-0.0E0"},
    {"double_inf", T::Double, "INF", "INF"},
    {"decimal_point_added", T::Decimal, "5", "5.0"},
    {"datetime_to_utc", T::DateTime, "2024-03-10T23:30:00-02:00", "2024-03-11T01:30:00Z"},
    {"datetime_local_fraction", T::DateTime, "2024-03-10T23:30:05.500", "2024-03-10T23:30:05.5"},
    {"datetime_before_year_one", T::DateTime, "0001-01-01T00:30:00+01:00", "-0001-12-31T23:30:00Z"},
    {"datetime_thirty_digits", T::DateTime,
     std::string("2024-01-01T00:00:00.").append(29, '1').append("2"),
     std::string("2024-01-01T00:00:00.").append(29, '1').append("2")},
    {"date_east", T::Date, "2024-03-10+13:00", "2024-03-09-11:00"},
    {"date_west", T::Date, "2024-03-10-12:00", "2024-03-11+12:00"},
    {"date_zero_offset", T::Date, "2024-03-10-00:00", "2024-03-10Z"},
    {"time_to_utc", T::Time, "00:30:00+01:00", "23:30:00Z"},
    // Normalising a time zone at either end of the 32-bit year range leaves it, unwrapped.
    {"datetime_past_last_year", T::DateTime, "2147483647-12-31T23:00:00-05:00",
     "2147483648-01-01T04:00:00Z"},
    {"datetime_before_first_year", T::DateTime, "-2147483648-01-01T00:30:00+01:00",
     "-2147483649-12-31T23:30:00Z"},
    {"date_past_last_year", T::Date, "2147483647-12-31-13:00", "2147483648-01-01+11:00"},
    {"date_before_first_year", T::Date, "-2147483648-01-01+13:00", "-2147483649-12-31-11:00"},
    {"duration_zero_days", T::Duration, "P0D", "PT0S"},
    {"duration_fraction", T::Duration, "PT1.50S", "PT1.5S"},
    {"duration_zero_hours", T::Duration, "P1DT0H", "P1D"},
    {"duration_negative", T::Duration, "-P1Y2M", "-P1Y2M"},
};
// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, CanonicalFormTest, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CanonicalForm, ListItemsUseTheirOwnPieces) {
  auto set = create_schema_set();
  testing::SchemaBuilder b;
  const auto doubles = b.list_of("doubles", b.builtin("double"));
  auto r = validate_simple_value("1 2", TypeKey::simple(doubles), b.set());
  ASSERT_TRUE(r);
  // Each item takes its form from its own slice of the text, so 1 gives 1.0E0 and 2 gives 2.0E0,
  // joined by one space.
  EXPECT_EQ(canonical_lexical_form(r->value, "1 2"), "1.0E0 2.0E0");
}

TEST(FixedValue, ValueClassesAndLists) {
  testing::SchemaBuilder b;
  auto& set = b.set();
  // The arguments pair a value with its text, first the instance's, then the fixed one's. 1.00 and
  // 1.0 differ as text but are the same decimal, so they match.
  EXPECT_TRUE(fixed_value_matches(value(T::Decimal, "1.00"), "1.00", value(T::Decimal, "1.0"),
                                  "1.0", std::nullopt, nullptr, set));
  EXPECT_FALSE(fixed_value_matches(value(T::Decimal, "1.01"), "1.01", value(T::Decimal, "1.0"),
                                   "1.0", std::nullopt, nullptr, set));
  // string against token: the fixed value's canonical text is read as a string.
  EXPECT_TRUE(fixed_value_matches(value(T::String, "a b"), "a b", value(T::Token, " a  b "),
                                  " a  b ", std::nullopt, nullptr, set));
  const auto two = value(T::NmTokens, "a b"), three = value(T::NmTokens, "a b c");
  // The shorter list is a prefix of the longer one, so comparing items only up to the end of the
  // shorter would give a false match.
  EXPECT_FALSE(fixed_value_matches(two, "a b", three, "a b c", std::nullopt, nullptr, set));
  // The second blank in the instance text makes no difference, since the items are equal.
  EXPECT_TRUE(fixed_value_matches(two, "a  b", value(T::NmTokens, "a b"), "a b", std::nullopt,
                                  nullptr, set));
}

TEST(CapacityFinders, SecondsAndDecimals) {
  // Twenty-nine ones and a 2 make thirty fraction digits, which is too many; the twenty-eight of
  // the next value still fit.
  const std::string thirty = std::string("2024-01-01T00:00:00.").append(29, '1').append("2Z");
  const std::string twenty_eight = std::string("2024-01-01T00:00:00.").append(28, '1').append("Z");
  // The reported text comes back without the blanks around the input.
  EXPECT_EQ(*find_seconds_capacity_violation(value(T::DateTime, thirty), " " + thirty + " "),
            thirty);
  EXPECT_FALSE(find_seconds_capacity_violation(value(T::DateTime, twenty_eight), twenty_eight));
  testing::SchemaBuilder b;
  const auto decimals = b.list_of("decimals", b.builtin("decimal"));
  // This is 10 to the power 40, with 41 digits. It stands second in the list, after an item that
  // fits, so the finder has to go through the items and return the one that is too large, not the
  // whole list.
  const std::string big = std::string("1").append(40, '0');
  auto r = validate_simple_value(std::string("1 ").append(big), TypeKey::simple(decimals), b.set());
  ASSERT_TRUE(r);
  EXPECT_EQ(*find_decimal_capacity_violation(r->value), big);
  EXPECT_FALSE(find_decimal_capacity_violation(value(T::Decimal, "1.5")));
}

}  // namespace
}  // namespace corvel
