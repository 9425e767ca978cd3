// Attribute wildcards in the restriction checks: namespace sets, intersection and union,
// complete wildcards of types and groups, and the subset test with its reasons.
#pragma once

#include <optional>
#include <unordered_set>
#include <vector>

#include "corvel/schema/derivation/attribute_wildcard.hpp"
#include "pipeline/phases.hpp"
#include "schema/attribute_uses.hpp"

namespace corvel {

bool namespace_set_contains(const NamespaceSet& set, std::optional<NameId> ns);

// The namespace a Not constraint excludes: not applicable (outer none), or the namespace,
// which is none for "no namespace".
std::optional<std::optional<NameId>> negated_namespace(const Wildcard& w);

Wildcard attribute_wildcard_intersection(const Wildcard& a, const Wildcard& b);
Wildcard attribute_wildcard_union(const Wildcard& a, const Wildcard& b);

// The own wildcard intersected with those of the attribute groups; the cycle error when the
// groups nest past the bound.
base::Result<std::optional<Wildcard>, SchemaError> complete_attribute_wildcard(
    const SchemaSet& set, const std::optional<WildcardDecl>& declaration, std::optional<NameId> tns,
    const std::vector<AttributeGroupKey>& groups);

struct WildcardSubsetOutcome {
  enum class Kind : std::uint8_t { NoDerived = 0, NoBase = 1, NotSubset = 2, Subset = 3 };
  Kind kind = Kind::Subset;
  const char* reason = "";
};
WildcardSubsetOutcome wildcard_subset_error(const SchemaSet& set, const std::optional<Wildcard>& d,
                                            const std::optional<Wildcard>& b,
                                            bool compare_process_contents);

// A complex type's attribute uses through its attribute groups (prohibited own uses last).
std::vector<EffectiveAttribute> type_attribute_uses(const SchemaSet& set, const ComplexTypeDef& t);
// An attribute group's uses through its redirect and nested groups, prohibited ones removed.
std::vector<EffectiveAttribute> attribute_group_uses(const SchemaSet& set, AttributeGroupKey g);

std::optional<SchemaError> check_attribute_restriction(SchemaSet& set,
                                                       const ComplexTypeDef& derived,
                                                       const ComplexTypeDef& base);

}  // namespace corvel
