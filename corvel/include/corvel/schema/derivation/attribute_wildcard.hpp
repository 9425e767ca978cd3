// Attribute wildcards as the instance validator and the schema checks read them: the compiled
// `Wildcard` of an xs:anyAttribute, the effective wildcard of a complex type (its own
// anyAttribute intersected with those of its attribute groups; for an extension, united with
// its base's), admission of an attribute name, and equality of value constraints in a type.
//
//   std::optional<Wildcard> w = effective_attribute_wildcard(set, type_key);
//   if (w && attribute_wildcard_allows(set, *w, ns, local)) ...   // assess by processContents
//   bool same = values_equal_in_type(fixed_text, instance_text, type, set);
//
// Reads the built schema set only (value comparison may fill its value caches behind their
// locks); safe on the validator's thread while it holds the set.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "corvel/arenas/schema_set.hpp"

namespace corvel {

// A set of namespaces in which "no namespace" is a member of its own.
using NamespaceSet = std::unordered_set<std::optional<NameId>>;

struct NamespaceConstraint {
  enum class Kind : std::uint8_t { Any = 0, Enumeration = 1, Not = 2 };
  Kind kind = Kind::Any;
  NamespaceSet namespaces;  // admitted (Enumeration) or excluded (Not)
  friend bool operator==(const NamespaceConstraint&, const NamespaceConstraint&) = default;
};

struct Wildcard {
  NamespaceConstraint namespace_constraint;
  std::vector<DisallowedName> disallowed_names;
  ProcessContents process_contents = ProcessContents::Strict;
  friend bool operator==(const Wildcard&, const Wildcard&) = default;
};

// The wildcard of an anyAttribute declared in a document of target namespace `tns`.
Wildcard wildcard_from_declaration(const WildcardDecl& declaration, std::optional<NameId> tns);

// The complex type's effective attribute wildcard, or none (also for an unknown key and past
// the recursion bound of max(100, 2 x max_depth + 16)). Callers pass depth 0.
std::optional<Wildcard> effective_attribute_wildcard(const SchemaSet& set, ComplexTypeKey type,
                                                     std::uint32_t depth = 0);

// Whether the wildcard admits the attribute name; ##defined excludes the names of global
// attribute declarations.
bool attribute_wildcard_allows(const SchemaSet& set, const Wildcard& wildcard,
                               std::optional<NameId> namespace_id, NameId local);

// The namespace bindings recorded for a default or fixed value, or null.
const NamespaceBindings* value_constraint_namespaces(const SchemaSet& set,
                                                     const std::optional<SourceRef>& source);

// Identical texts, or texts valid for the type whose values are equal; no type: unequal.
bool values_equal_in_type(std::string_view a, std::string_view b, std::optional<TypeKey> type,
                          SchemaSet& set);

}  // namespace corvel
