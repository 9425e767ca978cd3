/*
 * Decides whether two value constraints, given as text, denote the same value of a type. QName and
 * NOTATION texts are first resolved, each with the namespace bindings of its own declaration, and
 * the resolved values decide. When that gives no pair, the comparison falls back to the texts and
 * then to their validated values. Callers can fetch the bindings beforehand by the source position
 * of the declaration.
 */
#include "schema/derivation/constraints.hpp"

#include "corvel/schema/schema_lookup.hpp"
#include "corvel/types/simple_value.hpp"
#include "corvel/types/value_equality.hpp"

namespace corvel {

// Both texts resolved as QName or NOTATION values with their own bindings; none when that is
// not possible or not meaningful for the type.
std::optional<std::pair<TypedValue, TypedValue>> qname_constraints_equal(
    std::string_view a, const NamespaceBindings* ba, std::string_view b,
    const NamespaceBindings* bb, std::optional<TypeKey> type, SchemaSet& set) {
  if (!ba || !bb || !type || !is_qname_or_notation_type(*type, set)) return std::nullopt;
  BindingsResolver ra(*ba, set.name_table);
  BindingsResolver rb(*bb, set.name_table);
  // Each text gets its own resolver because one prefix can stand for different namespaces in the
  // two declarations.
  auto va = validate_simple_value(a, *type, set, &ra);
  if (!va) return std::nullopt;
  auto vb = validate_simple_value(b, *type, set, &rb);
  if (!vb) return std::nullopt;
  if (!contains_qname_value(va->value) || !contains_qname_value(vb->value)) return std::nullopt;
  return std::make_pair(std::move(va->value), std::move(vb->value));
}

// The pointer leads into the set's own map, so it must not be used after that entry is removed.
const NamespaceBindings* value_constraint_namespaces(const SchemaSet& set,
                                                     const std::optional<SourceRef>& source) {
  if (!source || set.namespace_bindings.empty()) return nullptr;
  auto it = set.namespace_bindings.find(ValueConstraintSource{source->document, source->offset});
  return it == set.namespace_bindings.end() ? nullptr : &it->second;
}

bool values_equal_in_type(std::string_view a, std::string_view b, std::optional<TypeKey> type,
                          SchemaSet& set) {
  // Equal texts pass without a type or validation; "1" and "01" need a type under which both
  // validate.
  if (a == b) return true;
  if (!type) return false;
  auto va = validate_simple_value(a, *type, set);
  if (!va) return false;
  auto vb = validate_simple_value(b, *type, set);
  if (!vb) return false;
  return values_equal_for_constraint(va->value, a, vb->value, b);
}

bool value_constraints_equal(std::string_view a, const NamespaceBindings* bindings_a,
                             std::string_view b, const NamespaceBindings* bindings_b,
                             std::optional<TypeKey> type, SchemaSet& set) {
  auto resolved = qname_constraints_equal(a, bindings_a, b, bindings_b, type, set);
  // No pair means undecided, not unequal. Only here may equal text settle the matter, since "p:x"
  // can name two different things.
  if (!resolved) return values_equal_in_type(a, b, type, set);
  const auto& [x, y] = *resolved;
  if (x.builtin == y.builtin && x.type_key == y.type_key && values_identical(x, y)) return true;
  return values_equal(x, y);
}

}  // namespace corvel
