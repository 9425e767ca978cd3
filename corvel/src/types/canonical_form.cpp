/*
 * Writes typed values in a canonical text form and uses that form to decide whether an actual
 * value equals a fixed one. The writing functions take the value together with its source text,
 * because the fraction digits of seconds and the prefixes of QNames are read from the text. Lists
 * are split on white space, and the piece at a position belongs to the item at that position.
 * Where two values are not compared directly, the fixed one is written out and parsed again as the
 * built-in type of the actual one. The last functions look for numbers beyond the capacity of the
 * decimal type.
 */
#include "corvel/types/canonical_form.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "corvel/schema/schema_lookup.hpp"
#include "corvel/types/exact_decimal.hpp"
#include "corvel/types/facets.hpp"
#include "corvel/types/simple_value.hpp"
#include "corvel/types/value_equality.hpp"
#include "corvel/types/wide_int.hpp"

namespace corvel {
namespace {

using K = TypedValueKind;
using wide::i128;

bool is_piece_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The pieces are views into t, so t must outlive them. Runs of white space produce no empty
// pieces.
std::vector<std::string_view> pieces(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && is_piece_space(t[i])) ++i;
    const std::size_t start = i;
    while (i < t.size() && !is_piece_space(t[i])) ++i;
    // After trailing white space both indexes stand at the end, and this test drops the empty
    // piece.
    if (i > start) out.push_back(t.substr(start, i - start));
  }
  return out;
}

std::string two(unsigned n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", n % 100);
  return buf;
}

// Years the XML Schema 1.0 way: the parsed year 0 is the year -1, so days are counted on the
// astronomical number (1 BCE = 0) and written back without a year 0.
i128 astronomical(std::int32_t year) { return year > 0 ? year : year == 0 ? 0 : i128{year} + 1; }
std::string write_xsd10_year(i128 astro) {
  // Astronomical 0 becomes -1 and is written "-0001", while 1 stays 1 and is written "0001".
  const long long y = static_cast<long long>(astro >= 1 ? astro : astro - 1);
  char buf[32];
  if (y < 0) {
    std::snprintf(buf, sizeof buf, "-%04lld", -y);
  } else {
    std::snprintf(buf, sizeof buf, "%04lld", y);
  }
  return buf;
}

