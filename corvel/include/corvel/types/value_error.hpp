// The errors of datatype operations: `FacetViolation` (one broken facet) and `ValueError`
// (a lexical failure, a facet failure, a type mismatch or a value out of range), their English
// display texts and the constraint code each maps to.
//
//   ValueError e = ValueError::invalid("boolean", " yes ", "Expected 'true', 'false', '1', or
//   '0'"); to_string(e);             // "Invalid boolean value ' yes ': Expected 'true', ..."
//   facet_violation_code(e);  // "cvc-datatype-valid"
//
// Plain values; safe to copy and share between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "corvel/types/builtin_type.hpp"

namespace corvel {

struct FacetViolation {
  enum class Kind : std::uint8_t {
    Length = 0,             // message
    MinLength = 1,          // actual, limit
    MaxLength = 2,          // actual, limit
    Pattern = 3,            // value, bound (the pattern)
    Enumeration = 4,        // value
    MinInclusive = 5,       // value, bound
    MaxInclusive = 6,       // value, bound
    MinExclusive = 7,       // value, bound
    MaxExclusive = 8,       // value, bound
    TotalDigits = 9,        // actual, limit (32-bit)
    FractionDigits = 10,    // actual, limit (32-bit)
    ExplicitTimezone = 11,  // message
    InvalidPattern = 12,    // value (the pattern), bound (the error)
    Derivation = 13,        // message
    FixedOverride = 14,     // facet name, value (fixed), bound (new)
    Conflict = 15,          // message
    NotApplicable = 16,     // value (facet name), bound (type name)
  };
  Kind kind = Kind::Length;
  std::string value;  // the message for Length, ExplicitTimezone, Derivation, Conflict
  std::string bound;
  std::string facet;  // FixedOverride only
  std::uint64_t actual = 0;
  std::uint64_t limit = 0;

  static FacetViolation length(std::string message);
  static FacetViolation min_length(std::uint64_t actual, std::uint64_t minimum);
  static FacetViolation max_length(std::uint64_t actual, std::uint64_t maximum);
  static FacetViolation pattern(std::string value, std::string pattern);
  static FacetViolation enumeration(std::string value);
  // MinInclusive, MaxInclusive, MinExclusive or MaxExclusive.
  static FacetViolation bound_violation(Kind kind, std::string value, std::string bound);
  static FacetViolation total_digits(std::uint32_t actual, std::uint32_t maximum);
  static FacetViolation fraction_digits(std::uint32_t actual, std::uint32_t maximum);
  static FacetViolation explicit_timezone(std::string message);
  static FacetViolation invalid_pattern(std::string pattern, std::string error);
  static FacetViolation derivation(std::string message);
  static FacetViolation fixed_override(std::string facet, std::string fixed, std::string value);
  static FacetViolation conflict(std::string message);
  static FacetViolation not_applicable(std::string facet, std::string type_name);

  friend bool operator==(const FacetViolation&, const FacetViolation&) = default;
};

// "length constraint violation: {}", "minLength constraint violation: value length {} is less
// than minimum {}", ... one text per kind.
std::string to_string(const FacetViolation& violation);

struct ValueError {
  enum class Kind : std::uint8_t { Invalid = 0, Facet = 1, TypeMismatch = 2, OutOfRange = 3 };
  Kind kind = Kind::Invalid;
  std::string value;                         // Invalid, OutOfRange: the text as passed in
  std::string message;                       // Invalid
  std::string_view type_name;                // Invalid, OutOfRange: a static local name
  FacetViolation facet;                      // Facet
  BuiltInType expected = BuiltInType::None;  // TypeMismatch
  BuiltInType got = BuiltInType::None;       // TypeMismatch

  static ValueError invalid(std::string_view type_name, std::string value, std::string message);
  static ValueError facet_error(FacetViolation violation);
  static ValueError type_mismatch(BuiltInType expected, BuiltInType got);
  static ValueError out_of_range(std::string value, std::string_view type_name);

  friend bool operator==(const ValueError&, const ValueError&) = default;
};

// "Invalid {} value '{}': {}" (type name, value, message), the violation's text, "Type error:
// expected {}, got {}" (display names) or "Value '{}' out of range for type {}".
std::string to_string(const ValueError& error);

// The constraint code of a failure: the facet's cvc code, "cos-st-restricts" for Derivation,
// FixedOverride and Conflict, "cos-applicable-facets" for NotApplicable, and
// "cvc-datatype-valid" for every ValueError other than Facet.
std::string_view facet_violation_code(const FacetViolation& violation);
std::string_view facet_violation_code(const ValueError& error);

}  // namespace corvel
