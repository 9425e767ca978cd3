/*
 * Builds typed values and turns them back into canonical text. The factories set kind, builtin and
 * payload together, so a reader can pick the payload accessor from kind. canonical_string strips
 * unions, joins list items with single spaces, and hands an atomic value to append_atomic_value,
 * which dispatches on kind to the writers for dates, durations, numbers and binary data. Those
 * writers append to the caller's string without clearing it. BigInt comparison and conversion rest
 * on the digit form that from_digits sets up.
 */
#include "corvel/types/typed_value.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "corvel/types/wide_int.hpp"

namespace corvel {

// Brings the number into the form the other BigInt methods rely on: no leading zeros, and for zero
// an empty digit string without a sign. "007" is stored as "7", and "0" with negative set becomes
// plain zero. Characters other than digits are not checked for.
BigInt BigInt::from_digits(std::string_view digits, bool negative) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  BigInt n;
  n.digits_ = std::string(digits);
  n.negative_ = negative && !n.digits_.empty();
  return n;
}

BigInt BigInt::from_uint(std::uint64_t value) { return from_digits(std::to_string(value), false); }

BigInt BigInt::from_int(std::int64_t value) {
  if (value >= 0) return from_uint(static_cast<std::uint64_t>(value));
  // Negating in unsigned arithmetic also covers INT64_MIN, where a signed -value would overflow: 0
  // - 2^63 modulo 2^64 is 2^63, so the digits become 9223372036854775808.
  return from_digits(std::to_string(0 - static_cast<std::uint64_t>(value)), true);
}

std::string BigInt::str() const {
  if (digits_.empty()) return "0";
  return negative_ ? "-" + digits_ : digits_;
}

