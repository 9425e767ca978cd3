/*
 * Converts xs:date text to a Date and back. parse_date reads the text from left to right, checks
 * the calendar limits and turns year, month and day into a day number with days_from_civil;
 * date_to_string undoes this with civil_from_days. The timezone does not shift the day number but
 * is kept beside it, so a date prints with the day it was written with. Both calendar helpers
 * count in 400-year eras of 146097 days, in years that begin on 1 March.
 */
#include "date.hpp"

namespace xpath::detail {

namespace {

// Days from civil date and back (proleptic Gregorian, astronomical years), after H. Hinnant.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count to the year before, which puts the leap day at the very end of a
  // year.
  y -= m <= 2;
  // Rounds down for negative years too, where plain division would round towards zero: for -1 the
  // era is -1 and yoe is 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Months run from March = 0 to February = 11, and (153 * month + 2) / 5 is the number of days
  // before the month: for April, 155 / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01, so the latter gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take the leap days out of doe, so that dividing by 365 does not run into the
  // next year at a year's end.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // Gives January and February back to the calendar year they open.
  y += m <= 2;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned month_days(std::int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12; parse_date tests the month before it calls this.
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n digits; out may hold a partial number when the result is false.
bool digits(std::string_view s, std::size_t at, std::size_t n, unsigned& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return true;
}

void append_two(std::string& out, unsigned v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

// out is written only when the result is ok.
DateParse parse_date(std::string_view s, Date& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && s[i] == '-') {
    neg = true;
    ++i;
  }
  std::size_t ys = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  std::size_t yn = i - ys;
  if (yn < 4) return DateParse::invalid;
  if (yn > 4 && s[ys] == '0') return DateParse::invalid;  // no leading zeros beyond four digits
  // Must come before the digits are added up, as a longer run could overflow the 64-bit year. The
  // rest of the text is then not examined.
  if (yn > 12) return DateParse::overflow;
  std::int64_t year = 0;
  for (std::size_t k = ys; k < i; ++k) year = year * 10 + (s[k] - '0');
  if (year > kMaxYear) return DateParse::overflow;
  if (neg) year = -year;
  unsigned month = 0, day = 0;
  if (i >= s.size() || s[i] != '-' || !digits(s, i + 1, 2, month)) return DateParse::invalid;
  i += 3;
  if (i >= s.size() || s[i] != '-' || !digits(s, i + 1, 2, day)) return DateParse::invalid;
  i += 3;
  if (month < 1 || month > 12 || day < 1 || day > month_days(year, month)) {
    return DateParse::invalid;
  }
  Date d;
  d.days = days_from_civil(year, month, day);
  if (i < s.size()) {
    if (s[i] == 'Z' && i + 1 == s.size()) {
      d.has_tz = true;
      d.tz = 0;
    } else if ((s[i] == '+' || s[i] == '-') && i + 6 == s.size() && s[i + 3] == ':') {
      unsigned hh = 0, mm = 0;
      if (!digits(s, i + 1, 2, hh) || !digits(s, i + 4, 2, mm)) return DateParse::invalid;
      // The limit is 14:00 either way: +14:00 is 840 minutes and passes, +14:01 is refused.
      if (mm > 59 || hh * 60 + mm > 14 * 60) return DateParse::invalid;
      d.has_tz = true;
      int minutes = static_cast<int>(hh * 60 + mm);
      d.tz = static_cast<std::int16_t>(s[i] == '-' ? -minutes : minutes);
    } else {
      return DateParse::invalid;
    }
  }
  out = d;
  return DateParse::ok;
}

std::string date_to_string(const Date& d) {
  std::int64_t y = 0;
  unsigned m = 0, day = 0;
  civil_from_days(d.days, y, m, day);
  std::string out;
  if (y < 0) out += '-';
  std::string ys = std::to_string(y < 0 ? -y : y);
  // Pads the digits without the sign, so year -44 is written -0044.
  if (ys.size() < 4) out.append(4 - ys.size(), '0');
  out += ys;
  out += '-';
  append_two(out, m);
  out += '-';
  append_two(out, day);
  if (d.has_tz) {
    // An offset of zero is written Z, even if it was read as +00:00 or -00:00.
    if (d.tz == 0) {
      out += 'Z';
    } else {
      int t = d.tz < 0 ? -d.tz : d.tz;
      out += d.tz < 0 ? '-' : '+';
      append_two(out, static_cast<unsigned>(t / 60));
      out += ':';
      append_two(out, static_cast<unsigned>(t % 60));
    }
  }
  return out;
}

}  // namespace xpath::detail