// Counts days from 1970-01-01 in the Gregorian calendar, extended to all years. For that date y
// becomes 1969, era 4, yoe 369 and doy 306, and the sum 719468 less the constant gives 0.
i128 days_from_civil(i128 y, unsigned m, unsigned d) {
  // January and February count as part of the previous year, which puts the leap day at the end of
  // the shifted year.
  y -= m <= 2;
  // Floor division keeps yoe within 0 to 399 for negative years too; truncation would not.
  const i128 era = wide::floor_div(y, 400);
  const i128 yoe = y - era * 400;
  // The month term gives the days before the month in a year that starts in March: 0 for March, 31
  // for April.
  const i128 doy = (153 * ((m + 9) % 12) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

struct Civil {
  i128 year;
  unsigned month, day;
};
// The inverse of days_from_civil, built on the same shifted year and 400-year eras of 146097 days.
Civil civil_from_days(i128 z) {
  z += 719468;
  const i128 era = wide::floor_div(z, 146097);
  const i128 doe = z - era * 146097;
  // The corrections take out leap days before dividing by 365. For the last day of an era, 146096
  // - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
  const i128 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const i128 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const i128 mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // Moves January and February back into the calendar year they were taken from.
  return {yoe + era * 400 + (m <= 2), m, d};
}

// The shortest round-trip digits in the canonical "mantissa E exponent" form.
template <typename Float>
std::string scientific(Float x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  // Callers pass finite numbers only, so an exponent is always there to be found.
  const auto e = s.find('e');
  std::string mantissa(s.substr(0, e));
  std::string_view exp = s.substr(e + 1);
  bool negative = false;
  // to_chars writes a signed exponent of at least two digits, so the plus and the leading zeros
  // have to go: 150 comes as "1.5e+02" and leaves as "1.5E2".
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    negative = exp[0] == '-';
    exp.remove_prefix(1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
  // The mantissa needs a fraction digit: 1 comes as "1e+00" and leaves as "1.0E0".
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  return mantissa + "E" + (negative ? "-" : "") + std::string(exp);
}

// The offset is in minutes, and the sign is split off first so that the division works on a
// positive number: -330 gives "-05:30".
std::string offset_text(int offset) {
  if (offset == 0) return "Z";
  const int a = offset < 0 ? -offset : offset;
  return std::string(offset > 0 ? "+" : "-") + two(static_cast<unsigned>(a / 60)) + ":" +
         two(static_cast<unsigned>(a % 60));
}

std::string atomic_form(const TypedValue& v, std::string_view t) {
  switch (v.kind) {
    case K::Float:
      // Infinities and NaN leave the switch and are written by canonical_string at the end.
      if (std::isfinite(v.as_float())) return scientific(v.as_float());
      break;
    case K::Double:
      if (std::isfinite(v.as_double())) return scientific(v.as_double());
      break;
    case K::DateTime: {
      const auto& f = v.as_date_time();
      i128 day = days_from_civil(astronomical(f.year), f.month, f.day);
      i128 minute = i128{f.hour} * 60 + f.minute;
      // A value with a timezone is moved to UTC, and the day follows when the minutes cross
      // midnight. 2000-01-01T00:30:00+01:00 has minute 30 - 60 = -30, so the day drops by one, the
      // minute wraps to 1410, and the result is 1999-12-31T23:30:00Z.
      if (f.timezone) {
        minute -= *f.timezone;
        day += wide::floor_div(minute, 1440);
        minute = wide::floor_mod(minute, 1440);
      }
      const Civil c = civil_from_days(day);
      std::string out = write_xsd10_year(c.year) + "-" + two(c.month) + "-" + two(c.day) + "T" +
                        two(static_cast<unsigned>(minute / 60)) + ":" +
                        two(static_cast<unsigned>(minute % 60)) + ":" +
                        format_seconds(f.second, t, 2);
      if (f.timezone) out += 'Z';
      return out;
    }
    case K::Date: {
      const auto& f = v.as_date_time();
      i128 day = days_from_civil(astronomical(f.year), f.month, f.day);
      int offset = f.timezone.value_or(0);
      // Brings the offset into -11:59 to +12:00 by moving a whole day between offset and date,
      // which keeps the same starting instant. 2002-10-10+13:00 has offset 780, which becomes
      // -660, and is written 2002-10-09-11:00.
      if (f.timezone && offset > 720) {
        offset -= 1440;
        day -= 1;
      } else if (f.timezone && offset <= -720) {
        offset += 1440;
        day += 1;
      }
      const Civil c = civil_from_days(day);
      std::string out = write_xsd10_year(c.year) + "-" + two(c.month) + "-" + two(c.day);
      if (f.timezone) out += offset_text(offset);
      return out;
    }
    case K::Time: {
      const auto& f = v.as_date_time();
      i128 minute = i128{f.hour} * 60 + f.minute;
      // A time has no date to carry into, so crossing midnight simply wraps.
      if (f.timezone) minute = wide::floor_mod(minute - *f.timezone, 1440);
      std::string out = two(static_cast<unsigned>(minute / 60)) + ":" +
                        two(static_cast<unsigned>(minute % 60)) + ":" +
                        format_seconds(f.second, t, 2);
      if (f.timezone) out += 'Z';
      return out;
    }
    case K::Duration:
    case K::NegativeDuration:
    case K::YearMonthDuration:
    case K::DayTimeDuration: {
      const auto& d = v.as_duration();
      std::string date, time;
      if (d.years) date += std::to_string(d.years) + "Y";
      if (d.months) date += std::to_string(d.months) + "M";
      if (d.days) date += std::to_string(d.days) + "D";
      if (d.hours) time += std::to_string(d.hours) + "H";
      if (d.minutes) time += std::to_string(d.minutes) + "M";
      // The fraction digits come from the text, so a fraction found there is written even if the
      // stored seconds are zero.
      if (!d.seconds.is_zero() || lexical_seconds_fraction(t))
        time += format_seconds(d.seconds, t, 1) + "S";
      // This return comes before the sign is looked at, so a zero duration never gets a minus.
      if (date.empty() && time.empty()) return "PT0S";
      return std::string(d.negative ? "-P" : "P") + date + (time.empty() ? "" : "T" + time);
    }
    case K::Untyped:
      return v.as_text();
    default:
      break;
  }
  // The text is kept, prefix included, with only its white space collapsed.
  if (v.builtin == BuiltInType::QName || v.builtin == BuiltInType::Notation) {
    return normalize_whitespace(t, WhiteSpace::Collapse).str();
  }
  // The test is on the exact type, so decimal 5 is written "5.0" while integer 5 gets no fraction.
  if (v.builtin == BuiltInType::Decimal) {
    std::string c = canonical_string(v);
    if (c.find('.') == std::string::npos) c += ".0";
    return c;
  }
  return canonical_string(v);
}

bool qname_like(const TypedValue& v) {
  return v.builtin == BuiltInType::QName || v.builtin == BuiltInType::Notation ||
         contains_qname_value(v);
}

// String values are left out on purpose, so that they go through the text comparison instead. A
// type without an equality class never matches.
bool same_non_string_class(const TypedValue& a, const TypedValue& b) {
  const auto ca = equality_class(a.builtin), cb = equality_class(b.builtin);
  return ca && cb && *ca == *cb && *ca != Primitive::String;
}

std::string normalized_for(std::string text, const std::optional<TypeKey>& w,
                           const SchemaSet& set) {
  if (!w) return text;
  auto n = whitespace_normalize_for_type(text, *w, set);
  if (n.kind == WhitespaceNormalization::Kind::Changed) return n.text;
  return text;
}

}  // namespace

// Takes the digits after the last point and drops trailing zeros: "12:00:01.250Z" gives "25",
// while "01.000" gives nullopt as if there were no fraction.
std::optional<std::string> lexical_seconds_fraction(std::string_view t) {
  const auto p = t.rfind('.');
  if (p == std::string_view::npos) return std::nullopt;
  std::size_t e = p + 1;
  while (e < t.size() && t[e] >= '0' && t[e] <= '9') ++e;
  std::string digits(t.substr(p + 1, e - p - 1));
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.empty()) return std::nullopt;
  return digits;
}

// Only the whole seconds come from the decimal. With 1.25, text "01.250" and two minimum digits
// the result is "01.25".
std::string format_seconds(const base::Decimal& s, std::string_view t, std::size_t min_digits) {
  std::string whole = wide::to_string(s.truncate(0).coefficient());
  if (whole.size() < min_digits) whole.insert(0, min_digits - whole.size(), '0');
  if (auto fraction = lexical_seconds_fraction(t)) return whole + "." + *fraction;
  return whole;
}

std::string canonical_lexical_form(const TypedValue& value, std::string_view t) {
  const TypedValue& v = value.unwrapped();
  if (v.kind == K::List) {
    const auto p = pieces(t);
    std::string out;
    const auto& items = v.as_list().items;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ' ';
      // An item without a matching piece gets an empty text, so it loses its fraction digits but
      // does not read past the end.
      out += canonical_lexical_form(items[i], i < p.size() ? p[i] : std::string_view());
    }
    return out;
  }
  return atomic_form(v, t);
}

