/*
 * Ranks date/time values and durations by turning each into a count of whole units plus a fraction
 * and comparing the two pairs. compare_values takes the fractions from the typed values or, when
 * decimal_capacity_exceeded holds for either text, cuts the digits out of the lexical text and
 * compares them as strings. A missing timezone or a varying month length can leave no single
 * answer, which comes back as Indeterminate. check_datetime_enumeration builds on the same order
 * and accepts a literal only on Equal.
 */
#include "corvel/types/value_order.hpp"

#include "corvel/types/exact_decimal.hpp"
#include "corvel/types/facets.hpp"
#include "corvel/types/temporal.hpp"

namespace corvel {
namespace {

using wide::i128;
using K = TypedValueKind;

constexpr std::int16_t kPlus14 = 840;

// Days from 1970-01-01, negative before it. Years start in March here, so the leap day falls last
// and needs no special case, and floor_div keeps yoe in 0..399 for negative years too. 1970-01-01
// gives y 1969, era 4, yoe 369, mp 10 and doy 306, and 584388 + 134685 + 92 - 3 + 306 - 719468 is
// 0.
i128 day_count(i128 year, unsigned month, unsigned day) {
  const i128 y = month <= 2 ? year - 1 : year;
  const i128 era = wide::floor_div(y, 400);
  const i128 yoe = y - era * 400;
  const i128 mp = (month + 9) % 12;
  const i128 doy = (153 * mp + 2) / 5 + day - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

template <class Fraction>
struct Position {
  // Seconds for some kinds and minutes for others, so only positions built for the same kind, or
  // both for durations, may be compared.
  i128 whole = 0;
  Fraction fraction{};
};

int compare_fraction(const base::Decimal& a, const base::Decimal& b) {
  return a < b ? -1 : a == b ? 0 : 1;
}
// Digits after the point compare like text: "25" is below "3", and "5" is below "51" as its
// prefix. Both sides must have lost their trailing zeros, or "5" and "50" would differ.
int compare_fraction(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int c = a.compare(0, n, b, 0, n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <class F>
ValueOrder order_of(const Position<F>& a, const Position<F>& b) {
  if (a.whole != b.whole) return a.whole < b.whole ? ValueOrder::Less : ValueOrder::Greater;
  const int c = compare_fraction(a.fraction, b.fraction);
  return c < 0 ? ValueOrder::Less : c > 0 ? ValueOrder::Greater : ValueOrder::Equal;
}

i128 whole_seconds(const base::Decimal& s) {
  return static_cast<i128>(s.truncate(0).coefficient());
}

// The position of a date/time value read at the given offset (minutes east of UTC).
Position<base::Decimal> position(K kind, const DateTimeFields& f, std::int16_t tz) {
  Position<base::Decimal> p;
  switch (kind) {
    case K::DateTime:
      // Subtracting the offset gives UTC: 12:00 at +02:00 is 43200 - 7200 = 36000 seconds, which
      // is 10:00.
      p.whole = day_count(f.year, f.month, f.day) * 86400 + i128{f.hour} * 3600 +
                i128{f.minute} * 60 + whole_seconds(f.second) - i128{tz} * 60;
      p.fraction = f.second.fractional_part().normalized();
      break;
    case K::Date:
      p.whole = day_count(f.year, f.month, f.day) * 86400 - i128{tz} * 60;
      break;
    case K::Time:
      // The result is not wrapped into one day: 01:00 at +02:00 gives -3600 and sorts before 00:00
      // at UTC.
      p.whole = f.hour * 3600 + f.minute * 60 + whole_seconds(f.second) - i128{tz} * 60;
      p.fraction = f.second.fractional_part().normalized();
      break;
    case K::GYearMonth:
      p.whole = day_count(f.year, f.month, 1) * 1440 - tz;
      break;
    case K::GYear:
      p.whole = day_count(f.year, 1, 1) * 1440 - tz;
      break;
    case K::GMonthDay:
      p.whole = day_count(2000, f.month, f.day) * 1440 - tz;
      break;
    case K::GMonth:
      p.whole = day_count(1972, f.month, 1) * 1440 - tz;
      break;
    case K::GDay:
      p.whole = i128{f.day} * 1440 - tz;
      break;
    default:
      break;
  }
  return p;
}

// The timezone rule: a value without timezone is read at +14:00 and at -14:00 against one
// with a timezone; the result holds only when both readings agree and are not Equal.
template <class PositionAt>
ValueOrder with_timezone_rule(const std::optional<std::int16_t>& ta,
                              const std::optional<std::int16_t>& tb, PositionAt&& at) {
  if (ta.has_value() == tb.has_value()) {
    return order_of(at(0, ta.value_or(0)), at(1, tb.value_or(0)));
  }
  const auto reading = [&](std::int16_t shift) {
    // The shift reaches only the side that has no timezone; the other keeps its own.
    return order_of(at(0, ta.value_or(shift)), at(1, tb.value_or(shift)));
  };
  // 12:00 without timezone against 12:00 at UTC is Less at +14:00 and Greater at -14:00, hence
  // Indeterminate.
  const ValueOrder high = reading(kPlus14), low = reading(-kPlus14);
  if (high == low && high != ValueOrder::Equal) return high;
  return ValueOrder::Indeterminate;
}

ValueOrder order_date_times(const TypedValue& a, const TypedValue& b) {
  const auto& fa = a.as_date_time();
  const auto& fb = b.as_date_time();
  return with_timezone_rule(fa.timezone, fb.timezone, [&](int which, std::int16_t tz) {
    return which == 0 ? position(a.kind, fa, tz) : position(b.kind, fb, tz);
  });
}

template <class F>
ValueOrder order_duration_positions(i128 pm, i128 pw, const F& pf, i128 qm, i128 qw, const F& qf) {
  // A month has no fixed length, so both durations are added to four start months and must compare
  // alike from each. One month against 30 days is Equal from September 1696 but Less from February
  // 1697, so the answer is Indeterminate.
  static constexpr int kRefs[4][2] = {{1696, 9}, {1697, 2}, {1903, 3}, {1903, 7}};
  std::optional<ValueOrder> first;
  for (const auto& ref : kRefs) {
    const auto at = [&](i128 months, i128 whole, const F& fraction) {
      // Months counted from January of year 0; the floor forms keep the month in 1..12 when the
      // total is negative, as -1 gives month 12 of year -1.
      const i128 total = i128{ref[0]} * 12 + (ref[1] - 1) + months;
      const i128 y = wide::floor_div(total, 12);
      const auto m = static_cast<unsigned>(wide::floor_mod(total, 12) + 1);
      return Position<F>{day_count(y, m, 1) * 86400 + whole, fraction};
    };
    const ValueOrder o = order_of(at(pm, pw, pf), at(qm, qw, qf));
    if (!first) {
      first = o;
    } else if (*first != o) {
      return ValueOrder::Indeterminate;
    }
  }
  return *first;
}

TypedValue year_adjusted(const TypedValue& v) {
  if ((v.kind == K::DateTime || v.kind == K::Date || v.kind == K::GYearMonth ||
       v.kind == K::GYear) &&
      v.as_date_time().year < 0) {
    // Without a year zero, year -1 directly precedes year 1; moving it to 0 closes the gap for
    // day_count.
    TypedValue copy = v;
    auto f = copy.as_date_time();
    f.year += 1;
    copy.payload = f;
    return copy;
  }
  return v;
}

std::string fraction_text(std::string_view text) {
  // The digits run up to the first other character, so "12:00:01.500Z" gives "5"; a text without a
  // point gives an empty fraction.
  const auto p = text.find('.');
  if (p == std::string_view::npos) return {};
  std::size_t e = p + 1;
  while (e < text.size() && text[e] >= '0' && text[e] <= '9') ++e;
  return trim_fraction_digits(text.substr(p + 1, e - p - 1));
}

struct ExactDuration {
  i128 months = 0;
  i128 whole = 0;
  std::string fraction;
};

std::optional<ExactDuration> exact_duration_form(const TypedValue& v, std::string fraction) {
  if (!is_duration_kind(v.kind)) return std::nullopt;
  const auto& d = v.as_duration();
  ExactDuration e;
  e.months = i128{d.years} * 12 + d.months;
  e.whole =
      i128{d.days} * 86400 + i128{d.hours} * 3600 + i128{d.minutes} * 60 + whole_seconds(d.seconds);
  e.fraction = std::move(fraction);
  if (d.negative) {
    e.months = -e.months;
    e.whole = -e.whole;
    // The fraction stays non-negative, so a negative duration borrows one second: -1.25 becomes
    // whole -2 and "25" turns into "74", then "75". The last digit is not 0 after trimming, so its
    // complement is at most 8 and adding one cannot carry.
    if (!e.fraction.empty()) {
      e.whole -= 1;
      for (auto& c : e.fraction) c = static_cast<char>('0' + 9 - (c - '0'));
      e.fraction.back() = static_cast<char>(e.fraction.back() + 1);
      e.fraction = trim_fraction_digits(e.fraction);
    }
  }
  return e;
}

}  // namespace

std::string trim_fraction_digits(std::string_view digits) {
  while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
  return std::string(digits);
}

std::optional<DurationNormalForm> duration_normal_form(const TypedValue& v) {
  if (!is_duration_kind(v.kind)) return std::nullopt;
  const auto& d = v.as_duration();
  DurationNormalForm n;
  n.months = i128{d.years} * 12 + d.months;
  n.whole =
      i128{d.days} * 86400 + i128{d.hours} * 3600 + i128{d.minutes} * 60 + whole_seconds(d.seconds);
  n.fraction = d.seconds.fractional_part().normalized();
  if (d.negative) {
    n.months = -n.months;
    n.whole = -n.whole;
    // The same borrow as in exact_duration_form, on decimals: -1.25 seconds becomes -2 and 0.75.
    if (!n.fraction.is_zero()) {
      n.whole -= 1;
      n.fraction = *base::Decimal::from_int(1).checked_sub(n.fraction);
    }
  }
  return n;
}

ValueOrder order_durations(const DurationNormalForm& p, const DurationNormalForm& q) {
  return order_duration_positions(p.months, p.whole, p.fraction, q.months, q.whole, q.fraction);
}

// Date/time values need equal kinds, while different duration kinds may be mixed. Every other
// pairing is Indeterminate.
ValueOrder order_same_kind(const TypedValue& a, const TypedValue& b) {
  if (is_date_time_kind(a.kind) && a.kind == b.kind) return order_date_times(a, b);
  const auto p = duration_normal_form(a), q = duration_normal_form(b);
  if (!p || !q) return ValueOrder::Indeterminate;
  return order_durations(*p, *q);
}

ValueOrder compare_values(bool no_year_zero, const TypedValue& a0, std::string_view text_a,
                          const TypedValue& b0, std::string_view text_b) {
  const TypedValue a = no_year_zero ? year_adjusted(a0) : a0;
  const TypedValue b = no_year_zero ? year_adjusted(b0) : b0;
  if (!decimal_capacity_exceeded(text_a) && !decimal_capacity_exceeded(text_b)) {
    return order_same_kind(a, b);
  }
  std::string fa = fraction_text(text_a), fb = fraction_text(text_b);
  // Of the date/time kinds, position gives only these two a fraction; the others fall through to
  // order_same_kind at the end.
  if (a.kind == b.kind && (a.kind == K::DateTime || a.kind == K::Time)) {
    const auto& da = a.as_date_time();
    const auto& db = b.as_date_time();
    return with_timezone_rule(da.timezone, db.timezone, [&](int which, std::int16_t tz) {
      const auto& f = which == 0 ? da : db;
      auto p = position(a.kind, f, tz);
      return Position<std::string>{p.whole, which == 0 ? fa : fb};
    });
  }
  const auto ea = exact_duration_form(a, fa), eb = exact_duration_form(b, fb);
  if (ea && eb) {
    return order_duration_positions(ea->months, ea->whole, ea->fraction, eb->months, eb->whole,
                                    eb->fraction);
  }
  return order_same_kind(a, b);
}

ValueOrder order_datetime_with_text(const TypedValue& a, std::string_view text_a,
                                    const TypedValue& b, std::string_view text_b) {
  if (decimal_capacity_exceeded(text_a) || decimal_capacity_exceeded(text_b)) {
    return compare_values(false, a, text_a, b, text_b);
  }
  return order_same_kind(a, b);
}

base::Status<FacetViolation> check_datetime_enumeration(const FacetSet& facets,
                                                        const TypedValue& value,
                                                        std::string_view value_text,
                                                        std::string_view message_text) {
  if (!facets.enumeration) return {};
  for (const auto& literal : facets.enumeration->values) {
    const auto collapsed = normalize_whitespace(literal.text, WhiteSpace::Collapse);
    auto parsed = parse_datetime_lexical(collapsed.view());
    // A literal that does not parse can match nothing and is passed over.
    if (!parsed) continue;
    const TypedValue other = TypedValue::date_time(K::DateTime, *parsed, BuiltInType::DateTime);
    // Equality is by point in time, so 12:00Z matches 14:00+02:00. If only one side has a
    // timezone, the order is never Equal and the literal does not match.
    if (order_datetime_with_text(value, value_text, other, literal.text) == ValueOrder::Equal) {
      return {};
    }
  }
  return base::Err(FacetViolation::enumeration(std::string(message_text)));
}

}  // namespace corvel
