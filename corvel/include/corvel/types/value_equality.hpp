// Equality of typed values. The rules differ by use (value-space equality, structural
// identity, the equality of value constraints), so there is a small family:
//
//   values_equal(a, b);                       // enumerations, identity keys, fixed values
//   values_equal_lexical(a, "1.0", b, "1");   // the same, exact where a text exceeds capacity
//   constraint_values_equal(a, b);            // -0 and 0 differ, timezones are kept apart
//
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "corvel/types/typed_value.hpp"

namespace corvel {

enum class Equality : std::uint8_t { Equal = 0, Unequal = 1, NotComparable = 2 };

// The primitive class used for equality: codes 13-23 string, 25 and 28-40 decimal, 41/50/51
// duration, 42/52 dateTime, the rest their own; none outside 13-57.
std::optional<Primitive> equality_class(BuiltInType code);

// Structural identity (same shape, same payloads; top-level type keys are not looked at).
bool values_identical(const TypedValue& a, const TypedValue& b);
// Per-kind payload equality; the kinds must be equal.
bool atomic_payload_equal(const TypedValue& a, const TypedValue& b);
// Equality through the order of the date/time and duration kinds.
bool values_order_equal(const TypedValue& a, const TypedValue& b);
Equality atomic_values_equal(const TypedValue& a, const TypedValue& b);
bool decimal_values_equal(const TypedValue& a, const TypedValue& b);
bool same_class_values_equal(const TypedValue& a, const TypedValue& b);
// A non-list counts as a one-item list.
bool list_values_equal(const TypedValue& a, const TypedValue& b);
bool values_equal(const TypedValue& a, const TypedValue& b);
bool values_equal_lexical(const TypedValue& a, std::string_view text_a, const TypedValue& b,
                          std::string_view text_b);
bool values_equal_for_constraint(const TypedValue& a, std::string_view text_a, const TypedValue& b,
                                 std::string_view text_b);
bool constraint_values_equal(const TypedValue& a, const TypedValue& b);
bool constraint_values_equal_lexical(const TypedValue& a, std::string_view text_a,
                                     const TypedValue& b, std::string_view text_b);

}  // namespace corvel
