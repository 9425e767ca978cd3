// `TypedValue`: a validated simple value in the value space of its datatype, tagged with the
// kind of payload it carries and the built-in type that produced it, and its canonical text.
//
//   TypedValue v = TypedValue::decimal(*base::Decimal::parse("5.250"), BuiltInType::Decimal);
//   canonical_string(v);   // "5.25"
//   v.kind;                // TypedValueKind::Decimal (4)
//
// Values are immutable once built; copies are deep except for the shared QName record and the
// shared union member. Safe to read from several threads.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/decimal.hpp"
#include "base/result.hpp"
#include "corvel/arenas/arena.hpp"
#include "corvel/namespace/qname.hpp"
#include "corvel/types/builtin_type.hpp"

namespace corvel {

// An integer of any size as sign and decimal digits. Values are only read, compared and
// written, never computed with, so the digits are kept as text: every operation is linear in
// the number of digits (a binary big-integer type converts to and from text in quadratic time,
// which a long value in a hostile document would turn into minutes of work).
class BigInt {
 public:
  BigInt() = default;  // zero
  // ASCII digits (leading zeros allowed, none at all is zero); zero is never negative.
  static BigInt from_digits(std::string_view digits, bool negative);
  static BigInt from_int(std::int64_t value);
  static BigInt from_uint(std::uint64_t value);

  // -1, 0 or 1.
  int sign() const { return digits_.empty() ? 0 : negative_ ? -1 : 1; }
  // The magnitude's digits without leading zeros; empty for zero.
  const std::string& magnitude() const { return digits_; }
  // "-" for a negative value, then the digits; "0" for zero.
  std::string str() const;
  std::optional<std::int64_t> to_int64() const;

  friend bool operator==(const BigInt&, const BigInt&) = default;
  friend std::strong_ordering operator<=>(const BigInt& a, const BigInt& b);

 private:
  std::string digits_;
  bool negative_ = false;
};

// The kind codes are fixed: a duration's code is its sign (0 positive, 1 negative), code 11 is
// never produced. Kinds 0-23 are the atomic kinds.
enum class TypedValueKind : std::uint8_t {
  Duration = 0,
  NegativeDuration = 1,
  String = 2,
  Boolean = 3,
  Decimal = 4,
  Integer = 5,
  Float = 6,
  Double = 7,
  DateTime = 8,
  Date = 9,
  Time = 10,
  GYearMonth = 12,
  GYear = 13,
  GMonthDay = 14,
  GDay = 15,
  GMonth = 16,
  YearMonthDuration = 17,
  DayTimeDuration = 18,
  HexBinary = 19,
  Base64Binary = 20,
  AnyUri = 21,
  QName = 22,
  Notation = 23,
  List = 24,
  Union = 25,
  Untyped = 26,
};

constexpr bool is_atomic_kind(TypedValueKind k) { return static_cast<std::uint8_t>(k) <= 23; }
constexpr bool is_duration_kind(TypedValueKind k) {
  return k == TypedValueKind::Duration || k == TypedValueKind::NegativeDuration ||
         k == TypedValueKind::YearMonthDuration || k == TypedValueKind::DayTimeDuration;
}
// dateTime, date, time and the five partial dates.
constexpr bool is_date_time_kind(TypedValueKind k) {
  const auto c = static_cast<std::uint8_t>(k);
  return (c >= 8 && c <= 10) || (c >= 12 && c <= 16);
}

// The fields of every date and time kind; a kind uses only its own fields (the others keep
// their defaults). Years are signed (year 0 exists); the second keeps its fraction digits.
struct DateTimeFields {
  std::optional<std::int16_t> timezone;  // minutes east of UTC, -840..840
  std::int32_t year = 0;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  base::Decimal second;  // 0 <= second < 60
};

// The fields of the three duration kinds, as written (P15M keeps 15 months).
struct DurationFields {
  bool negative = false;
  std::uint32_t years = 0;
  std::uint32_t months = 0;
  std::uint32_t days = 0;
  std::uint32_t hours = 0;
  std::uint32_t minutes = 0;
  base::Decimal seconds;  // not negative
};

struct TypedValue;

struct ListValue {
  std::vector<TypedValue> items;
  BuiltInType item_type = BuiltInType::NoBuiltIn;
};

struct TypedValue {
  using Payload =
      std::variant<std::monostate, std::string, bool, base::Decimal, BigInt, float, double,
                   DateTimeFields, DurationFields, std::shared_ptr<const QNameValue>, ListValue,
                   std::shared_ptr<const TypedValue>>;

