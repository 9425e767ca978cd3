// Lexical forms of the date, time and duration types: the readers behind the datatypes of
// dateTime, date, time, the partial dates, duration, yearMonthDuration, dayTimeDuration and
// dateTimeStamp. Texts are passed with their white space already collapsed.
//
//   auto dt = parse_datetime_lexical("2024-12-31T24:00:00Z");   // 2025-01-01T00:00:00, offset 0
//   auto d  = parse_duration_lexical("-P1Y2M3DT4H5M6.5S");      // negative, six components
//   auto tz = split_timezone("10:00:00+05:30");                 // body "10:00:00", offset 330
//
// Pure functions, safe from any thread. Failures are ValueError::Invalid values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "corvel/types/typed_value.hpp"
#include "corvel/types/value_error.hpp"

namespace corvel {

struct TimezoneSplit {
  std::string_view body;
  std::optional<std::int16_t> offset;  // minutes east of UTC
};
TimezoneSplit split_timezone(std::string_view text);

struct DatePart {
  std::int32_t year = 0;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
};
struct TimePart {
  std::uint8_t hour = 0;  // 0-24; the caller applies its 24:00:00 rule
  std::uint8_t minute = 0;
  base::Decimal second;
};

base::Result<DatePart, ValueError> parse_date_part(std::string_view text,
                                                   std::string_view type_name);
base::Result<TimePart, ValueError> parse_time_part(std::string_view text,
                                                   std::string_view type_name);
// Digits, optionally "." and digits; at most 28 fraction digits are read.
std::optional<base::Decimal> parse_seconds(std::string_view text);
// The following calendar day; none after 31 December of the largest year.
std::optional<DatePart> next_day(const DatePart& date);
bool is_leap_year(std::int32_t year);
std::uint8_t days_in_month(std::int32_t year, std::uint8_t month);

// A whole dateTime with the 24:00:00 rule; errors name the type "dateTime".
base::Result<DateTimeFields, ValueError> parse_datetime_lexical(std::string_view text);
// time with its own 24:00:00 rule (hour 24 becomes 0 of the same day).
base::Result<DateTimeFields, ValueError> parse_time_lexical(std::string_view text);
base::Result<DateTimeFields, ValueError> parse_date_lexical(std::string_view text);

// The partial dates, each with its own type name in errors.
base::Result<DateTimeFields, ValueError> parse_gyear(std::string_view text);
base::Result<DateTimeFields, ValueError> parse_gyear_month(std::string_view text);
base::Result<DateTimeFields, ValueError> parse_gmonth(std::string_view text);
base::Result<DateTimeFields, ValueError> parse_gmonth_day(std::string_view text);
base::Result<DateTimeFields, ValueError> parse_gday(std::string_view text);

// Durations; errors name "duration", "yearMonthDuration" or "dayTimeDuration".
base::Result<DurationFields, ValueError> parse_duration_lexical(std::string_view text);
base::Result<DurationFields, ValueError> parse_year_month_duration(std::string_view text);
base::Result<DurationFields, ValueError> parse_day_time_duration(std::string_view text);

}  // namespace corvel
