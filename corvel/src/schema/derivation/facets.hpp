// Facet restriction and consistency: a restriction's facets against its base's, the facets of
// one type among themselves, and enumeration and bound values in the base's value space.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "corvel/schema/facet_set.hpp"
#include "corvel/types/value_error.hpp"
#include "corvel/types/value_order.hpp"
#include "pipeline/phases.hpp"

namespace corvel {

enum class FacetKind : std::uint8_t {
  Length = 0,
  MinLength = 1,
  MaxLength = 2,
  Pattern = 3,
  Enumeration = 4,
  WhiteSpace = 5,
  MinInclusive = 6,
  MaxInclusive = 7,
  MinExclusive = 8,
  MaxExclusive = 9,
  TotalDigits = 10,
  FractionDigits = 11,
  ExplicitTimezone = 12,
  Assertion = 13,
};
const char* facet_kind_name(FacetKind kind);

// The eleven facets whose applicability depends on the type, in the order messages list them,
// with whether the set holds each.
std::vector<std::pair<bool, FacetKind>> applicability_facets(const FacetSet& facets);
// The names of the present facets that do not apply to a type of that variety and built-in
// code. With `any_simple_applies_all` an atomic type of code 11 (no built-in ancestor) takes
// every facet; without it code 11 is read by the table like any other code.
std::vector<std::string> inapplicable_facets(const std::vector<std::pair<bool, FacetKind>>& facets,
                                             Variety variety, BuiltInType code,
                                             bool any_simple_applies_all = true);

// The order of two facet texts in the value space of a built-in code.
ValueOrder compare_facet_texts(BuiltInType code, std::string_view a, std::string_view b);
// Whether two facet texts denote the same value of a built-in code.
bool facet_texts_equal(BuiltInType code, std::string_view a, std::string_view b);

// The step's facets completed from the base's, or the first broken rule.
base::Result<FacetSet, FacetViolation> check_facet_restriction(const FacetSet& derived,
                                                               const FacetSet& base,
                                                               BuiltInType code);
std::optional<FacetViolation> check_facet_consistency(const FacetSet& facets, BuiltInType code);

// The base facets a restriction step is compared with: the base's effective facets with the
// enumeration the base itself writes (none for a complex or unknown base).
std::optional<FacetSet> restriction_base_facets(SchemaSet& set, TypeKey base);
std::optional<SchemaError> check_facet_values_in_base(SchemaSet& set, const SimpleTypeDef& type,
                                                      TypeKey base);
std::optional<SchemaError> check_list_union_facets(SchemaSet& set, const SimpleTypeDef& type);
SchemaError simple_restriction_error(const SchemaSet& set, const SimpleTypeDef& type,
                                     const FacetViolation& violation);
bool union_has_list_member(const SchemaSet& set, const SimpleTypeDef& type);

// The facets of a simple-content base, with how to read them.
struct SimpleContentFacets {
  FacetSet facets;
  bool atomic = true;
  Variety variety = Variety::Atomic;
  BuiltInType code = BuiltInType::AnySimpleType;
};
std::optional<SimpleContentFacets> simple_content_facets(const SchemaSet& set, TypeKey type,
                                                         std::uint32_t depth = 0);

std::optional<std::string> first_invalid_enumeration_value(const std::vector<std::string>& texts,
                                                           TypeKey type, SchemaSet& set);
SchemaError simple_content_restriction_error(const std::string& name,
                                             std::optional<SourceLocation> location,
                                             const FacetViolation& violation);
std::optional<TypeKey> resolve_inline_base_type(const SchemaSet& set,
                                                const SimpleTypeDef& inline_type);
// The distinct enumeration texts in ascending byte order.
std::vector<std::string> sorted_enumeration_texts(const EnumerationFacet& enumeration);
std::optional<SchemaError> check_bound_order_in_base(SchemaSet& set, const FacetSet& facets,
                                                     TypeKey base, const std::string& name,
                                                     const std::optional<SourceLocation>& location);

// The built-in code of the nearest built-in ancestor of a simple type, starting with the
// type itself, within 64 steps; none past that or at a complex or missing base.
std::optional<BuiltInType> nearest_builtin_code(const SchemaSet& set, SimpleTypeKey type,
                                                bool include_self);

}  // namespace corvel