  std::optional<SimpleTypeKey> type_key;
  TypedValueKind kind = TypedValueKind::Untyped;
  BuiltInType builtin = BuiltInType::UntypedAtomic;
  Payload payload;

  // Builders. `text` serves String, AnyUri and Untyped; `bytes` HexBinary and Base64Binary.
  static TypedValue text(TypedValueKind kind, std::string text, BuiltInType builtin);
  static TypedValue bytes(TypedValueKind kind, std::string octets, BuiltInType builtin);
  static TypedValue boolean(bool value);
  static TypedValue decimal(base::Decimal value, BuiltInType builtin = BuiltInType::Decimal);
  static TypedValue integer(BigInt value, BuiltInType builtin);
  static TypedValue float_value(float value);
  static TypedValue double_value(double value);
  static TypedValue date_time(TypedValueKind kind, DateTimeFields fields, BuiltInType builtin);
  // Duration kinds: for a general duration the kind follows the sign.
  static TypedValue duration(TypedValueKind kind, DurationFields fields, BuiltInType builtin);
  static TypedValue qname(TypedValueKind kind, std::shared_ptr<const QNameValue> record,
                          BuiltInType builtin);
  static TypedValue list(std::vector<TypedValue> items, BuiltInType item_type, BuiltInType builtin);
  static TypedValue union_of(TypedValue member, std::optional<SimpleTypeKey> union_key);

  // Payload access; the caller has checked the kind.
  const std::string& as_text() const { return std::get<std::string>(payload); }
  bool as_bool() const { return std::get<bool>(payload); }
  const base::Decimal& as_decimal() const { return std::get<base::Decimal>(payload); }
  const BigInt& as_integer() const { return std::get<BigInt>(payload); }
  float as_float() const { return std::get<float>(payload); }
  double as_double() const { return std::get<double>(payload); }
  const DateTimeFields& as_date_time() const { return std::get<DateTimeFields>(payload); }
  const DurationFields& as_duration() const { return std::get<DurationFields>(payload); }
  const QNameValue& as_qname() const {
    return *std::get<std::shared_ptr<const QNameValue>>(payload);
  }
  const ListValue& as_list() const { return std::get<ListValue>(payload); }
  const TypedValue& member() const { return *std::get<std::shared_ptr<const TypedValue>>(payload); }

  // The value with union wrappers removed.
  const TypedValue& unwrapped() const;
};

// The canonical text: union wrappers removed, list items joined by one space, atomic values
// through `format_atomic_value`, untyped text as it is. Never fails.
std::string canonical_string(const TypedValue& value);

// Writes the canonical text of an atomic value to the sink; fails only when the sink refuses.
// Sink: a callable taking std::string_view and returning bool (false = refused).
template <class Sink>
bool format_atomic_value(const TypedValue& value, Sink&& sink);
// The canonical text of an atomic value into a string.
void append_atomic_value(const TypedValue& value, std::string& out);

template <class Sink>
bool format_atomic_value(const TypedValue& value, Sink&& sink) {
  std::string text;
  append_atomic_value(value, text);
  return sink(std::string_view(text));
}

// Canonical writers of the date, time and duration kinds.
void write_year(std::string& out, std::int32_t year);
void write_timezone(std::string& out, std::int16_t offset_minutes);
void write_seconds(std::string& out, const base::Decimal& second);
void write_duration_seconds(std::string& out, const base::Decimal& seconds);
void write_duration(std::string& out, const DurationFields& d);
void write_year_month_duration(std::string& out, const DurationFields& d);
void write_day_time_duration(std::string& out, const DurationFields& d);

// Shortest round-trip text of a float or double: "NaN", "INF", "-INF", "0", "-0", plain
// digits for 1e-6 <= |x| < 1e6, else scientific with "E" and a point in the mantissa.
std::string format_float_canonical(float value);
std::string format_double_canonical(double value);

}  // namespace corvel
