/*
 * Turns the text of date, time, partial-date and duration values into field structs, or into a
 * ValueError carrying the type name, the text and a message. The date and time parsers first take
 * the timezone off the end, then cut the remaining body at its separators, check the shape of each
 * piece, and only then check ranges. parse_date_part and parse_time_part do the shared work, and
 * the dateTime parser joins their results and carries hour 24 into the following day. Durations go
 * through one left-to-right scanner, and the two restricted duration parsers call it first and
 * then refuse components outside their subset. The functions keep no shared state, so each call
 * depends only on its arguments.
 */
#include "corvel/types/temporal.hpp"

#include <limits>
#include <vector>

#include "base/utf8.hpp"
#include "corvel/xml/xml_error.hpp"

namespace corvel {
namespace {

// Compares against the ASCII range directly, so the locale has no influence and digits of other
// scripts are refused.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for an empty view as well, so a caller that needs at least one digit has to test for
// emptiness itself.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

bool two_digits(std::string_view s) { return s.size() == 2 && all_digits(s); }

// Call only after two_digits has accepted s: the two characters are read with no size or digit
// check.
unsigned two_digit_value(std::string_view s) {
  return static_cast<unsigned>((s[0] - '0') * 10 + (s[1] - '0'));
}

// Yields one piece more than there are separators, so empty input gives one empty piece and
// "-0044-03-15" cut at '-' gives "", "0044", "03", "15". Callers rely on this count to tell
// formats apart. The pieces are views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const auto p = s.find(sep, start);
    if (p == std::string_view::npos) {
      pieces.push_back(s.substr(start));
      return pieces;
    }
    pieces.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

// An optional sign and at least one digit, within the signed 32-bit range.
std::optional<std::int32_t> parse_i32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !all_digits(s)) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    // Stopping here keeps v far from 64-bit overflow however many digits follow. The bound is one
    // above the largest positive value because the sign is not applied yet: "-2147483648" must get
    // through, while "2147483648" is refused by the range test below.
    if (v > 2147483648LL) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < -2147483648LL || v > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// After one leading "-": digits only, at least four, no leading zero beyond four digits.
bool valid_year_form(std::string_view s) {
  // Only a minus is dropped, so "+2024", which parse_i32 accepts, fails the digit test here.
  // "0044" passes, while "044" is too short and "02024" has a surplus zero.
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.size() < 4 || !all_digits(s)) return false;
  return !(s.size() > 4 && s[0] == '0');
}

ValueError invalid(std::string_view type, std::string_view value, std::string message) {
  return ValueError::invalid(type, std::string(value), std::move(message));
}

bool seconds_are_zero(const base::Decimal& s) { return s.is_zero(); }

// February has 29 here because this table also serves month-day values that carry no year.
// days_in_month handles February itself and reads the table for the other months.
constexpr std::uint8_t kLongestMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

// Returns the text before the timezone and the offset in minutes. When the tail is not a
// well-formed timezone, the whole text comes back with no offset, and no error is raised here: the
// stray characters stay in the body for the caller's own checks. 'Z' gives offset 0, which stays
// distinct from having no timezone.
TimezoneSplit split_timezone(std::string_view text) {
  if (!text.empty() && text.back() == 'Z') return {text.substr(0, text.size() - 1), 0};
  // A plus is looked for first because a minus also separates date fields. Taking the last minus
  // means "2024-01-15-05:00" is cut before "05:00", while in "2024-01-15" the tail "15" fails the
  // shape test below and remains part of the date.
  auto p = text.rfind('+');
  int sign = 1;
  if (p == std::string_view::npos) {
    p = text.rfind('-');
    sign = -1;
  }
  if (p == std::string_view::npos || p == 0 || p + 1 >= text.size()) return {text, std::nullopt};
  const std::string_view rest = text.substr(p + 1);
  if (rest.size() != 5 || rest[2] != ':' || !two_digits(rest.substr(0, 2)) ||
      !two_digits(rest.substr(3, 2))) {
    return {text, std::nullopt};
  }
  const unsigned h = two_digit_value(rest.substr(0, 2)), m = two_digit_value(rest.substr(3, 2));
  // Offsets reach 14:00 at most, so "+14:00" is taken and "+14:01" is not.
  if (h > 14 || m > 59 || (h == 14 && m != 0)) return {text, std::nullopt};
  // "+05:30" becomes 330 and "-05:30" becomes -330. The sign covers hours and minutes together,
  // and the largest magnitude, 840, fits in 16 bits.
  return {text.substr(0, p), static_cast<std::int16_t>(sign * static_cast<int>(h * 60 + m))};
}