std::optional<std::int64_t> BigInt::to_int64() const {
  // INT64_MAX has 19 digits, so a longer number cannot fit. The cut also keeps the sum below
  // 10^19, well inside 128 bits.
  if (digits_.size() > 19) return std::nullopt;
  wide::u128 m = 0;
  for (char c : digits_) m = m * 10 + static_cast<unsigned>(c - '0');
  if (negative_) {
    // The negative side reaches one further: 2^63 is accepted and becomes INT64_MIN. The negation
    // runs in 128 bits because +2^63 has no int64_t form.
    if (m > wide::u128{1} << 63) return std::nullopt;
    return static_cast<std::int64_t>(-static_cast<wide::i128>(m));
  }
  if (m > static_cast<wide::u128>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(m);
}

// Orders by sign, then by magnitude. Without leading zeros the longer digit string is the larger
// magnitude, and strings of equal length compare as text in numeric order: 10 beats 9 by length,
// 19 beats 18 by its last digit.
std::strong_ordering operator<=>(const BigInt& a, const BigInt& b) {
  if (a.sign() != b.sign()) return a.sign() <=> b.sign();
  std::strong_ordering magnitude = a.digits_.size() <=> b.digits_.size();
  if (magnitude == 0) {
    const int c = a.digits_.compare(b.digits_);
    magnitude = c < 0   ? std::strong_ordering::less
                : c > 0 ? std::strong_ordering::greater
                        : std::strong_ordering::equal;
  }
  // Between negative numbers the larger magnitude is the smaller value, so the result is mirrored:
  // -10 against -9 gives less.
  if (a.sign() < 0) return 0 <=> magnitude;
  return magnitude;
}

TypedValue TypedValue::text(TypedValueKind kind, std::string text, BuiltInType builtin) {
  TypedValue v;
  v.kind = kind;
  v.builtin = builtin;
  v.payload = std::move(text);
  return v;
}
TypedValue TypedValue::bytes(TypedValueKind kind, std::string octets, BuiltInType builtin) {
  return text(kind, std::move(octets), builtin);
}
TypedValue TypedValue::boolean(bool value) {
  TypedValue v;
  v.kind = TypedValueKind::Boolean;
  v.builtin = BuiltInType::Boolean;
  v.payload = value;
  return v;
}
TypedValue TypedValue::decimal(base::Decimal value, BuiltInType builtin) {
  TypedValue v;
  v.kind = TypedValueKind::Decimal;
  v.builtin = builtin;
  v.payload = value;
  return v;
}
TypedValue TypedValue::integer(BigInt value, BuiltInType builtin) {
  TypedValue v;
  v.kind = TypedValueKind::Integer;
  v.builtin = builtin;
  v.payload = std::move(value);
  return v;
}
TypedValue TypedValue::float_value(float value) {
  TypedValue v;
  v.kind = TypedValueKind::Float;
  v.builtin = BuiltInType::Float;
  v.payload = value;
  return v;
}
TypedValue TypedValue::double_value(double value) {
  TypedValue v;
  v.kind = TypedValueKind::Double;
  v.builtin = BuiltInType::Double;
  v.payload = value;
  return v;
}
TypedValue TypedValue::date_time(TypedValueKind kind, DateTimeFields fields, BuiltInType builtin) {
  TypedValue v;
  v.kind = kind;
  v.builtin = builtin;
  v.payload = std::move(fields);
  return v;
}
// For the two general duration kinds the sign in the fields picks the kind, whichever of the two
// the caller passed; other kinds stay as given. Code that compares kinds therefore sees durations
// of opposite sign as different.
TypedValue TypedValue::duration(TypedValueKind kind, DurationFields fields, BuiltInType builtin) {
  TypedValue v;
  v.kind = kind;
  if (kind == TypedValueKind::Duration || kind == TypedValueKind::NegativeDuration) {
    v.kind = fields.negative ? TypedValueKind::NegativeDuration : TypedValueKind::Duration;
  }
  v.builtin = builtin;
  v.payload = std::move(fields);
  return v;
}
TypedValue TypedValue::qname(TypedValueKind kind, std::shared_ptr<const QNameValue> record,
                             BuiltInType builtin) {
  TypedValue v;
  v.kind = kind;
  v.builtin = builtin;
  v.payload = std::move(record);
  return v;
}
TypedValue TypedValue::list(std::vector<TypedValue> items, BuiltInType item_type,
                            BuiltInType builtin) {
  TypedValue v;
  v.kind = TypedValueKind::List;
  v.builtin = builtin;
  v.payload = ListValue{std::move(items), item_type};
  return v;
}
// Takes over the member's builtin, so a union can be classified by its active member without
// unwrapping. It has to be read before member is moved from. Copies of the union share the one
// immutable member through the pointer.
TypedValue TypedValue::union_of(TypedValue member, std::optional<SimpleTypeKey> union_key) {
  TypedValue v;
  v.kind = TypedValueKind::Union;
  v.builtin = member.builtin;
  v.type_key = union_key;
  v.payload = std::make_shared<const TypedValue>(std::move(member));
  return v;
}

// Follows nested unions down to the first value that is not one. The result refers into this value
// and must not outlive it. Union items inside a list stay wrapped.
const TypedValue& TypedValue::unwrapped() const {
  const TypedValue* v = this;
  while (v->kind == TypedValueKind::Union) v = &v->member();
  return *v;
}

namespace {

void append_two(std::string& out, unsigned n) {
  out.push_back(static_cast<char>('0' + n / 10 % 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

void trim_zeros(std::string& digits) {
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
}

// The integer and fraction digits of a non-negative decimal, the fraction without trailing
// zeros.
void split_decimal(const base::Decimal& d, std::string& int_part, std::string& frac) {
  // abs drops the sign, so callers write it themselves. 12.50 becomes "12" and "5"; an empty
  // fraction tells callers to leave out the point.
  std::string text = d.abs().to_string();
  const auto point = text.find('.');
  if (point == std::string::npos) {
    int_part = text;
    frac.clear();
  } else {
    int_part = text.substr(0, point);
    frac = text.substr(point + 1);
    trim_zeros(frac);
  }
}

const char kHex[] = "0123456789ABCDEF";
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes four 6-bit digits. A remainder is filled with zero
// bits and '=': the single byte 0x4D gives digits 19 and 16, so "TQ==". The unsigned char casts
// stop bytes from 0x80 up from being sign-extended over their neighbours' bits.
void append_base64(std::string& out, const std::string& bytes) {
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64[n >> 18 & 63];
    out += kBase64[n >> 12 & 63];
    out += kBase64[n >> 6 & 63];
    out += kBase64[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kBase64[n >> 18 & 63];
    out += kBase64[n >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    const unsigned n =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kBase64[n >> 18 & 63];
    out += kBase64[n >> 12 & 63];
    out += kBase64[n >> 6 & 63];
    out += '=';
  }
}

// "1e+07" -> "1.0E7", "1.5e-07" -> "1.5E-7".
std::string scientific_canonical(std::string_view sci) {
  const auto e = sci.find('e');
  std::string mantissa(sci.substr(0, e));
  std::string_view exp = sci.substr(e + 1);
  bool negative_exp = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    negative_exp = exp[0] == '-';
    exp.remove_prefix(1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
  std::string out = mantissa;
  // A mantissa without a point gets ".0".
  if (mantissa.find('.') == std::string::npos) out += ".0";
  out += 'E';
  if (negative_exp) out += '-';
  out += exp;
  return out;
}

// Writes the shortest digits that read back as the same value, since to_chars gets no precision.
// Low is inclusive and high exclusive: with a high of 1e6, 999999 stays plain and 1000000 becomes
// "1.0E6". Zero has to leave early because it lies below low, and signbit is needed because -0
// compares equal to 0.
template <class F>
std::string format_ieee(F x, F low, F high) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "INF" : "-INF";
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  char buf[64];
  const F a = std::fabs(x);
  if (a >= low && a < high) {
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  return scientific_canonical(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// Days, hours, minutes and seconds carried upward; years and months stay apart.
struct DayTime {
  wide::u128 days = 0;
  wide::u128 hours = 0;
  wide::u128 minutes = 0;
  base::Decimal seconds;
};

// Carries from the smallest unit up, since each division needs the carry from below to be in
// place. 3725.5 seconds adds 62 minutes and leaves 5.5 seconds; those 62 minutes then become 1
// hour and 2 minutes. Days are not carried into months, and the sign is left to the caller.
DayTime normalize_day_time(const DurationFields& d) {
  DayTime t{d.days, d.hours, d.minutes, d.seconds};
  const wide::u128 whole = t.seconds.truncate(0).coefficient();
  t.minutes += whole / 60;
  const auto rest = base::Decimal::from_parts(static_cast<wide::u128>(whole % 60), 0, false);
  auto seconds = rest->checked_add(t.seconds.fractional_part());
  t.seconds = seconds ? *seconds : t.seconds;
  t.hours += t.minutes / 60;
  t.minutes %= 60;
  t.days += t.hours / 24;
  t.hours %= 24;
  return t;
}

// Writes 'T' only when a time unit follows: "1D", but "1DT2H". A zero value adds nothing, so
// callers handle it beforehand.
void write_day_time_part(std::string& out, const DayTime& t) {
  if (t.days != 0) out += wide::to_string(t.days) + "D";
  if (t.hours != 0 || t.minutes != 0 || !t.seconds.is_zero()) {
    out += 'T';
    if (t.hours != 0) out += wide::to_string(t.hours) + "H";
    if (t.minutes != 0) out += wide::to_string(t.minutes) + "M";
    if (!t.seconds.is_zero()) {
      write_duration_seconds(out, t.seconds);
      out += 'S';
    }
  }
}

}  // namespace

void write_year(std::string& out, std::int32_t year) {
  char buf[24];
  const long long y = year;
  if (y < 0) {
    std::snprintf(buf, sizeof buf, "-%04lld", -y);
  } else {
    std::snprintf(buf, sizeof buf, "%04lld", y);
  }
  out += buf;
}

// The offset is in minutes: 0 gives "Z" and -330 gives "-05:30". Splitting the magnitude keeps the
// remainder from going negative.
void write_timezone(std::string& out, std::int16_t offset) {
  if (offset == 0) {
    out += 'Z';
    return;
  }
  out += offset > 0 ? '+' : '-';
  const int a = offset < 0 ? -offset : offset;
  append_two(out, static_cast<unsigned>(a / 60));
  out += ':';
  append_two(out, static_cast<unsigned>(a % 60));
}

void write_seconds(std::string& out, const base::Decimal& second) {
  std::string int_part, frac;
  split_decimal(second, int_part, frac);
  if (frac.empty()) {
    if (int_part.size() == 1) out += '0';
    out += int_part;
    return;
  }
  if (int_part.size() == 1) out += '0';
  out += int_part;
  out += '.';
  out += frac;
}

namespace {

void write_date(std::string& out, const DateTimeFields& f) {
  write_year(out, f.year);
  out += '-';
  append_two(out, f.month);
  out += '-';
  append_two(out, f.day);
}

void write_time(std::string& out, const DateTimeFields& f) {
  append_two(out, f.hour);
  out += ':';
  append_two(out, f.minute);
  out += ':';
  write_seconds(out, f.second);
}

}  // namespace

void write_duration_seconds(std::string& out, const base::Decimal& seconds) {
  std::string int_part, frac;
  split_decimal(seconds, int_part, frac);
  out += int_part;
  if (!frac.empty()) {
    out += '.';
    out += frac;
  }
}

// Reduces months and day-time units separately before writing, so the same length in different
// units gives the same text: 14 months become "P1Y2M" and 90 minutes "PT1H30M". Zero is written
// "PT0S" and loses its sign.
void write_duration(std::string& out, const DurationFields& d) {
  const std::uint64_t total = std::uint64_t{d.years} * 12 + d.months;
  const std::uint64_t y = total / 12, m = total % 12;
  const DayTime t = normalize_day_time(d);
  const bool zero =
      y == 0 && m == 0 && t.days == 0 && t.hours == 0 && t.minutes == 0 && t.seconds.is_zero();
  if (d.negative && !zero) out += '-';
  out += 'P';
  if (zero) {
    out += "T0S";
    return;
  }
  if (y != 0) out += std::to_string(y) + "Y";
  if (m != 0) out += std::to_string(m) + "M";
  write_day_time_part(out, t);
}

// Works on the total of months and ignores the smaller units. 12 months give "P1Y"; zero gives
// "P0M" without a sign.
void write_year_month_duration(std::string& out, const DurationFields& d) {
  const std::uint64_t total = std::uint64_t{d.years} * 12 + d.months;
  if (d.negative && total != 0) out += '-';
  out += 'P';
  if (total > 11) out += std::to_string(total / 12) + "Y";
  if (total % 12 != 0) out += std::to_string(total % 12) + "M";
  if (total == 0) out += "0M";
}

// Ignores years and months. Zero is caught first, because write_day_time_part would leave a bare
// 'P'.
void write_day_time_duration(std::string& out, const DurationFields& d) {
  const DayTime t = normalize_day_time(d);
  const bool zero = t.days == 0 && t.hours == 0 && t.minutes == 0 && t.seconds.is_zero();
  if (d.negative && !zero) out += '-';
  out += 'P';
  if (zero) {
    out += "T0S";
    return;
  }
  write_day_time_part(out, t);
}

std::string format_float_canonical(float value) { return format_ieee<float>(value, 1e-6f, 1e6f); }
std::string format_double_canonical(double value) { return format_ieee<double>(value, 1e-6, 1e6); }

// Lists and unions add nothing here, so a caller has to take them apart first, as canonical_string
// does.
void append_atomic_value(const TypedValue& v, std::string& out) {
  using K = TypedValueKind;
  switch (v.kind) {
    case K::String:
    case K::AnyUri:
    case K::Untyped:
      out += v.as_text();
      return;
    case K::Boolean:
      out += v.as_bool() ? "true" : "false";
      return;
    case K::Decimal: {
      const auto& d = v.as_decimal();
      out += d.is_zero() ? std::string("0") : d.normalized().to_string();
      return;
    }
    case K::Integer:
      out += v.as_integer().str();
      return;
    case K::Float:
      out += format_float_canonical(v.as_float());
      return;
    case K::Double:
      out += format_double_canonical(v.as_double());
      return;
    case K::DateTime:
    case K::Date:
    case K::Time:
    case K::GYearMonth:
    case K::GYear:
    case K::GMonthDay:
    case K::GDay:
    case K::GMonth: {
      // The eight kinds share one field record: the inner switch picks the parts that belong to
      // the kind, with GMonth as the default, and a timezone, if present, is appended once for all
      // of them.
      const auto& f = v.as_date_time();
      switch (v.kind) {
        case K::DateTime:
          write_date(out, f);
          out += 'T';
          write_time(out, f);
          break;
        case K::Date:
          write_date(out, f);
          break;
        case K::Time:
          write_time(out, f);
          break;
        case K::GYearMonth:
          write_year(out, f.year);
          out += '-';
          append_two(out, f.month);
          break;
        case K::GYear:
          write_year(out, f.year);
          break;
        case K::GMonthDay:
          out += "--";
          append_two(out, f.month);
          out += '-';
          append_two(out, f.day);
          break;
        case K::GDay:
          out += "---";
          append_two(out, f.day);
          break;
        default:
          out += "--";
          append_two(out, f.month);
          break;
      }
      if (f.timezone) write_timezone(out, *f.timezone);
      return;
    }
    case K::Duration:
    case K::NegativeDuration:
      write_duration(out, v.as_duration());
      return;
    case K::YearMonthDuration:
      write_year_month_duration(out, v.as_duration());
      return;
    case K::DayTimeDuration:
      write_day_time_duration(out, v.as_duration());
      return;
    case K::HexBinary:
      for (unsigned char c : v.as_text()) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      return;
    case K::Base64Binary:
      append_base64(out, v.as_text());
      return;
    case K::QName:
    case K::Notation:
      out += v.as_qname().lexical;
      return;
    case K::List:
    case K::Union:
      return;
  }
}

// Calls itself for items, so union items are unwrapped too. An empty list gives an empty string,
// just as an empty text value does, so the result alone does not identify a value.
std::string canonical_string(const TypedValue& value) {
  const TypedValue& v = value.unwrapped();
  std::string out;
  if (v.kind == TypedValueKind::List) {
    bool first = true;
    for (const auto& item : v.as_list().items) {
      if (!first) out += ' ';
      first = false;
      out += canonical_string(item);
    }
    return out;
  }
  append_atomic_value(v, out);
  return out;
}

}  // namespace corvel
