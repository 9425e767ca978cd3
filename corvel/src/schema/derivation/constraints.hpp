// Equality of value constraints in the value space of a type, QName values with the
// namespace bindings of their own declarations.
#pragma once

#include <string_view>
#include <utility>

#include "corvel/arenas/schema_set.hpp"
#include "corvel/schema/derivation/attribute_wildcard.hpp"
#include "corvel/types/typed_value.hpp"

namespace corvel {

// Both texts resolved as QName or NOTATION values, each with its own bindings; none when the
// bindings or the type are missing, the type is not QName or NOTATION based, or a text does
// not give a resolved value.
std::optional<std::pair<TypedValue, TypedValue>> qname_constraints_equal(
    std::string_view a, const NamespaceBindings* bindings_a, std::string_view b,
    const NamespaceBindings* bindings_b, std::optional<TypeKey> type, SchemaSet& set);

// Two value constraints, QName and NOTATION values resolved with their own bindings.
bool value_constraints_equal(std::string_view a, const NamespaceBindings* bindings_a,
                             std::string_view b, const NamespaceBindings* bindings_b,
                             std::optional<TypeKey> type, SchemaSet& set);

}  // namespace corvel
