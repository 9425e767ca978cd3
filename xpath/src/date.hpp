// xs:date values: a day number of the proleptic Gregorian calendar with an optional timezone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xpath::detail {

struct Date {
  std::int64_t days = 0;  // days since 1970-01-01 (year 0 exists, as in XSD 1.1)
  bool has_tz = false;
  std::int16_t tz = 0;  // minutes east of UTC, -840..840

  // Minutes of the date's first instant in UTC; a date without timezone is taken in UTC (the
  // implicit timezone of the engine).
  std::int64_t instant() const { return days * 1440 - (has_tz ? tz : 0); }
};

// Years beyond this magnitude are refused (FODT0001) so that day numbers stay exact.
inline constexpr std::int64_t kMaxYear = 999'999'999'999;

enum class DateParse { ok, invalid, overflow };

// The lexical form -?YYYY-MM-DD with an optional Z or +hh:mm / -hh:mm, already collapsed.
DateParse parse_date(std::string_view s, Date& out);
std::string date_to_string(const Date& d);

}  // namespace xpath::detail
