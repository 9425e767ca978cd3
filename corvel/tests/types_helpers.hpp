// Shared helpers of the datatype tests.
#pragma once

#include <string>
#include <string_view>

#include "corvel/types/datatype.hpp"
#include "corvel/types/facets.hpp"

namespace corvel::testing {

// "= canonical text" for a value, the error's display text for a failure.
inline std::string outcome(const ValueResult& r) {
  if (r) return "= " + canonical_string(*r);
  return to_string(r.error());
}

// Parses without any facets. The registry lookup is dereferenced directly, so the code must be one
// that has a datatype.
inline std::string parse_outcome(BuiltInType code, std::string_view text) {
  return outcome(datatype_for(code)->parse(text));
}

inline std::string validate_outcome(BuiltInType code, std::string_view text, const FacetSet& f) {
  return outcome(datatype_for(code)->validate(text, f));
}

// All texts land in one step, which makes them alternatives; patterns that must hold together need
// separate steps. Only the text is filled in and the compiled expression is left as it is by
// default, so a text that is no valid pattern can be stored too.
inline FacetSet with_patterns(std::initializer_list<std::string_view> step) {
  FacetSet f;
  PatternStep s;
  for (auto p : step) {
    PatternFacet facet;
    facet.text = std::string(p);
    s.push_back(std::move(facet));
  }
  f.patterns.push_back(std::move(s));
  return f;
}

inline LengthFacet count(std::uint64_t n) {
  LengthFacet f;
  f.value = n;
  return f;
}
inline BoundFacet bound(std::string text) {
  BoundFacet f;
  f.text = std::move(text);
  return f;
}

inline DigitsFacet digits_facet(std::uint32_t n) {
  DigitsFacet f;
  f.value = n;
  return f;
}
inline WhiteSpaceFacet white_space(WhiteSpace mode) {
  WhiteSpaceFacet f;
  f.mode = mode;
  return f;
}
inline TimezoneFacet timezone_facet(ExplicitTimezone mode) {
  TimezoneFacet f;
  f.mode = mode;
  return f;
}

}  // namespace corvel::testing
