// The XML Schema canonical representation of a value and the services built on it: the fixed
// value check of XML Schema 1.0 and the finders of value parts beyond the 96-bit decimal.
//
//   canonical_lexical_form(v, "2024-03-10T23:30:00-02:00");   // "2024-03-11T01:30:00Z"
//   canonical_lexical_form(d, "100");                          // double: "1.0E2"
//   find_seconds_capacity_violation(v, text);                  // the text, when its seconds
//                                                              // exceed 28 fraction digits
//
// Pure functions except where a schema set is passed (read, caches filled).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvel/arenas/schema_set.hpp"
#include "corvel/types/typed_value.hpp"

namespace corvel {

// The canonical representation; seconds digits beyond the decimal come from the text. Date
// and time values with a timezone are written in UTC; years count the XML Schema 1.0 way.
std::string canonical_lexical_form(const TypedValue& value, std::string_view text);

// The integer part of the seconds with at least `min_digits` digits, then "." and the
// fraction digits of the text (trailing zeros removed) when it has any.
std::string format_seconds(const base::Decimal& seconds, std::string_view text,
                           std::size_t min_digits);
// The digits after the last "." of the text without trailing zeros, or none.
std::optional<std::string> lexical_seconds_fraction(std::string_view text);

// Whether an actual value equals a declared fixed value the XML Schema 1.0 way: the fixed
// value's canonical form read again as the actual value's own built-in type.
bool fixed_value_matches(const TypedValue& actual, std::string_view actual_text,
                         const TypedValue& fixed, std::string_view fixed_text,
                         std::optional<TypeKey> white_space_type, const NamespaceBindings* bindings,
                         SchemaSet& set);
// Whether a candidate text, read as the value's own built-in type, equals the value.
bool value_matches_text(const TypedValue& value, std::string_view text, std::string_view candidate,
                        const NamespaceBindings* bindings, SchemaSet& set);

// The text of a decimal kept as text (looking through unions), or none.
std::optional<std::string_view> oversized_decimal_text(const TypedValue& value);
// The first decimal kept as text, depth first through lists and unions.
std::optional<std::string_view> find_decimal_capacity_violation(const TypedValue& value);
// The trimmed text of a dateTime, time or duration whose seconds exceed the decimal (list items
// paired with the pieces of the text).
std::optional<std::string> find_seconds_capacity_violation(const TypedValue& value,
                                                           std::string_view text);

}  // namespace corvel
