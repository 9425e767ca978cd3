/*
 * Decides whether two typed values are equal, under a general rule and a stricter one for
 * constraints. values_equal unwraps unions, compares lists item by item, and sorts atomic values
 * by equality_class before looking at payloads; values without a class are compared by canonical
 * text. constraint_values_equal takes the same route but keeps apart values such as 0 and -0. The
 * lexical variants also take the source texts and consult them when decimal_capacity_exceeded
 * reports that a text holds more than a decimal can. Nothing here changes a value or keeps state.
 */
#include "corvel/types/value_equality.hpp"

#include <cmath>
#include <vector>

#include "corvel/types/exact_decimal.hpp"
#include "corvel/types/value_order.hpp"

namespace corvel {
namespace {

using K = TypedValueKind;

enum class Shape { Atomic, List, Union, Untyped };

Shape shape(const TypedValue& v) {
  if (v.kind == K::List) return Shape::List;
  if (v.kind == K::Union) return Shape::Union;
  if (v.kind == K::Untyped) return Shape::Untyped;
  return Shape::Atomic;
}

// A missing key counts as a default-constructed key, so the two compare equal.
bool same_key(const std::optional<SimpleTypeKey>& a, const std::optional<SimpleTypeKey>& b) {
  const SimpleTypeKey x = a.value_or(SimpleTypeKey{}), y = b.value_or(SimpleTypeKey{});
  return x == y;
}

bool is_nan(const TypedValue& v) {
  if (v.kind == K::Float) return std::isnan(v.as_float());
  if (v.kind == K::Double) return std::isnan(v.as_double());
  return false;
}

// Picks the kinds whose text can carry fractional seconds, the part that the lexical variants
// compare from the source text. YearMonthDuration and Date have none.
bool seconds_bearing(const TypedValue& v) {
  return v.kind == K::DateTime || v.kind == K::Time || v.kind == K::Duration ||
         v.kind == K::NegativeDuration || v.kind == K::DayTimeDuration;
}

// Tokens of a text split at XML white space.
std::vector<std::string_view> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
      ++i;
    const std::size_t start = i;
    while (i < text.size() &&
           !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
      ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::string_view trimmed(std::string_view t) {
  while (!t.empty() &&
         (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r'))
    t.remove_prefix(1);
  while (!t.empty() &&
         (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
    t.remove_suffix(1);
  return t;
}

bool durations_normal_equal(const TypedValue& a, const TypedValue& b) {
  const auto p = duration_normal_form(a), q = duration_normal_form(b);
  return p && q && p->months == q->months && p->whole == q->whole && p->fraction == q->fraction;
}

}  // namespace

// Maps a type to the group within which its values can be equal; different groups are unequal, and
// no group means not comparable. The ranges rest on the numeric codes, so renumbering the enum
// would regroup types. Code 30 gives Decimal, while 24 passes the tests and is left to
// builtin_primitive.
std::optional<Primitive> equality_class(BuiltInType code) {
  const auto c = code_of(code);
  if (c < 13 || c > 57) return std::nullopt;
  if (c <= 23) return Primitive::String;
  if (c == 25 || (c >= 28 && c <= 40)) return Primitive::Decimal;
  if (c == 41 || c == 50 || c == 51) return Primitive::Duration;
  if (c == 42 || c == 52) return Primitive::DateTime;
  return builtin_primitive(code);
}

// Kinds have to match before a payload is read, since both sides use the same accessor. Floating
// point follows ==, so NaN differs from itself and 0 equals -0; callers that want otherwise test
// for it. Names compare by namespace and local part, not by their lexical form.
bool atomic_payload_equal(const TypedValue& a, const TypedValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case K::Boolean:
      return a.as_bool() == b.as_bool();
    case K::Decimal:
      return a.as_decimal() == b.as_decimal();
    case K::Integer:
      return a.as_integer() == b.as_integer();
    case K::Float:
      return a.as_float() == b.as_float();
    case K::Double:
      return a.as_double() == b.as_double();
    case K::DateTime:
    case K::Date:
    case K::Time:
    case K::Duration:
    case K::NegativeDuration:
    case K::GYearMonth:
    case K::GYear:
    case K::GMonthDay:
    case K::GMonth:
    case K::GDay:
    case K::DayTimeDuration:
      return order_same_kind(a, b) == ValueOrder::Equal;
    case K::YearMonthDuration: {
      const auto& x = a.as_duration();
      const auto& y = b.as_duration();
      const auto total = [](const DurationFields& d) {
        // A signed total of months makes one year equal 12 months, and makes zero equal whatever
        // its sign flag says.
        const wide::i128 t = wide::i128{d.years} * 12 + d.months;
        return d.negative ? -t : t;
      };
      return total(x) == total(y);
    }
    case K::QName:
    case K::Notation: {
      const auto& x = a.as_qname().qname.name;
      const auto& y = b.as_qname().qname.name;
      return x.namespace_id == y.namespace_id && x.local == y.local;
    }
    case K::String:
    case K::HexBinary:
    case K::Base64Binary:
    case K::AnyUri:
    case K::Untyped:
      return a.as_text() == b.as_text();
    case K::List:
    case K::Union:
      return false;
  }
  return false;
}

// Strict comparison: unions need members of the same type, and lists need the same builtin, length
// and item types. For atomic values the type is not compared here, so callers check builtin
// themselves where it matters.
bool values_identical(const TypedValue& a, const TypedValue& b) {
  if (shape(a) != shape(b)) return false;
  switch (shape(a)) {
    case Shape::Union:
      return a.member().builtin == b.member().builtin &&
             same_key(a.member().type_key, b.member().type_key) &&
             values_identical(a.member(), b.member());
    case Shape::List: {
      const auto& x = a.as_list();
      const auto& y = b.as_list();
      if (a.builtin != b.builtin || x.items.size() != y.items.size()) return false;
      for (std::size_t i = 0; i < x.items.size(); ++i) {
        const auto& p = x.items[i];
        const auto& q = y.items[i];
        if (p.builtin != q.builtin || !same_key(p.type_key, q.type_key) ||
            !values_identical(p, q)) {
          return false;
        }
      }
      return true;
    }
    case Shape::Untyped:
      return a.as_text() == b.as_text();
    case Shape::Atomic:
      return atomic_payload_equal(a, b);
  }
  return false;
}

// Catches values that are equal in value though their payloads differ, such as a Duration and a
// DayTimeDuration with the same normal form. Other kinds give false, which means not settled here.
bool values_order_equal(const TypedValue& a, const TypedValue& b) {
  if (is_date_time_kind(a.kind) || is_date_time_kind(b.kind)) {
    return order_same_kind(a, b) == ValueOrder::Equal;
  }
  if (is_duration_kind(a.kind) && is_duration_kind(b.kind)) return durations_normal_equal(a, b);
  return false;
}

bool decimal_values_equal(const TypedValue& a, const TypedValue& b) {
  if (a.kind == K::Integer && b.kind == K::Integer) return atomic_payload_equal(a, b);
  if (a.kind == K::Decimal && b.kind == K::Decimal) return a.as_decimal() == b.as_decimal();
  return same_class_values_equal(a, b);
}

// Tries the values as they stand if they share a builtin, then their reduced forms. The first step
// is the one that can accept two Untyped values, because reduce rejects them.
bool same_class_values_equal(const TypedValue& a0, const TypedValue& b0) {
  if (a0.builtin == b0.builtin) {
    if (values_identical(a0, b0)) return true;
    if (is_atomic_kind(a0.kind) && is_atomic_kind(b0.kind) && values_order_equal(a0, b0))
      return true;
    if (a0.kind == b0.kind && is_nan(a0) && is_nan(b0)) return true;
  }
  // Unwraps unions and takes a list of one as its item, so a list holding 5 can equal a plain 5.
  // Longer and empty lists and Untyped values give null, which makes the pair unequal.
  const auto reduce = [](const TypedValue& v) -> const TypedValue* {
    const TypedValue* r = &v.unwrapped();
    if (r->kind == K::List) {
      if (r->as_list().items.size() != 1) return nullptr;
      r = &r->as_list().items.front().unwrapped();
    }
    return r->kind == K::Untyped ? nullptr : r;
  };
  const TypedValue* a = reduce(a0);
  const TypedValue* b = reduce(b0);
  if (!a || !b) return false;
  if (atomic_payload_equal(*a, *b) || values_order_equal(*a, *b)) return true;
  // Payload comparison fails across kinds, so Integer against Decimal, for instance, is settled by
  // exact form.
  const auto x = exact_form(*a), y = exact_form(*b);
  if (x && y) return *x == *y;
  // NaN is unequal to itself under ==, so a pair is accepted explicitly, but not a Float NaN with
  // a Double NaN.
  return is_nan(*a) && is_nan(*b) && a->kind == b->kind;
}

Equality atomic_values_equal(const TypedValue& a, const TypedValue& b) {
  const auto ca = equality_class(a.builtin), cb = equality_class(b.builtin);
  if (!ca || !cb) return Equality::NotComparable;
  if (*ca != *cb) return Equality::Unequal;
  const bool eq =
      *ca == Primitive::Decimal ? decimal_values_equal(a, b) : same_class_values_equal(a, b);
  return eq ? Equality::Equal : Equality::Unequal;
}

namespace {

// A list's items, or an atomic value as a list of one.
std::vector<const TypedValue*> list_items(const TypedValue& v) {
  std::vector<const TypedValue*> out;
  if (v.kind == K::List) {
    for (const auto& item : v.as_list().items) out.push_back(&item);
  } else {
    out.push_back(&v);
  }
  return out;
}

}  // namespace

// Compares by position, with an atomic value counting as a list of one. Items without a class fall
// back to canonical text, so unlike Unequal, NotComparable does not end the comparison by itself.
// Two empty lists are equal.
bool list_values_equal(const TypedValue& a, const TypedValue& b) {
  const auto x = list_items(a), y = list_items(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const Equality e = atomic_values_equal(*x[i], *y[i]);
    if (e == Equality::Unequal) return false;
    if (e == Equality::NotComparable && canonical_string(*x[i]) != canonical_string(*y[i]))
      return false;
  }
  return true;
}

bool values_equal(const TypedValue& a0, const TypedValue& b0) {
  const TypedValue& a = a0.unwrapped();
  const TypedValue& b = b0.unwrapped();
  if (a.kind == K::List || b.kind == K::List) return list_values_equal(a, b);
  const Equality e = atomic_values_equal(a, b);
  if (e == Equality::NotComparable) return canonical_string(a) == canonical_string(b);
  return e == Equality::Equal;
}

// ta and tb have to be the texts that a0 and b0 came from. While either exceeds decimal capacity,
// a pass peels a list of one down to its item and trims its text, compares seconds with the texts
// at hand, or recurses through two lists token by token. Peeling shortens the nesting, so the loop
// ends. Other shapes leave it and are compared by value.
bool values_equal_lexical(const TypedValue& a0, std::string_view ta, const TypedValue& b0,
                          std::string_view tb) {
  const TypedValue* a = &a0;
  const TypedValue* b = &b0;
  while (decimal_capacity_exceeded(ta) || decimal_capacity_exceeded(tb)) {
    a = &a->unwrapped();
    b = &b->unwrapped();
    const bool la = a->kind == K::List, lb = b->kind == K::List;
    if (!la && lb && b->as_list().items.size() == 1) {
      b = &b->as_list().items.front();
      tb = trimmed(tb);
      continue;
    }
    if (la && !lb && a->as_list().items.size() == 1) {
      a = &a->as_list().items.front();
      ta = trimmed(ta);
      continue;
    }
    if (!la && !lb && seconds_bearing(*a) && seconds_bearing(*b)) {
      return compare_values(false, *a, ta, *b, tb) == ValueOrder::Equal;
    }
    if (la && lb) {
      const auto& x = a->as_list().items;
      const auto& y = b->as_list().items;
      if (x.size() != y.size()) return false;
      const auto tx = tokens(ta), ty = tokens(tb);
      for (std::size_t i = 0; i < x.size(); ++i) {
        // Items and tokens pair up by position; an item past the last token gets an empty text.
        if (!values_equal_lexical(x[i], i < tx.size() ? tx[i] : "", y[i],
                                  i < ty.size() ? ty[i] : "")) {
          return false;
        }
      }
      return true;
    }
    break;
  }
  return values_equal(*a, *b);
}

// The capacity test comes first, so that a match of payloads cannot settle a pair whose texts have
// to be consulted. The identity test is a shortcut for values of the same type.
bool values_equal_for_constraint(const TypedValue& a, std::string_view ta, const TypedValue& b,
                                 std::string_view tb) {
  if (decimal_capacity_exceeded(ta) || decimal_capacity_exceeded(tb)) {
    return values_equal_lexical(a, ta, b, tb);
  }
  if (a.builtin == b.builtin && same_key(a.type_key, b.type_key) && values_identical(a, b))
    return true;
  return values_equal(a, b);
}

namespace {

// Compares fields as written, not instants: 12:00:00Z and 13:00:00+01:00 differ here. A missing
// timezone matches only another missing one.
bool date_time_fields_equal(const TypedValue& a, const TypedValue& b) {
  if (a.kind != b.kind) return false;
  const auto& x = a.as_date_time();
  const auto& y = b.as_date_time();
  return x.timezone == y.timezone && x.year == y.year && x.month == y.month && x.day == y.day &&
         x.hour == y.hour && x.minute == y.minute && x.second == y.second;
}

}  // namespace

// Stricter than values_equal: a Float never equals a Double, and date-times compare by field.
// Decimals still compare by value. Two NaNs of one kind are equal.
bool constraint_values_equal(const TypedValue& a0, const TypedValue& b0) {
  const TypedValue& a = a0.unwrapped();
  const TypedValue& b = b0.unwrapped();
  if (a.kind == K::List || b.kind == K::List) {
    const auto x = list_items(a), y = list_items(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!constraint_values_equal(*x[i], *y[i])) return false;
    }
    return true;
  }
  const auto ca = equality_class(a.builtin), cb = equality_class(b.builtin);
  if (!ca || !cb) return canonical_string(a) == canonical_string(b);
  if (*ca != *cb) return false;
  if (*ca == Primitive::Decimal) return decimal_values_equal(a, b);
  if (a.kind == K::Untyped || b.kind == K::Untyped) return values_identical(a, b);
  if (a.kind == K::Float || a.kind == K::Double) {
    if (a.kind != b.kind) return false;
    if (is_nan(a) && is_nan(b)) return true;
    const double x = a.kind == K::Float ? a.as_float() : a.as_double();
    const double y = b.kind == K::Float ? b.as_float() : b.as_double();
    // == takes 0 and -0 as equal, so the sign bits are compared as well. Widening a float to
    // double is exact and adds no difference.
    return x == y && std::signbit(x) == std::signbit(y);
  }
  if (is_duration_kind(a.kind) && is_duration_kind(b.kind)) return durations_normal_equal(a, b);
  if (is_date_time_kind(a.kind)) return date_time_fields_equal(a, b);
  return atomic_payload_equal(a, b);
}

// Uses the texts when either exceeds decimal capacity. Unlike values_equal_lexical it does not
// peel a list of one: a list against an atomic value goes to constraint_values_equal.
bool constraint_values_equal_lexical(const TypedValue& a0, std::string_view ta,
                                     const TypedValue& b0, std::string_view tb) {
  if (!decimal_capacity_exceeded(ta) && !decimal_capacity_exceeded(tb)) {
    return constraint_values_equal(a0, b0);
  }
  const TypedValue& a = a0.unwrapped();
  const TypedValue& b = b0.unwrapped();
  if (a.kind == K::List && b.kind == K::List) {
    const auto& x = a.as_list().items;
    const auto& y = b.as_list().items;
    if (x.size() != y.size()) return false;
    const auto tx = tokens(ta), ty = tokens(tb);
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!constraint_values_equal_lexical(x[i], i < tx.size() ? tx[i] : "", y[i],
                                           i < ty.size() ? ty[i] : "")) {
        return false;
      }
    }
    return true;
  }
  if (seconds_bearing(a) && seconds_bearing(b)) {
    // Takes the digits after the last point up to the first other character, so a 'Z', an offset
    // or an 'S' is left out. Comparing them as text has no limit on length; without a point the
    // fraction is empty.
    const auto fraction = [](std::string_view t) {
      const auto p = t.rfind('.');
      if (p == std::string_view::npos) return std::string();
      std::size_t e = p + 1;
      while (e < t.size() && t[e] >= '0' && t[e] <= '9') ++e;
      return trim_fraction_digits(t.substr(p + 1, e - p - 1));
    };
    if (fraction(ta) != fraction(tb)) return false;
    if (is_date_time_kind(a.kind)) {
      if (a.kind != b.kind) return false;
      const auto& x = a.as_date_time();
      const auto& y = b.as_date_time();
      return x.timezone == y.timezone && x.year == y.year && x.month == y.month && x.day == y.day &&
             x.hour == y.hour && x.minute == y.minute &&
             x.second.truncate(0) == y.second.truncate(0);
    }
    const auto p = duration_normal_form(a), q = duration_normal_form(b);
    return p && q && p->months == q->months && p->whole == q->whole;
  }
  return constraint_values_equal(a, b);
}

}  // namespace corvel
