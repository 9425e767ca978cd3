/*
 * Converts between calendar dates and day counts from 1970-01-01, and builds today's date and day
 * arithmetic on that. from_ymd rejects dates that do not exist or lie outside the supported years,
 * while conversion from a day count clamps, so adding days stops at the first or last date. Both
 * conversions count years from March, which puts the leap day at the end.
 */
#include "base/civil_date.hpp"

#include <algorithm>
#include <ctime>

namespace base {
namespace {

constexpr int kMinYear = -32768;
constexpr int kMaxYear = 32767;

// Howard Hinnant's days-from-civil: exact for every proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // January and February belong to the March-based year before. For 1970-01-01, y becomes 1969,
  // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

std::optional<CivilDate> CivilDate::from_ymd(int year, int month, int day) {
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12) return std::nullopt;
  if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return CivilDate(year, month, day);
}

CivilDate CivilDate::today_local() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return CivilDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

CivilDate CivilDate::today_utc() {
  // Not gmtime: the C library loads the local time zone for it as well.
  const std::time_t now = std::time(nullptr);
  constexpr std::time_t kSecondsPerDay = 86'400;
  std::time_t days = now / kSecondsPerDay;
  // Division truncates toward zero, so a time before 1970 needs a step down: now = -1 gives 0,
  // then -1, which is 1969-12-31.
  if (now % kSecondsPerDay < 0) --days;
  return from_days_since_epoch(static_cast<int64_t>(days));
}

bool after_local_tomorrow(CivilDate date, CivilDate utc_today, CivilDate (*local_today)()) {
  // The local date is the UTC date, the day before it or the day after it.
  if (date <= utc_today) return false;
  if (date > utc_today.plus_days(2)) return true;
  // Local tomorrow lies between utc_today and utc_today + 2, so only the two dates after utc_today
  // need the call to local_today.
  return date > local_today().plus_days(1);
}

int64_t CivilDate::days_since_epoch() const { return days_from_civil(year_, month_, day_); }

CivilDate CivilDate::from_days_since_epoch(int64_t days) {
  static const int64_t kMin = days_from_civil(kMinYear, 1, 1);
  static const int64_t kMax = days_from_civil(kMaxYear, 12, 31);
  const int64_t z = std::clamp(days, kMin, kMax) + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term keeps the final day of an era,
  // doe 146096, in year 399 instead of 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  return CivilDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
}

CivilDate CivilDate::plus_days(int64_t days) const {
  // Clamp before adding so that no input can overflow the 64-bit sum.
  constexpr int64_t kSpan = int64_t{1} << 40;
  return from_days_since_epoch(days_since_epoch() + std::clamp(days, -kSpan, kSpan));
}

}  // namespace base
