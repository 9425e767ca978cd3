// Equality of value constraints in the value space of a type, QName values with the
// namespace bindings of their own declarations.
#pragma once

#include <string_view>

#include "corvel/schema_set.hpp"

namespace corvel {

// The bindings recorded for a default or fixed value, or null.
const NamespaceBindings* value_constraint_namespaces(const SchemaSet& set,
                                                     const std::optional<SourceRef>& source);

// Identical texts, or texts valid for the type whose values are equal.
bool values_equal_in_type(std::string_view a, std::string_view b, std::optional<TypeKey> type,
                          SchemaSet& set);

// Two value constraints, QName and NOTATION values resolved with their own bindings.
bool value_constraints_equal(std::string_view a, const NamespaceBindings* bindings_a,
                             std::string_view b, const NamespaceBindings* bindings_b,
                             std::optional<TypeKey> type, SchemaSet& set);

}  // namespace corvel
