// Simple values in the instance: the steps shared by attribute values, element values and
// defaulted attributes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "corvel/types/typed_value.hpp"
#include "validation/validator.hpp"

namespace corvel::validation {

// What QName resolution of a value gave.
struct QNameResolution {
  enum class Kind : std::uint8_t { Nothing, Resolved, UndefinedPrefix };
  Kind kind = Kind::Nothing;
  std::optional<TypedValue> value;
  std::string prefix;
};

// A list (or union-wrapped list) with its QName and NOTATION items resolved.
QNameResolution resolve_qname_list_items(const TypedValue& value, const NamespaceBindings& bindings,
                                         NameTable& table);
// An atomic QName or NOTATION value held as text, or a list of such, resolved.
QNameResolution resolve_value_qnames(SchemaSet& set, const std::optional<TypedValue>& value,
                                     std::string_view text, const NamespaceBindings* bindings);
// The value an identity field must use for a QName or NOTATION still held as text.
std::optional<TypedValue> resolve_key_qname(const std::optional<TypedValue>& value,
                                            std::string_view text,
                                            const NamespaceBindings* bindings, NameTable& table);

bool value_matches_fixed(std::string_view text, const TypedValue& value, std::string_view fixed,
                         const NamespaceBindings* fixed_bindings, std::optional<TypeKey> type,
                         SchemaSet& set);
bool typed_values_equal(const TypedValue& a, const TypedValue& b);

// Types whose values register IDs or IDREFs or name ENTITYs.
bool is_id_family_type(std::optional<TypeKey> type, const SchemaSet& set, std::uint32_t depth);

// A resolver over bindings that may be absent.
struct OptionalResolver {
  explicit OptionalResolver(const NamespaceBindings* b, const NameTable& t) {
    if (b) resolver.emplace(*b, t);
  }
  const PrefixResolver* get() const { return resolver ? &*resolver : nullptr; }
  std::optional<BindingsResolver> resolver;
};

// One effective attribute use as the runtime sees it.
// The use as a runtime record; `owner_namespace` stands in when the use records no document.
RuntimeAttributeUse runtime_use(const SchemaSet& set, const AttributeUse& use,
                                const AttributeUseType* resolved,
                                std::optional<NameId> owner_namespace);
std::vector<RuntimeAttributeUse> collect_group_attribute_uses(
    const SchemaSet& set, const std::vector<AttributeGroupKey>& groups);

}  // namespace corvel::validation
