// The substitution-group map.
#include <vector>

#include "corvel/compiler/substitution_map.hpp"
#include "corvel/schema/schema_lookup.hpp"

namespace corvel {
namespace {

// Follows a resolved reference one link, so a reference and its target share one key. The result
// is empty if either is missing, which lets callers dereference the lookup of a returned key.
std::optional<ElementKey> resolve_slot(const SchemaSet& set, ElementKey key) {
  const ElementDecl* d = set.elements.get(key);
  if (!d) return std::nullopt;
  if (d->resolved_ref) {
    if (!set.elements.get(*d->resolved_ref)) return std::nullopt;
    return *d->resolved_ref;
  }
  return key;
}

TypeKey type_or_any(const SchemaSet& set, const ElementDecl& d) {
  return d.type ? *d.type : TypeKey::complex(builtin_types(set).any_type);
}

}  // namespace

SubstitutionMap build_substitution_map(const SchemaSet& set, XsdVersion version) {
  const bool xsd11 = version != XsdVersion::V1_0;
  // Inverts the declarations: each head maps to the elements that name it directly.
  std::unordered_map<ElementKey, std::vector<ElementKey>> direct;
  for (const auto& [key, decl] : set.elements) {
    for (const ElementKey& head : decl.substitution_groups) direct[head].push_back(key);
  }
  SubstitutionMap map;
  std::unordered_set<ElementKey> handled;
  for (const ElementKey& slot : set.elements.keys()) {
    const std::optional<ElementKey> m_key = resolve_slot(set, slot);
    // Several slots can resolve to one declaration; only the first builds its entry.
    if (!m_key || !handled.insert(*m_key).second) continue;
    const ElementDecl& m = *set.elements.get(*m_key);
    QNameSet names;
    const std::optional<QName> own =
        m.name ? std::optional<QName>(QName{m.target_namespace, *m.name}) : std::nullopt;
    // An abstract element's own name is left out under XSD 1.0 but kept later.
    if (own && (xsd11 || !m.abstract)) names.insert(*own);
    auto members = direct.find(*m_key);
    if (!m.block.has(DerivationSet::kSubstitution) && members != direct.end()) {
      DerivationSet blocked{static_cast<std::uint8_t>((m.final.bits | m.block.bits) & 0x0F)};
      const TypeKey head_type = type_or_any(set, m);
      if (m.type && m.type->is_complex()) {
        if (const ComplexTypeDef* t = set.complex_types.get(m.type->complex_key())) {
          blocked.bits |= t->block.bits & 0x0F;
        }
      }
      std::vector<ElementKey> work = members->second;
      // Keeps the walk finite when groups form a cycle.
      std::unordered_set<ElementKey> visited;
      while (!work.empty()) {
        const ElementKey k = work.back();
        work.pop_back();
        if (!visited.insert(k).second) continue;
        if (const std::optional<ElementKey> x_key = resolve_slot(set, k)) {
          const ElementDecl& x = *set.elements.get(*x_key);
          if (x.name && (xsd11 || !x.abstract) &&
              is_type_derived_from(set, type_or_any(set, x), head_type, blocked)) {
            names.insert(QName{x.target_namespace, *x.name});
          }
        }
        // The walk goes on below a member whose own name was refused, since its members may still
        // qualify.
        if (auto next = direct.find(k); next != direct.end()) {
          for (const ElementKey& n : next->second) {
            if (!visited.contains(n)) work.push_back(n);
          }
        }
      }
    }
    // A set of just the own name is what a lookup miss already means, so it is dropped. An empty
    // set is kept: it makes the element match nothing.
    if (names.size() == 1 && own && names.contains(*own)) continue;
    map.entries_.emplace(*m_key, std::move(names));
  }
  return map;
}

}  // namespace corvel
