// The questions every stage asks a schema set: which global component has this expanded
// name, which built-in type has this name or code, and whether one type derives from another.
//
//   auto t = lookup_global_type(set, ns, local);               // optional<TypeKey>
//   auto s = lookup_builtin_type(set, QName{xs, intern(set.name_table, "string")});
//   bool ok = is_type_derived_from(set, derived, base, DerivationSet{});
//
// All queries only read the set and report no error: a key that does not resolve, an unknown
// name or a cycle in a base chain gives the negative answer. Safe from any thread once the
// set is built. A set without its built-in registry stops the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corvel/arenas/schema_set.hpp"

namespace corvel {

// Global components by expanded name (no namespace is its own key). Nothing is interned.
std::optional<TypeKey> lookup_global_type(const SchemaSet& set, std::optional<NameId> ns,
                                          NameId local);
std::optional<ElementKey> lookup_global_element(const SchemaSet& set, std::optional<NameId> ns,
                                                NameId local);
std::optional<AttributeKey> lookup_global_attribute(const SchemaSet& set, std::optional<NameId> ns,
                                                    NameId local);
std::optional<AttributeGroupKey> lookup_global_attribute_group(const SchemaSet& set,
                                                               std::optional<NameId> ns,
                                                               NameId local);
std::optional<ModelGroupKey> lookup_global_group(const SchemaSet& set, std::optional<NameId> ns,
                                                 NameId local);
std::optional<NotationKey> lookup_global_notation(const SchemaSet& set, std::optional<NameId> ns,
                                                  NameId local);
std::optional<IdentityConstraintKey> lookup_global_identity_constraint(const SchemaSet& set,
                                                                       std::optional<NameId> ns,
                                                                       NameId local);

// A built-in type by its name in the XML Schema namespace: "anyType" gives the complex
// xs:anyType, other names the built-in simple type registered by name. None for any other
// namespace and for the four types known by code only (anyAtomicType, untypedAtomic,
// yearMonthDuration, dayTimeDuration).
std::optional<TypeKey> lookup_builtin_type(const SchemaSet& set, const QName& name);

// The key of a built-in code: by_code first, then the four fixed fields.
std::optional<SimpleTypeKey> builtin_type_key(const BuiltinTypes& builtins, BuiltInType code);

// The built-in base of a built-in simple type (the fixed table of XML Schema); none for
// xs:anySimpleType, for keys that are not built-ins and for stale keys.
std::optional<SimpleTypeKey> builtin_base_type(const BuiltinTypes& builtins, SimpleTypeKey key);

// True when `derived` is `base` or derives from it without a step by a blocked method
// (extension, restriction, list and union count). xs:anyType is the base of every type.
bool is_type_derived_from(const SchemaSet& set, TypeKey derived, TypeKey base,
                          DerivationSet blocked);
// The simple-type part of the above; a union without facets counts as derived from by the
// types derived from one of its members.
bool is_simple_type_derived_via(const SchemaSet& set, SimpleTypeKey derived, SimpleTypeKey base,
                                DerivationSet blocked);
// True when `derived` is `base` or `base` is an ancestor of it; no blocking, no unions.
bool is_simple_type_derived_from(const SchemaSet& set, SimpleTypeKey derived, SimpleTypeKey base);

// True when the type, its simple content, its list item type or any union member derives
// from xs:QName or xs:NOTATION. Callers pass depth 0; the walk ends at depth 64.
bool is_qname_or_notation_type(TypeKey type, const SchemaSet& set, std::uint32_t depth = 0);

// A text normalised by the white-space rule of a type: its whiteSpace facet (from the type or
// the nearest base that has one), else the built-in default; lists collapse; a union takes the
// rule of the first member that accepts the text.
struct WhitespaceNormalization {
  enum class Kind : std::uint8_t { Unchanged = 0, Changed = 1, Undetermined = 2 };
  Kind kind = Kind::Unchanged;
  std::string text;  // for Changed
};
WhitespaceNormalization whitespace_normalize_for_type(std::string_view text, TypeKey type,
                                                      const SchemaSet& set);

}  // namespace corvel