// Parses the candidate as the value's own built-in type and compares the two values, so different
// spellings of one value can match. An untyped value has to equal the candidate character for
// character.
bool value_matches_text(const TypedValue& value, std::string_view text, std::string_view candidate,
                        const NamespaceBindings* bindings, SchemaSet& set) {
  if (value.kind == K::Untyped) return value.as_text() == candidate;
  const auto& bt = builtin_types(set);
  const auto builtin = bt.by_code.find(code_of(value.builtin));
  if (!builtin) return false;
  // Declared outside the call because validation receives a pointer to it, or null when there are
  // no bindings.
  std::optional<BindingsResolver> resolver;
  if (bindings) resolver.emplace(*bindings, set.name_table);
  auto r = validate_simple_value(candidate, TypeKey::simple(*builtin), set,
                                 resolver ? &*resolver : nullptr);
  if (!r) return false;
  return values_equal_for_constraint(value, text, r->value, candidate);
}

// Two lists are compared item by item, an actual list against a single fixed value by splitting
// the fixed text, and the remaining cases as whole values or texts.
bool fixed_value_matches(const TypedValue& actual, std::string_view ta, const TypedValue& fixed,
                         std::string_view tf, std::optional<TypeKey> w, const NamespaceBindings* b,
                         SchemaSet& set) {
  const TypedValue& a = actual.unwrapped();
  const TypedValue& f = fixed.unwrapped();
  const auto pa = pieces(ta);
  const bool la = a.kind == K::List, lf = f.kind == K::List;
  if (la && lf) {
    const auto pf = pieces(tf);
    const auto& ai = a.as_list().items;
    const auto& fi = f.as_list().items;
    // These size checks also protect the indexing of the pieces in the loop.
    if (ai.size() != fi.size() || pa.size() != ai.size() || pf.size() != fi.size()) return false;
    for (std::size_t i = 0; i < ai.size(); ++i) {
      const TypedValue& x = ai[i].unwrapped();
      const TypedValue& y = fi[i].unwrapped();
      if ((qname_like(x) && qname_like(y)) || same_non_string_class(x, y)) {
        if (!values_equal_for_constraint(x, pa[i], y, pf[i])) return false;
      } else {
        const std::string c =
            normalize_whitespace(canonical_lexical_form(y, pf[i]), WhiteSpace::Collapse).str();
        if (!value_matches_text(x, pa[i], c, b, set)) return false;
      }
    }
    return true;
  }
  // A fixed value that is no list can still match a list: the string "1 2" splits into two pieces,
  // each checked against the item at its position.
  if (la) {
    const std::string c = canonical_lexical_form(f, tf);
    const auto pc = pieces(c);
    const auto& ai = a.as_list().items;
    if (ai.size() != pc.size() || ai.size() != pa.size()) return false;
    for (std::size_t i = 0; i < ai.size(); ++i) {
      if (!value_matches_text(ai[i], pa[i], pc[i], b, set)) return false;
    }
    return true;
  }
  // A fixed list against a single actual value skips this and is compared through its text.
  if (!lf && ((qname_like(a) && qname_like(f)) || same_non_string_class(a, f))) {
    return values_equal_for_constraint(a, ta, f, tf);
  }
  const std::string c = normalized_for(canonical_lexical_form(f, tf), w, set);
  return value_matches_text(a, ta, c, b, set);
}

