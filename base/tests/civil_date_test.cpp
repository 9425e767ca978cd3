#include "base/civil_date.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(CivilDate, ExistingDaysOnly) {
  struct Case {
    const char* name;
    int y, m, d;
    bool exists;
  };
  const Case cases[] = {
      {"leap day of a leap year", 2024, 2, 29, true},
      {"leap day of a common year", 2023, 2, 29, false},
      {"century without leap day", 1900, 2, 29, false},
      {"400-year leap day", 2000, 2, 29, true},
      {"31st of a 30-day month", 2024, 4, 31, false},
      {"month 13", 2024, 13, 1, false},
      {"month 0", 2024, 0, 1, false},
      {"day 0", 2024, 1, 0, false},
      {"year 0 of the proleptic calendar", 0, 1, 1, true},
      {"beyond the year range", 40000, 1, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CivilDate::from_ymd(c.y, c.m, c.d).has_value(), c.exists) << c.name;
}

TEST(CivilDate, DayArithmeticAndOrder) {
  const CivilDate epoch = *CivilDate::from_ymd(1970, 1, 1);
  EXPECT_EQ(epoch.days_since_epoch(), 0);
  EXPECT_EQ(CivilDate::from_ymd(2000, 3, 1)->days_since_epoch(), 11017);
  EXPECT_EQ(CivilDate::from_ymd(1969, 12, 31)->days_since_epoch(), -1);

  const CivilDate leap = *CivilDate::from_ymd(2024, 2, 28);
  EXPECT_EQ(leap.plus_days(1), *CivilDate::from_ymd(2024, 2, 29));
  EXPECT_EQ(leap.plus_days(2), *CivilDate::from_ymd(2024, 3, 1));
  EXPECT_EQ(CivilDate::from_ymd(2024, 12, 31)->plus_days(1), *CivilDate::from_ymd(2025, 1, 1));
  EXPECT_EQ(leap.plus_days(-59), *CivilDate::from_ymd(2023, 12, 31));

  // Every day of four centuries converts back and forth and keeps the calendar order.
  CivilDate d = *CivilDate::from_ymd(1900, 1, 1);
  for (int i = 0; i < 146097; ++i) {
    const CivilDate next = d.plus_days(1);
    ASSERT_LT(d, next);
    ASSERT_EQ(CivilDate::from_days_since_epoch(d.days_since_epoch()), d);
    d = next;
  }
  EXPECT_EQ(d, *CivilDate::from_ymd(2300, 1, 1));

  // Huge offsets saturate at the ends of the year range instead of overflowing.
  EXPECT_EQ(epoch.plus_days(INT64_MAX).year(), 32767);
  EXPECT_EQ(epoch.plus_days(INT64_MIN).year(), -32768);
}

// The local date is asked for only where the time zone can change the answer, so that most
// runs read no time-zone data; where it is asked, it decides.
int g_local_calls = 0;
CivilDate g_local = *CivilDate::from_ymd(2025, 3, 10);
CivilDate counted_local_today() {
  ++g_local_calls;
  return g_local;
}

TEST(CivilDate, AfterLocalTomorrowReadsTheLocalDateOnlyNearTheUtcDate) {
  const CivilDate utc = *CivilDate::from_ymd(2025, 3, 10);
  struct Case {
    const char* name;
    int offset;        // the date, in days from the UTC date
    int local_offset;  // the local date, in days from the UTC date
    bool after;
    bool local_read;
  };
  const Case cases[] = {
      {"yesterday", -1, -1, false, false},
      {"the UTC date", 0, 1, false, false},
      {"a day after, local date behind", 1, -1, true, true},
      {"a day after, local date the same", 1, 0, false, true},
      {"two days after, local date behind", 2, -1, true, true},
      {"two days after, local date ahead", 2, 1, false, true},
      {"three days after, whatever the zone", 3, 1, true, false},
      {"a year after", 365, 0, true, false},
  };
  for (const Case& c : cases) {
    g_local_calls = 0;
    g_local = utc.plus_days(c.local_offset);
    EXPECT_EQ(after_local_tomorrow(utc.plus_days(c.offset), utc, &counted_local_today), c.after)
        << c.name;
    EXPECT_EQ(g_local_calls > 0, c.local_read) << c.name;
  }
  // The clock's UTC date lies within a day of the local one in every zone.
  const int64_t apart =
      CivilDate::today_local().days_since_epoch() - CivilDate::today_utc().days_since_epoch();
  EXPECT_LE(apart < 0 ? -apart : apart, 1);
}

}  // namespace
}  // namespace base
