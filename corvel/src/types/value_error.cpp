/*
 * Describes why a value or a facet was rejected, and turns that into a message and an error code.
 * The factories fill a FacetViolation or a ValueError; to_string later picks the wording by kind,
 * and facet_violation_code the code. A facet violation can travel inside a ValueError, and both
 * functions then pass it on to their FacetViolation overload. The generic fields value and bound
 * change meaning with kind, so a factory and its to_string case have to be changed together.
 */
#include "corvel/types/value_error.hpp"

#include <array>

#include "corvel/xml/xml_error.hpp"

namespace corvel {
namespace {

using K = FacetViolation::Kind;

// Indexed by FacetViolation::Kind.
constexpr std::array<std::string_view, 17> kViolationCodes = {
    "cvc-length-valid",       "cvc-minLength-valid",      "cvc-maxLength-valid",
    "cvc-pattern-valid",      "cvc-enumeration-valid",    "cvc-minInclusive-valid",
    "cvc-maxInclusive-valid", "cvc-minExclusive-valid",   "cvc-maxExclusive-valid",
    "cvc-totalDigits-valid",  "cvc-fractionDigits-valid", "cvc-explicitTimezone-valid",
    "cvc-pattern-valid",      "cos-st-restricts",         "cos-st-restricts",
    "cos-st-restricts",       "cos-applicable-facets",
};

// Sets the kind alone; the factories then fill the fields that their message reads, and the others
// keep their defaults.
FacetViolation make(K kind) {
  FacetViolation v;
  v.kind = kind;
  return v;
}

}  // namespace

// Here value holds finished message text, not the rejected value, and to_string prints it without
// excerpt. explicit_timezone, derivation and conflict do the same.
FacetViolation FacetViolation::length(std::string message) {
  auto v = make(K::Length);
  v.value = std::move(message);
  return v;
}
FacetViolation FacetViolation::min_length(std::uint64_t actual, std::uint64_t minimum) {
  auto v = make(K::MinLength);
  v.actual = actual;
  v.limit = minimum;
  return v;
}
FacetViolation FacetViolation::max_length(std::uint64_t actual, std::uint64_t maximum) {
  auto v = make(K::MaxLength);
  v.actual = actual;
  v.limit = maximum;
  return v;
}
FacetViolation FacetViolation::pattern(std::string value, std::string pattern) {
  auto v = make(K::Pattern);
  v.value = std::move(value);
  v.bound = std::move(pattern);
  return v;
}
FacetViolation FacetViolation::enumeration(std::string value) {
  auto v = make(K::Enumeration);
  v.value = std::move(value);
  return v;
}
// Serves the four inclusive and exclusive bounds, whose wording and code follow from kind. The
// kind is not checked: with another one, to_string would read the fields in that kind's meaning.
FacetViolation FacetViolation::bound_violation(Kind kind, std::string value, std::string bound) {
  auto v = make(kind);
  v.value = std::move(value);
  v.bound = std::move(bound);
  return v;
}
FacetViolation FacetViolation::total_digits(std::uint32_t actual, std::uint32_t maximum) {
  auto v = make(K::TotalDigits);
  v.actual = actual;
  v.limit = maximum;
  return v;
}
FacetViolation FacetViolation::fraction_digits(std::uint32_t actual, std::uint32_t maximum) {
  auto v = make(K::FractionDigits);
  v.actual = actual;
  v.limit = maximum;
  return v;
}
FacetViolation FacetViolation::explicit_timezone(std::string message) {
  auto v = make(K::ExplicitTimezone);
  v.value = std::move(message);
  return v;
}
// value carries the pattern and bound the error text, whereas in pattern() value is the tested
// value and bound the pattern.
FacetViolation FacetViolation::invalid_pattern(std::string pattern, std::string error) {
  auto v = make(K::InvalidPattern);
  v.value = std::move(pattern);
  v.bound = std::move(error);
  return v;
}
FacetViolation FacetViolation::derivation(std::string message) {
  auto v = make(K::Derivation);
  v.value = std::move(message);
  return v;
}
// value is the fixed value already in force and bound the one that tried to replace it. Swapping
// them would still compile, as both are strings, but would reverse the message.
FacetViolation FacetViolation::fixed_override(std::string facet, std::string fixed,
                                              std::string value) {
  auto v = make(K::FixedOverride);
  v.facet = std::move(facet);
  v.value = std::move(fixed);
  v.bound = std::move(value);
  return v;
}
FacetViolation FacetViolation::conflict(std::string message) {
  auto v = make(K::Conflict);
  v.value = std::move(message);
  return v;
}
// The facet name goes into value, not into the facet field, because that is where to_string looks
// for it in this kind.
FacetViolation FacetViolation::not_applicable(std::string facet, std::string type_name) {
  auto v = make(K::NotApplicable);
  v.value = std::move(facet);
  v.bound = std::move(type_name);
  return v;
}

// Reads the fields that the factory for the kind has set. Tested values go through excerpt, while
// bounds and patterns are put in whole. A length of 3 against a minimum of 5 gives "minLength
// constraint violation: value length 3 is less than minimum 5".
std::string to_string(const FacetViolation& v) {
  const auto n = [](std::uint64_t x) { return std::to_string(x); };
  switch (v.kind) {
    case K::Length:
      return "length constraint violation: " + v.value;
    case K::MinLength:
      return "minLength constraint violation: value length " + n(v.actual) +
             " is less than minimum " + n(v.limit);
    case K::MaxLength:
      return "maxLength constraint violation: value length " + n(v.actual) + " exceeds maximum " +
             n(v.limit);
    case K::Pattern:
      return "pattern constraint violation: value '" + excerpt(v.value) +
             "' does not match pattern '" + v.bound + "'";
    case K::Enumeration:
      return "enumeration constraint violation: value '" + excerpt(v.value) +
             "' is not in the allowed set";
    case K::MinInclusive:
      return "minInclusive constraint violation: value '" + excerpt(v.value) +
             "' is less than minimum '" + v.bound + "'";
    case K::MaxInclusive:
      return "maxInclusive constraint violation: value '" + excerpt(v.value) +
             "' is greater than maximum '" + v.bound + "'";
    case K::MinExclusive:
      return "minExclusive constraint violation: value '" + excerpt(v.value) +
             "' is not greater than '" + v.bound + "'";
    case K::MaxExclusive:
      return "maxExclusive constraint violation: value '" + excerpt(v.value) +
             "' is not less than '" + v.bound + "'";
    case K::TotalDigits:
      return "totalDigits constraint violation: value has " + n(v.actual) + " digits, maximum is " +
             n(v.limit);
    case K::FractionDigits:
      return "fractionDigits constraint violation: value has " + n(v.actual) +
             " fraction digits, maximum is " + n(v.limit);
    case K::ExplicitTimezone:
      return "explicitTimezone constraint violation: " + v.value;
    case K::InvalidPattern:
      return "invalid pattern regex '" + v.value + "': " + v.bound;
    case K::Derivation:
      return "derivation restriction violation: " + v.value;
    case K::FixedOverride:
      return "fixed facet violation: cannot override fixed " + v.facet + " value '" + v.value +
             "' with '" + v.bound + "'";
    case K::Conflict:
      return "conflicting facets: " + v.value;
    case K::NotApplicable:
      return "facet '" + v.value + "' is not applicable to type '" + v.bound + "'";
  }
  // Reached only if kind holds a number that matches no case; the message is then empty.
  return {};
}

ValueError ValueError::invalid(std::string_view type_name, std::string value, std::string message) {
  ValueError e;
  e.kind = Kind::Invalid;
  e.type_name = type_name;
  e.value = std::move(value);
  e.message = std::move(message);
  return e;
}
ValueError ValueError::facet_error(FacetViolation violation) {
  ValueError e;
  e.kind = Kind::Facet;
  e.facet = std::move(violation);
  return e;
}
// Keeps the type codes; their display names are looked up when to_string builds the message.
ValueError ValueError::type_mismatch(BuiltInType expected, BuiltInType got) {
  ValueError e;
  e.kind = Kind::TypeMismatch;
  e.expected = expected;
  e.got = got;
  return e;
}
ValueError ValueError::out_of_range(std::string value, std::string_view type_name) {
  ValueError e;
  e.kind = Kind::OutOfRange;
  e.value = std::move(value);
  e.type_name = type_name;
  return e;
}

// A facet error has no wording of its own here: its message is that of the violation it carries,
// without the type name or value of the ValueError.
std::string to_string(const ValueError& e) {
  switch (e.kind) {
    case ValueError::Kind::Invalid:
      return "Invalid " + std::string(e.type_name) + " value '" + excerpt(e.value) +
             "': " + e.message;
    case ValueError::Kind::Facet:
      return to_string(e.facet);
    case ValueError::Kind::TypeMismatch:
      return "Type error: expected " + std::string(builtin_display_name(e.expected)) + ", got " +
             std::string(builtin_display_name(e.got));
    case ValueError::Kind::OutOfRange:
      return "Value '" + excerpt(e.value) + "' out of range for type " + std::string(e.type_name);
  }
  return {};
}

// Uses the kind as an index without a range check, so the table needs an entry for each enumerator
// in declaration order. Inserting a kind in the middle would shift the codes after it. Some kinds
// share a code, so a code does not lead back to one kind. The views refer to string literals and
// stay valid for the whole run.
std::string_view facet_violation_code(const FacetViolation& violation) {
  return kViolationCodes[static_cast<std::size_t>(violation.kind)];
}

// Errors that are not facet violations share one general code, whether the value was malformed,
// out of range or of the wrong type.
std::string_view facet_violation_code(const ValueError& error) {
  return error.kind == ValueError::Kind::Facet ? facet_violation_code(error.facet)
                                               : std::string_view("cvc-datatype-valid");
}

}  // namespace corvel
