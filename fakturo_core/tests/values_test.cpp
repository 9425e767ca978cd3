/*
 * Runs parse_date over a table of texts and compares each result with a calendar date or with no
 * date. The accepted rows allow short numbers and white space before a number; the refused ones
 * cover impossible days, missing hyphens, too many digits, signs, and anything after the day.
 */
#include "fakturo/validate/values.hpp"

#include <gtest/gtest.h>

namespace fakturo {
namespace {

TEST(ValuesTest, ParseDate) {
  struct Case {
    const char* name;
    const char* text;
    int y, m, d;  // y < 0: no date
  };
  const Case cases[] = {
      {"leap day", "2024-02-29", 2024, 2, 29},
      {"one-digit month and day", "2024-9-1", 2024, 9, 1},
      {"short year", "24-01-02", 24, 1, 2},
      {"white space before the numbers", " 2024- 3-\t1", 2024, 3, 1},
      {"leap day of a common year", "2023-02-29", -1, 0, 0},
      {"day 30 of February", "2024-02-30", -1, 0, 0},
      {"month 13", "2024-13-01", -1, 0, 0},
      {"without hyphens", "20240229", -1, 0, 0},
      {"with a time", "2024-02-29T10:00:00", -1, 0, 0},
      {"time-zone suffix Z", "2024-03-01Z", -1, 0, 0},
      {"time-zone offset", "2024-03-01+01:00", -1, 0, 0},
      {"trailing blank", "2024-03-01 ", -1, 0, 0},
      {"five-digit year", "02024-03-01", -1, 0, 0},
      {"three-digit month", "2024-003-01", -1, 0, 0},
      {"blank before a hyphen", "2024 -03-01", -1, 0, 0},
      {"sign before the year", "+2024-03-01", -1, 0, 0},
      {"empty", "", -1, 0, 0},
  };
  for (const Case& c : cases) {
    const auto date = parse_date(c.text);
    // The negative year only marks a refusal; the month and day of such a row are not read.
    if (c.y < 0) {
      EXPECT_FALSE(date.has_value()) << c.name;
    } else {
      ASSERT_TRUE(date.has_value()) << c.name;
      // from_ymd is dereferenced unchecked, so a row with a year of 0 or more must name a day that
      // exists.
      EXPECT_EQ(*date, *base::CivilDate::from_ymd(c.y, c.m, c.d)) << c.name;
    }
  }
}

}  // namespace
}  // namespace fakturo
