// CivilDate: a day of the proleptic Gregorian calendar, with day arithmetic and the local
// date of today.
//
//   auto d = base::CivilDate::from_ymd(2024, 2, 29);   // std::optional, none if no such day
//   base::CivilDate next = d->plus_days(1);            // 2024-03-01
//   bool later = next > *d;                            // dates order by the calendar
//   base::CivilDate today = base::CivilDate::today_local();
//   bool later = base::after_local_tomorrow(*d, base::CivilDate::today_utc(),
//                                           &base::CivilDate::today_local);
//
// A plain value; safe to copy and share between threads. Years run from -32768 to 32767;
// day arithmetic that would leave that range saturates at its ends.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace base {

class CivilDate {
 public:
  // The date of year, month (1-12) and day (1-31), or none when the day does not exist.
  static std::optional<CivilDate> from_ymd(int year, int month, int day);

  // Today in the local time zone of the process; reads the time-zone data (TZ or
  // /etc/localtime) on its first call.
  static CivilDate today_local();
  // Today in UTC, from the clock alone: reads no time-zone data.
  static CivilDate today_utc();

  int year() const { return year_; }
  int month() const { return month_; }
  int day() const { return day_; }

  // Days since 1970-01-01 (negative before it).
  int64_t days_since_epoch() const;
  static CivilDate from_days_since_epoch(int64_t days);

  CivilDate plus_days(int64_t days) const;

  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;

 private:
  CivilDate(int year, int month, int day)
      : year_(static_cast<int16_t>(year)),
        month_(static_cast<int8_t>(month)),
        day_(static_cast<int8_t>(day)) {}

  // Field order gives the calendar order for the defaulted comparison.
  int16_t year_;
  int8_t month_;
  int8_t day_;
};

// Whether `date` lies after tomorrow in the local time zone. Every time zone's date is within a
// day of the UTC date, so `local_today` (which reads the time-zone data) is called only for a
// date one or two days after `utc_today`; every other date is decided without it.
bool after_local_tomorrow(CivilDate date, CivilDate utc_today, CivilDate (*local_today)());

// Whether the year is a leap year of the Gregorian calendar.
bool is_leap_year(int year);

// Number of days of the month (1-12) in the year.
int days_in_month(int year, int month);

}  // namespace base