// A decimal too large for the decimal type is stored by parse_decimal as a String value with the
// type Decimal, and that pair is what this looks for. The view points into the value.
std::optional<std::string_view> oversized_decimal_text(const TypedValue& value) {
  const TypedValue& v = value.unwrapped();
  if (v.kind == K::String && v.builtin == BuiltInType::Decimal)
    return std::string_view(v.as_text());
  return std::nullopt;
}

// Goes through lists depth first and reports the first hit.
std::optional<std::string_view> find_decimal_capacity_violation(const TypedValue& value) {
  const TypedValue& v = value.unwrapped();
  if (v.kind == K::List) {
    for (const auto& item : v.as_list().items) {
      if (auto t = find_decimal_capacity_violation(item)) return t;
    }
    return std::nullopt;
  }
  if (v.kind == K::Untyped) return std::nullopt;
  return oversized_decimal_text(v);
}

std::optional<std::string> find_seconds_capacity_violation(const TypedValue& value,
                                                           std::string_view t) {
  const TypedValue& v = value.unwrapped();
  if (v.kind == K::List) {
    const auto p = pieces(t);
    const auto& items = v.as_list().items;
    for (std::size_t i = 0; i < items.size() && i < p.size(); ++i) {
      if (auto r = find_seconds_capacity_violation(items[i], p[i])) return r;
    }
    return std::nullopt;
  }
  // Dates and year-month durations are absent because they carry no seconds.
  if (v.kind == K::DateTime || v.kind == K::Time || v.kind == K::Duration ||
      v.kind == K::NegativeDuration || v.kind == K::DayTimeDuration) {
    while (!t.empty() && is_piece_space(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_piece_space(t.back())) t.remove_suffix(1);
    if (decimal_capacity_exceeded(t)) return std::string(t);
  }
  return std::nullopt;
}

}  // namespace corvel
