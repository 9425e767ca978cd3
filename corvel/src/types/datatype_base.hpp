// Shared parts of the built-in datatype objects: the fixed answers of the interface, the
// facet-name tables and small helpers.
#pragma once

#include <span>
#include <string_view>

#include "corvel/types/datatype.hpp"
#include "corvel/types/facets.hpp"

namespace corvel::types {

using FacetNames = std::span<const std::string_view>;

// Facet names are matched by exact spelling. These tables live as long as the program, which the
// datatype objects rely on because they keep only a span of them.
inline constexpr std::string_view kUntypedFacets[] = {"pattern", "whiteSpace", "enumeration"};
inline constexpr std::string_view kStringFacets[] = {"length",  "minLength",  "maxLength",
                                                     "pattern", "whiteSpace", "enumeration"};
inline constexpr std::string_view kBooleanFacets[] = {"pattern", "enumeration"};
inline constexpr std::string_view kDecimalFacets[] = {
    "pattern",      "enumeration",  "totalDigits",  "fractionDigits",
    "minInclusive", "maxInclusive", "minExclusive", "maxExclusive"};
inline constexpr std::string_view kOrderedFacets[] = {
    "pattern", "enumeration", "minInclusive", "maxInclusive", "minExclusive", "maxExclusive"};
// The same names as the ordered set, plus explicitTimezone.
inline constexpr std::string_view kTimezoneFacets[] = {
    "pattern",      "enumeration",  "minInclusive",    "maxInclusive",
    "minExclusive", "maxExclusive", "explicitTimezone"};
inline constexpr std::string_view kBinaryFacets[] = {"length", "minLength", "maxLength", "pattern",
                                                     "enumeration"};

// Answers the descriptive half of the interface from a type code, leaving parsing and validation
// to the derived classes. The code must have a local name, a primitive and a white space mode in
// the built-in table, because the optionals are dereferenced without a test; anyType, for
// instance, has no primitive and would not do.
class DatatypeBase : public Datatype {
 public:
  DatatypeBase(BuiltInType code, FacetNames facets) : code_(code), facets_(facets) {}
  std::string_view name() const override { return *builtin_local_name(code_); }
  BuiltInType type_code() const override { return code_; }
  Primitive primitive() const override { return *builtin_primitive(code_); }
  WhiteSpace white_space() const override { return *builtin_white_space(code_); }
  bool facet_applicable(std::string_view facet) const override {
    for (auto f : facets_) {
      if (f == facet) return true;
    }
    return false;
  }

 protected:
  static ValueResult facet_error(FacetViolation v) {
    return base::Err(ValueError::facet_error(std::move(v)));
  }
  // Call this only with a failed status, since it reads the error directly.
  static ValueResult facet_error(const base::Status<FacetViolation>& s) {
    return facet_error(s.error());
  }
  // The text normalised by the facet set's whiteSpace, when it has one.
  static NormalizedText facet_normalized(std::string_view text, const FacetSet& f) {
    // Without a whiteSpace facet the text passes through as it is, so patterns then see the
    // original spacing.
    return f.white_space ? normalize_whitespace(text, f.white_space->mode) : NormalizedText(text);
  }

 private:
  BuiltInType code_;
  FacetNames facets_;
};

// Each of these adds its group of datatype objects to the given registry.
void register_text_datatypes(DatatypeRegistry& registry);
void register_numeric_datatypes(DatatypeRegistry& registry);
void register_temporal_datatypes(DatatypeRegistry& registry);

}  // namespace corvel::types
