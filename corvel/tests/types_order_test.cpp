// The partial order of date, time and duration values, and canonical texts.
#include <gtest/gtest.h>

#include "corvel/types/value_order.hpp"
#include "types_helpers.hpp"

namespace corvel {
namespace {

using T = BuiltInType;
using O = ValueOrder;

// ASSERT macros work only in functions that return void, so a failed parse is recorded and
// execution goes on to the dereference. The text must therefore be a valid literal of the type.
TypedValue value(BuiltInType type, std::string_view text) {
  auto v = datatype_for(type)->parse(text);
  EXPECT_TRUE(v) << text;
  return *v;
}

// Each side has its own type, so a row can compare different kinds, such as a date with a
// dateTime. The flag comes last with a default, which lets a row leave it out unless it needs the
// numbering without a year 0.
struct OrderCase {
  const char* name;
  BuiltInType type_a;
  std::string a;
  BuiltInType type_b;
  std::string b;
  ValueOrder expected;
  bool no_year_zero = false;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class OrderTest : public ::testing::TestWithParam<OrderCase> {};
TEST_P(OrderTest, CompareValues) {
  const auto& c = GetParam();
  // Both source texts go in beside the parsed values. The rows with k30a and k30b differ only in
  // the 30th fraction digit and must still come out as Less.
  EXPECT_EQ(compare_values(c.no_year_zero, value(c.type_a, c.a), c.a, value(c.type_b, c.b), c.b),
            c.expected);
}

const std::string k30a = "2020-01-01T00:00:00." + std::string(29, '1') + "1Z";
const std::string k30b = "2020-01-01T00:00:00." + std::string(29, '1') + "2Z";

// A value without a zone may lie up to 14 hours either side of UTC. Local 12:00 can mean 02:00Z
// the next day at the latest, so 03:00Z is later for certain and 02:00Z stays undecided. A month
// lasts 28 to 31 days, so P1M is greater than P27D, undecided from P28D to P31D and less than
// P32D; a year is undecided at 365 and 366 days. Times are not wrapped at midnight: 23:00-05:00
// counts as 28:00Z, after 03:00Z.
const OrderCase kOrderCases[] = {
    {"same_instant", T::DateTime, "2020-01-01T12:00:00Z", T::DateTime, "2020-01-01T13:00:00+01:00",
     O::Equal},
    {"local_vs_utc", T::DateTime, "2020-01-01T12:00:00", T::DateTime, "2020-01-01T12:00:00Z",
     O::Indeterminate},
    {"local_15h_earlier", T::DateTime, "2020-01-01T12:00:00", T::DateTime, "2020-01-02T03:00:00Z",
     O::Less},
    {"local_14h_earlier", T::DateTime, "2020-01-01T12:00:00", T::DateTime, "2020-01-02T02:00:00Z",
     O::Indeterminate},
    {"both_local", T::DateTime, "2020-01-01T12:00:00", T::DateTime, "2020-01-01T12:00:01", O::Less},
    {"midnight_next_day", T::DateTime, "2020-01-01T24:00:00", T::DateTime, "2020-01-02T00:00:00",
     O::Equal},
    {"leap_month_day", T::GMonthDay, "--02-29", T::GMonthDay, "--02-28", O::Greater},
    {"time_no_wrap", T::Time, "23:00:00-05:00", T::Time, "03:00:00Z", O::Greater},
    {"month_vs_27_days", T::Duration, "P1M", T::Duration, "P27D", O::Greater},
    {"month_vs_28_days", T::Duration, "P1M", T::Duration, "P28D", O::Indeterminate},
    {"month_vs_30_days", T::Duration, "P1M", T::Duration, "P30D", O::Indeterminate},
    {"month_vs_31_days", T::Duration, "P1M", T::Duration, "P31D", O::Indeterminate},
    {"month_vs_32_days", T::Duration, "P1M", T::Duration, "P32D", O::Less},
    {"year_vs_365_days", T::Duration, "P1Y", T::Duration, "P365D", O::Indeterminate},
    {"year_vs_366_days", T::Duration, "P1Y", T::Duration, "P366D", O::Indeterminate},
    {"year_vs_367_days", T::Duration, "P1Y", T::Duration, "P367D", O::Less},
    {"sixty_seconds", T::Duration, "PT60S", T::Duration, "PT1M", O::Equal},
    {"across_duration_kinds", T::YearMonthDuration, "P1M", T::DayTimeDuration, "PT1M", O::Greater},
    {"negative_day", T::Duration, "-P1D", T::Duration, "PT0S", O::Less},
    {"negative_fractions", T::Duration, "-PT0.5S", T::Duration, "-PT1S", O::Greater},
    {"year_zero_between", T::Date, "-0001-12-31", T::Date, "0001-01-01", O::Less},
    {"no_year_zero", T::Date, "-0001-12-31", T::Date, "0001-01-01", O::Less, true},
    {"decimal_unordered", T::Decimal, "1", T::Decimal, "2", O::Indeterminate},
    {"date_vs_datetime", T::Date, "2020-01-01", T::DateTime, "2020-01-01T00:00:00",
     O::Indeterminate},
    {"thirty_fraction_digits", T::DateTime, k30a, T::DateTime, k30b, O::Less},
    {"thirty_fraction_digits_equal", T::DateTime, k30a, T::DateTime, k30a, O::Equal},
};
INSTANTIATE_TEST_SUITE_P(Values, OrderTest, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Order, YearZeroShiftsOnlyWithXsd10Numbering) {
  // Without the adjustment the whole year 0 lies between the two dates; with it one day.
  const auto a = value(T::Date, "-0001-12-31"), b = value(T::Date, "0000-01-01");
  EXPECT_EQ(compare_values(false, a, "-0001-12-31", b, "0000-01-01"), O::Less);
  // With the flag set, year -1 moves up to 0, so its last day falls directly before 0001-01-01 and
  // the order remains Less.
  EXPECT_EQ(compare_values(true, value(T::Date, "-0001-12-31"), "-0001-12-31",
                           value(T::Date, "0001-01-01"), "0001-01-01"),
            O::Less);
  // Only negative years are shifted: -1 becomes 0 while a written 0000 stays 0. Both texts then
  // name the same day, which separates the two numberings more sharply than the Less results
  // above.
  const auto c = value(T::Date, "-0001-01-01"), d = value(T::Date, "0000-01-01");
  EXPECT_EQ(compare_values(true, c, "-0001-01-01", d, "0000-01-01"), O::Equal);
}

TEST(Canonical, NumbersAndBinaries) {
  using testing::parse_outcome;
  // The double rows mark where the notation changes. 0.000001 and 999999.9 are written plainly,
  // while 1e-7 and 1000000 take an exponent, with at least one digit after the point as in 1.0E6.
  // A double also keeps the sign of a negative zero.
  struct Row {
    BuiltInType type;
    const char* in;
    const char* out;
  } rows[] = {
      {T::Decimal, "5.000", "= 5"},
      {T::Decimal, "-0.50", "= -0.5"},
      {T::Decimal, "0.0", "= 0"},
      {T::Double, "1e7", "= 1.0E7"},
      {T::Double, "123456.5", "= 123456.5"},
      {T::Double, "1e-7", "= 1.0E-7"},
      {T::Double, "-0", "= -0"},
      {T::Double, "0.000001", "= 0.000001"},
      {T::Double, "999999.9", "= 999999.9"},
      {T::Double, "1000000", "= 1.0E6"},
      {T::Double, "-1.2345e20", "= -1.2345E20"},
      {T::Double, "1.5e-7", "= 1.5E-7"},
      {T::HexBinary, "0fa0", "= 0FA0"},
      {T::Base64Binary, "AQ==", "= AQ=="},
      {T::Integer, "-000123", "= -123"},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_outcome(r.type, r.in), r.out) << r.in;
}

TEST(Canonical, DateTimeFields) {
  // The fields are filled by hand, so the writer is tested without the parser. The year is padded
  // to four digits after its sign, giving -0044, and the seconds 5.250 lose their trailing zero.
  DateTimeFields f;
  f.year = -44;
  f.month = 3;
  f.day = 15;
  f.hour = 12;
  f.minute = 30;
  f.second = *base::Decimal::parse("5.250");
  // The zone is an offset in minutes: -300 is five hours west and prints as -05:00.
  f.timezone = -300;
  EXPECT_EQ(canonical_string(TypedValue::date_time(TypedValueKind::DateTime, f, T::DateTime)),
            "-0044-03-15T12:30:05.25-05:00");
  // An offset of zero prints as "Z", whereas the reset below leaves the field empty and prints no
  // zone. The two states must not be merged.
  f.timezone = 0;
  EXPECT_EQ(canonical_string(TypedValue::date_time(TypedValueKind::DateTime, f, T::DateTime)),
            "-0044-03-15T12:30:05.25Z");
  f.timezone.reset();
  EXPECT_EQ(canonical_string(TypedValue::date_time(TypedValueKind::DateTime, f, T::DateTime)),
            "-0044-03-15T12:30:05.25");
  std::string tz;
  // The function appends to the string it is given, so two calls leave both offsets side by side:
  // 330 is 5 hours 30 minutes and -840 is -14 hours.
  write_timezone(tz, 330);
  write_timezone(tz, -840);
  EXPECT_EQ(tz, "+05:30-14:00");
}

TEST(Canonical, ListsAndUnions) {
  const auto list = value(T::NmTokens, "a  b c");
  EXPECT_EQ(canonical_string(list), "a b c");
  // A list without items has an empty canonical text, with no stray separator.
  EXPECT_EQ(canonical_string(TypedValue::list({}, T::NmToken, T::NmTokens)), "");
  // Two nested unions check that the canonical text and the builtin code come from the innermost
  // value: "1.50" prints as 1.5 and the outer union still reports Decimal.
  const auto inner = TypedValue::union_of(value(T::Decimal, "1.50"), std::nullopt);
  const auto outer = TypedValue::union_of(inner, std::nullopt);
  EXPECT_EQ(canonical_string(outer), "1.5");
  EXPECT_EQ(outer.builtin, T::Decimal);
}

}  // namespace
}  // namespace corvel