bool is_leap_year(std::int32_t y) { return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0); }

// The month must already be within 1 to 12, since it indexes the table unchecked.
std::uint8_t days_in_month(std::int32_t year, std::uint8_t month) {
  if (month == 2) return is_leap_year(year) ? 29 : 28;
  return kLongestMonth[month - 1];
}

base::Result<DatePart, ValueError> parse_date_part(std::string_view text, std::string_view type) {
  const auto pieces = split(text, '-');
  std::string year_text;
  std::string_view month_text, day_text;
  // A leading minus makes an empty first piece, so a negative year shows up as four pieces. The
  // sign is then put back in front of the second piece so that parse_i32 and valid_year_form see
  // the year as written.
  if (!text.empty() && text[0] == '-' && pieces.size() == 4) {
    year_text = "-" + std::string(pieces[1]);
    month_text = pieces[2];
    day_text = pieces[3];
  } else if (pieces.size() == 3) {
    year_text = std::string(pieces[0]);
    month_text = pieces[1];
    day_text = pieces[2];
  } else {
    return base::Err(invalid(type, text, "Invalid date format"));
  }
  const auto year = parse_i32(year_text);
  if (!year) return base::Err(invalid(type, text, "Invalid year"));
  if (!two_digits(month_text)) return base::Err(invalid(type, text, "Invalid month"));
  if (!two_digits(day_text)) return base::Err(invalid(type, text, "Invalid day"));
  if (!valid_year_form(year_text)) {
    return base::Err(invalid(
        type, text, "Invalid year: must be 4+ digits, no leading zeros except single '0YYY' form"));
  }
  const unsigned month = two_digit_value(month_text), day = two_digit_value(day_text);
  // This has to come before days_in_month, which would read outside its table for month 0 or 13.
  // Day 32 is caught here too, whereas "2023-02-29" passes and is refused by the next test.
  if (month < 1 || month > 12 || day < 1 || day > 31) {
    return base::Err(invalid(type, text, "Date out of range"));
  }
  if (day > days_in_month(*year, static_cast<std::uint8_t>(month))) {
    return base::Err(invalid(type, text, "Day does not exist in the given month"));
  }
  return DatePart{*year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

// Accepts one or more integer digits and, after a point, at least one fractional digit. It sets no
// width or upper limit on the integer part because durations use it as well; parse_time_part adds
// those limits for clock times.
std::optional<base::Decimal> parse_seconds(std::string_view text) {
  const auto point = text.find('.');
  std::string_view int_digits = text.substr(0, point);
  std::string_view frac_digits =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (int_digits.empty() || !all_digits(int_digits) || !all_digits(frac_digits)) {
    return std::nullopt;
  }
  if (point != std::string_view::npos && frac_digits.empty()) return std::nullopt;
  while (int_digits.size() > 1 && int_digits[0] == '0') int_digits.remove_prefix(1);
  // Tries the longest fraction first, at most 28 digits, and drops one digit per round until
  // parse_exact accepts the text. Excess digits are thus cut off and not rounded, so 59 followed
  // by forty nines cannot turn into 60. The exit at n == 0 also keeps the unsigned counter from
  // wrapping.
  for (std::size_t n = std::min<std::size_t>(28, frac_digits.size());; --n) {
    std::string probe(int_digits);
    if (n > 0) {
      probe += '.';
      probe += frac_digits.substr(0, n);
    }
    if (auto d = base::Decimal::parse_exact(probe)) return *d;
    if (n == 0) return std::nullopt;
  }
}

// Hour 24 is let through with any minute and second in range. The callers must check that it
// stands for 24:00:00 and replace it before storing the fields.
base::Result<TimePart, ValueError> parse_time_part(std::string_view text, std::string_view type) {
  const auto pieces = split(text, ':');
  if (pieces.size() != 3) return base::Err(invalid(type, text, "Invalid time format"));
  if (!two_digits(pieces[0])) {
    return base::Err(invalid(type, text, "Hour must be exactly two ASCII digits"));
  }
  if (!two_digits(pieces[1])) {
    return base::Err(invalid(type, text, "Minute must be exactly two ASCII digits"));
  }
  const std::string_view sec = pieces[2];
  const auto point = sec.find('.');
  // With no point, find returns npos and substr takes the whole piece, so "05" and "05.25" share
  // this check.
  if (!two_digits(sec.substr(0, point))) {
    return base::Err(invalid(type, text, "Seconds integer part must be exactly two ASCII digits"));
  }
  if (point != std::string_view::npos) {
    const std::string_view frac = sec.substr(point + 1);
    if (frac.empty() || !all_digits(frac)) {
      return base::Err(
          invalid(type, text, "Seconds fractional part must be one or more ASCII digits"));
    }
  }
  const unsigned hour = two_digit_value(pieces[0]), minute = two_digit_value(pieces[1]);
  const auto second = parse_seconds(sec);
  if (!second || hour > 24 || minute > 59 || *second >= base::Decimal::from_int(60)) {
    return base::Err(invalid(type, text, "Time out of range"));
  }
  return TimePart{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), *second};
}

// Rolls over the month and then the year: 2024-02-28 gives 2024-02-29, and 2023-12-31 gives
// 2024-01-01. It gives nothing when the year is already the largest 32-bit value, where adding one
// would overflow.
std::optional<DatePart> next_day(const DatePart& d) {
  if (d.day < days_in_month(d.year, d.month)) {
    return DatePart{d.year, d.month, static_cast<std::uint8_t>(d.day + 1)};
  }
  if (d.month < 12) return DatePart{d.year, static_cast<std::uint8_t>(d.month + 1), 1};
  if (d.year == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return DatePart{d.year + 1, 1, 1};
}

base::Result<DateTimeFields, ValueError> parse_datetime_lexical(std::string_view text) {
  // The timezone goes first because its colon and possible minus would otherwise add pieces when
  // the time and date are split.
  const auto tz = split_timezone(text);
  const auto pieces = split(tz.body, 'T');
  if (pieces.size() != 2) return base::Err(invalid("dateTime", text, "Missing 'T' separator"));
  auto date = parse_date_part(pieces[0], "dateTime");
  // Errors passed on from the part parsers quote only the date or time piece, while those raised
  // in this function quote the full text.
  if (!date) return base::Err(std::move(date).error());
  auto time = parse_time_part(pieces[1], "dateTime");
  if (!time) return base::Err(std::move(time).error());
  DatePart day = *date;
  // Midnight at the end of a day is stored as the start of the next: "2023-12-31T24:00:00" becomes
  // 2024-01-01 with hour 0.
  if (time->hour == 24) {
    if (time->minute != 0 || !seconds_are_zero(time->second)) {
      return base::Err(invalid("dateTime", text, "24:00:00 requires minute=0 and second=0"));
    }
    time->hour = 0;
    const auto next = next_day(day);
    // The day after the largest year is out of the year range, as a longer year text is.
    if (!next) return base::Err(invalid("dateTime", text, "Invalid year"));
    day = *next;
  }
  DateTimeFields f;
  f.timezone = tz.offset;
  f.year = day.year;
  f.month = day.month;
  f.day = day.day;
  f.hour = time->hour;
  f.minute = time->minute;
  f.second = time->second;
  return f;
}

base::Result<DateTimeFields, ValueError> parse_time_lexical(std::string_view text) {
  const auto tz = split_timezone(text);
  auto time = parse_time_part(tz.body, "time");
  if (!time) return base::Err(std::move(time).error());
  // With no date to advance, "24:00:00" simply becomes hour 0, giving the same fields as
  // "00:00:00".
  if (time->hour == 24) {
    if (time->minute != 0 || !seconds_are_zero(time->second)) {
      return base::Err(invalid("time", text, "24:00:00 requires minute=0 and second=0"));
    }
    time->hour = 0;
  }
  DateTimeFields f;
  f.timezone = tz.offset;
  f.hour = time->hour;
  f.minute = time->minute;
  f.second = time->second;
  return f;
}

base::Result<DateTimeFields, ValueError> parse_date_lexical(std::string_view text) {
  const auto tz = split_timezone(text);
  auto date = parse_date_part(tz.body, "date");
  if (!date) return base::Err(std::move(date).error());
  // Parts that this form does not carry, here the time of day, keep the defaults of
  // DateTimeFields. The partial-date parsers below do the same.
  DateTimeFields f;
  f.timezone = tz.offset;
  f.year = date->year;
  f.month = date->month;
  f.day = date->day;
  return f;
}

base::Result<DateTimeFields, ValueError> parse_gyear(std::string_view text) {
  const auto tz = split_timezone(text);
  // parse_i32 runs first, so a year that is not a number or does not fit 32 bits says "Invalid
  // year", while a readable one in the wrong shape, such as "024", gets the lexical form message.
  const auto year = parse_i32(tz.body);
  if (!year) return base::Err(invalid("gYear", text, "Invalid year"));
  if (!valid_year_form(tz.body))
    return base::Err(invalid("gYear", text, "Invalid year lexical form"));
  DateTimeFields f;
  f.timezone = tz.offset;
  f.year = *year;
  return f;
}

base::Result<DateTimeFields, ValueError> parse_gyear_month(std::string_view text) {
  const auto tz = split_timezone(text);
  const auto pieces = split(tz.body, '-');
  std::string year_text;
  std::string_view month_text;
  // As with full dates, a negative year adds an empty first piece: "-0044-03" has three pieces and
  // "2024-03" has two.
  if (!tz.body.empty() && tz.body[0] == '-' && pieces.size() == 3) {
    year_text = "-" + std::string(pieces[1]);
    month_text = pieces[2];
  } else if (pieces.size() == 2) {
    year_text = std::string(pieces[0]);
    month_text = pieces[1];
  } else {
    return base::Err(invalid("gYearMonth", text, "Invalid format"));
  }
  const auto year = parse_i32(year_text);
  if (!year) return base::Err(invalid("gYearMonth", text, "Invalid year"));
  if (!two_digits(month_text)) return base::Err(invalid("gYearMonth", text, "Invalid month"));
  if (!valid_year_form(year_text)) {
    return base::Err(invalid("gYearMonth", text, "Invalid year lexical form"));
  }
  const unsigned month = two_digit_value(month_text);
  if (month < 1 || month > 12) return base::Err(invalid("gYearMonth", text, "Month out of range"));
  DateTimeFields f;
  f.timezone = tz.offset;
  f.year = *year;
  f.month = static_cast<std::uint8_t>(month);
  return f;
}

base::Result<DateTimeFields, ValueError> parse_gmonth(std::string_view text) {
  const auto tz = split_timezone(text);
  const std::string_view r = tz.body;
  if (r.size() < 2 || r.substr(0, 2) != "--") {
    return base::Err(invalid("gMonth", text, "Must start with '--'"));
  }
  // Exactly two characters may follow the dashes, and testing the size first keeps the substr
  // within the text.
  if (r.size() != 4 || !two_digits(r.substr(2)))
    return base::Err(invalid("gMonth", text, "Invalid month"));
  const unsigned month = two_digit_value(r.substr(2));
  if (month < 1 || month > 12) return base::Err(invalid("gMonth", text, "Month out of range"));
  DateTimeFields f;
  f.timezone = tz.offset;
  f.month = static_cast<std::uint8_t>(month);
  return f;
}

base::Result<DateTimeFields, ValueError> parse_gday(std::string_view text) {
  const auto tz = split_timezone(text);
  const std::string_view r = tz.body;
  if (r.size() < 3 || r.substr(0, 3) != "---") {
    return base::Err(invalid("gDay", text, "Must start with '---'"));
  }
  if (r.size() != 5 || !two_digits(r.substr(3)))
    return base::Err(invalid("gDay", text, "Invalid day"));
  const unsigned day = two_digit_value(r.substr(3));
  // There is no month to compare with, so 31 is accepted in each case.
  if (day < 1 || day > 31) return base::Err(invalid("gDay", text, "Day out of range"));
  DateTimeFields f;
  f.timezone = tz.offset;
  f.day = static_cast<std::uint8_t>(day);
  return f;
}

base::Result<DateTimeFields, ValueError> parse_gmonth_day(std::string_view text) {
  const auto tz = split_timezone(text);
  const std::string_view r = tz.body;
  if (r.size() < 2 || r.substr(0, 2) != "--") {
    return base::Err(invalid("gMonthDay", text, "Must start with '--'"));
  }
  // The prefix is removed before splitting, as its dashes would otherwise produce two empty
  // pieces.
  const auto pieces = split(r.substr(2), '-');
  if (pieces.size() != 2) return base::Err(invalid("gMonthDay", text, "Invalid format"));
  if (!two_digits(pieces[0])) return base::Err(invalid("gMonthDay", text, "Invalid month"));
  if (!two_digits(pieces[1])) return base::Err(invalid("gMonthDay", text, "Invalid day"));
  const unsigned month = two_digit_value(pieces[0]), day = two_digit_value(pieces[1]);
  if (month < 1 || month > 12) return base::Err(invalid("gMonthDay", text, "Month out of range"));
  // Without a year, "--02-29" has to be accepted because it exists in leap years; "--02-30" and
  // "--04-31" are refused.
  if (day < 1 || day > kLongestMonth[month - 1]) {
    return base::Err(invalid("gMonthDay", text, "Day does not exist in the given month"));
  }
  DateTimeFields f;
  f.timezone = tz.offset;
  f.month = static_cast<std::uint8_t>(month);
  f.day = static_cast<std::uint8_t>(day);
  return f;
}

// Scans an optional minus, 'P', then number and designator pairs with at most one 'T' among them.
// "P1Y2MT3M" gives years 1, months 2 and minutes 3, because 'T' changes what 'M' stands for. The
// sign is kept apart in d.negative, so the components themselves are unsigned.
base::Result<DurationFields, ValueError> parse_duration_lexical(std::string_view text) {
  const auto fail = [&](std::string message) {
    return base::Err(invalid("duration", text, std::move(message)));
  };
  DurationFields d;
  std::size_t pos = 0;
  if (!text.empty() && text[0] == '-') {
    d.negative = true;
    pos = 1;
  }
  if (pos >= text.size() || text[pos] != 'P') return fail("Must start with 'P'");
  ++pos;
  // seen is indexed by the order number of a designator, 1 to 6 for Y, M, D, H, M, S. Slot 0 is
  // unused because 0 marks an unknown designator.
  bool in_time = false, seen[7] = {};
  bool any = false, any_time = false, out_of_order = false;
  int last_order = 0;
  while (pos < text.size()) {
    if (text[pos] == 'T') {
      if (in_time) return fail("Duplicate 'T' separator");
      in_time = true;
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    if (pos == start) {
      std::size_t at = pos;
      std::string ch;
      // Decoding puts a whole multi-byte character in the message. Bytes that do not decode are
      // shown as the single raw byte, and the reported position is a byte offset from 0.
      if (auto c = base::decode_utf8(text, at)) {
        base::append_utf8(ch, *c);
      } else {
        ch = std::string(1, text[pos]);
      }
      return fail("Unexpected character '" + ch + "' at position " + std::to_string(pos));
    }
    if (pos >= text.size()) return fail("Missing designator after number");
    bool fraction = false;
    if (text[pos] == '.') {
      ++pos;
      const std::size_t fstart = pos;
      while (pos < text.size() && is_digit(text[pos])) ++pos;
      if (pos == fstart) return fail("Fractional part must have at least one digit");
      fraction = true;
      if (pos >= text.size()) return fail("Missing designator after number");
    }
    const std::string_view number = text.substr(start, pos - start);
    // next is a separate cursor for the designator's end, and pos stays on its first byte until
    // the component has been stored.
    std::size_t next = pos;
    const auto designator = base::decode_utf8(text, next);
    std::string shown;
    if (designator) {
      base::append_utf8(shown, *designator);
    } else {
      shown = std::string(1, text[pos]);
      next = pos + 1;
    }
    int order = 0;
    // The same letter is looked up in a different set on each side of 'T': 'M' is 2 before it and
    // 5 after it. A date letter after 'T', as in "PT1Y", or a time letter before it, as in "P1H",
    // stays 0 and is refused.
    if (!in_time && designator)
      order = *designator == 'Y' ? 1 : *designator == 'M' ? 2 : *designator == 'D' ? 3 : 0;
    if (in_time && designator)
      order = *designator == 'H' ? 4 : *designator == 'M' ? 5 : *designator == 'S' ? 6 : 0;
    if (order == 0) {
      return fail("Unexpected designator '" + shown + "' (in_time=" + (in_time ? "true" : "false") +
                  ")");
    }
    if (seen[order]) return fail("Duplicate '" + shown + "' designator");
    seen[order] = true;
    // Only seconds may have a fraction. This test also guarantees that number holds nothing but
    // digits when the integer loop below reads it.
    if (fraction && order != 6) return fail("'" + shown + "' must be an integer");
    if (order == 6) {
      const auto s = parse_seconds(number);
      if (!s) return fail("Invalid seconds value '" + excerpt(number) + "'");
      d.seconds = *s;
    } else {
      std::uint64_t v = 0;
      bool overflow = false;
      for (char c : number) {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so v cannot wrap 64 bits on a long number. 4294967295 is the
        // largest value accepted, and leading zeros do no harm.
        if (v > 0xFFFFFFFFull) {
          overflow = true;
          break;
        }
      }
      if (overflow) return fail("Invalid " + shown + " value '" + excerpt(number) + "'");
      const auto n = static_cast<std::uint32_t>(v);
      switch (order) {
        case 1:
          d.years = n;
          break;
        case 2:
          d.months = n;
          break;
        case 3:
          d.days = n;
          break;
        case 4:
          d.hours = n;
          break;
        default:
          d.minutes = n;
          break;
      }
    }
    any = true;
    if (order >= 4) any_time = true;
    // A wrong order such as "P1M1Y" is only noted here and reported after the loop, so a malformed
    // component later in the text is reported in preference to it.
    if (order <= last_order) out_of_order = true;
    last_order = order;
    pos = next;
  }
  if (!any) return fail("Duration must contain at least one component");
  // Catches "P1DT". A bare "P" or "PT" has no component at all and fails the test before this one.
  if (in_time && !any_time) return fail("Time designator 'T' requires at least one time component");
  if (out_of_order) return fail("the fields of a duration are in the order Y, M, D, T, H, M, S");
  return d;
}

base::Result<DurationFields, ValueError> parse_year_month_duration(std::string_view text) {
  auto d = parse_duration_lexical(text);
  if (!d) {
    ValueError e = std::move(d).error();
    // The shared scanner labels its errors "duration", so the type name is replaced with the one
    // the caller asked for.
    e.type_name = "yearMonthDuration";
    return base::Err(std::move(e));
  }
  // Searches the text and not the parsed fields, because a zero component looks the same as an
  // absent one there: "P1Y0D" must be refused although its days are 0. The scanner has already
  // accepted the text, so these letters can only be designators.
  if (text.find_first_of("DT") != std::string_view::npos) {
    return base::Err(invalid("yearMonthDuration", text,
                             "yearMonthDuration cannot contain day or time components"));
  }
  return *d;
}

base::Result<DurationFields, ValueError> parse_day_time_duration(std::string_view text) {
  auto d = parse_duration_lexical(text);
  if (!d) {
    ValueError e = std::move(d).error();
    e.type_name = "dayTimeDuration";
    return base::Err(std::move(e));
  }
  // Only the part before 'T' is searched, since 'M' after it means minutes: "PT5M" is accepted and
  // "P5M" is refused. With no 'T', the whole text is searched.
  const std::string_view date_part = text.substr(0, text.find('T'));
  if (date_part.find_first_of("YM") != std::string_view::npos) {
    return base::Err(invalid("dayTimeDuration", text,
                             "dayTimeDuration cannot contain year or month components"));
  }
  return *d;
}

}  // namespace corvel
