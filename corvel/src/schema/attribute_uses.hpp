// Attribute uses as their owner sees them: references followed, form defaults applied.
#pragma once

#include <unordered_set>
#include <vector>

#include "corvel/arenas/schema_set.hpp"

namespace corvel {

struct EffectiveAttribute {
  std::optional<std::string> fixed;
  std::optional<std::string> default_value;
  std::optional<NameId> namespace_id;
  std::optional<SourceRef> fixed_source;  // keys the namespace bindings of the fixed value
  std::optional<TypeKey> type;
  NameId local_name = 0;
  bool inheritable = false;
  AttributeUseKind use = AttributeUseKind::Optional;

  bool same_name(const EffectiveAttribute& o) const {
    return local_name == o.local_name && namespace_id == o.namespace_id;
  }
};

// The namespace of a local attribute declaration: explicit, or its document's when it is
// qualified by its form or the document's attributeFormDefault.
std::optional<NameId> local_attribute_namespace(const SchemaSet& set, const AttributeUse& use);

// None when the use cannot name an attribute.
std::optional<EffectiveAttribute> effective_attribute_use(const SchemaSet& set,
                                                          const AttributeUse& use,
                                                          const AttributeUseType* entry);

// One attribute use counted once: a resolved reference by its declaration, any other use by
// its owner and position.
struct AttributeUseIdentity {
  std::uint8_t kind = 0;  // 0 declaration, 1 complex type, 2 attribute group
  std::uint32_t index = 0;
  std::uint32_t version = 0;
  std::size_t position = 0;
  friend bool operator==(const AttributeUseIdentity&, const AttributeUseIdentity&) = default;
};
struct AttributeUseIdentityHash {
  std::size_t operator()(const AttributeUseIdentity& i) const {
    return (std::size_t{i.index} * 31 + i.version) * 131 + i.position * 7 + i.kind;
  }
};
using IdentitySet = std::unordered_set<AttributeUseIdentity, AttributeUseIdentityHash>;

// Appends the uses an attribute group contributes (its redirect, its nested groups), each
// declaration once.
void collect_attribute_uses(const SchemaSet& set, AttributeGroupKey group,
                            std::unordered_set<AttributeGroupKey>& expanding, IdentitySet& taken,
                            std::vector<EffectiveAttribute>& out);

}  // namespace corvel
