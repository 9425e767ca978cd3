// Element Declarations Consistent: within one content model, counting extension bases and
// substitution groups, every declaration of one expanded name has the same type.

#include <unordered_map>
#include <unordered_set>

#include "corvel/schema/schema_lookup.hpp"
#include "pipeline/phases.hpp"

namespace corvel {
namespace {

// One declaration found under a name; source is the place an error would point to and may be
// missing.
struct Entry {
  TypeKey type;
  std::optional<SourceRef> source;
};

using HeadIndex = std::unordered_map<ElementKey, std::vector<ElementKey>>;
using NameMap = std::vector<std::pair<QName, std::vector<Entry>>>;  // insertion order

// Pools the declarations reachable from several particles under their expanded names. It keeps
// references to the set and the head index, so both must outlive it.
class Collector {
 public:
  Collector(const SchemaSet& set, const HeadIndex& heads) : set_(set), heads_(heads) {}

  // Walks the term recursively. keys lists the local declarations of the component that owns the
  // particle, and ordinal is the position in that list, shared by the whole walk of that
  // component.
  void particle(const Particle& p, const std::vector<std::optional<ElementKey>>& keys,
                std::size_t& ordinal, std::size_t depth) {
    // Group references can be circular, so the walk gives up beyond the bound and ignores what
    // lies deeper.
    if (depth > walk_bound(set_, 100)) return;
    if (const auto* e = std::get_if<LocalElement>(&p.term)) {
      // A reference uses up a position too; skipping the increment for it would pair later local
      // elements with the wrong keys.
      std::size_t i = ordinal++;
      if (e->ref) {
        if (auto k = lookup_global_element(set_, e->ref->namespace_id, e->ref->local)) {
          substitution_group(*k, p.source);
        }
      } else if (i < keys.size() && keys[i]) {
        const ElementDecl* d = set_.elements.get(*keys[i]);
        if (d && d->name && d->type)
          enter(QName{d->target_namespace, *d->name}, *d->type, d->source);
      }
    } else if (const auto* g = std::get_if<ModelGroupTerm>(&p.term)) {
      if (!g->ref) {
        for (const Particle& c : g->particles) particle(c, keys, ordinal, depth + 1);
        return;
      }
      auto k = lookup_global_group(set_, g->ref->namespace_id, g->ref->local);
      const ModelGroupDef* def = k ? set_.model_groups.get(*k) : nullptr;
      if (!def) return;
      // A referenced group numbers its elements against its own key list, so it starts at 0 and
      // the caller's ordinal stays where it was.
      std::size_t inner = 0;
      for (const Particle& c : def->particles)
        particle(c, def->local_element_keys, inner, depth + 1);
    }
  }

  NameMap& names() { return names_; }

 private:
  // The linear search keeps names in the order met, so the conflict reported for a type does not
  // depend on hashing.
  void enter(const QName& name, TypeKey type, std::optional<SourceRef> source) {
    for (auto& [n, entries] : names_) {
      if (n == name) {
        entries.push_back({type, source});
        return;
      }
    }
    names_.push_back({name, {{type, source}}});
  }

  // Enters the element and its direct and indirect substitutes, with the source of the reference
  // rather than of each declaration.
  void substitution_group(ElementKey start, const std::optional<SourceRef>& source) {
    std::vector<ElementKey> stack{start};
    std::unordered_set<ElementKey> taken;
    while (!stack.empty()) {
      ElementKey k = stack.back();
      stack.pop_back();
      // A circular substitution group would otherwise keep the stack from emptying.
      if (!taken.insert(k).second) continue;
      const ElementDecl* d = set_.elements.get(k);
      // An abstract element is left out before XSD 1.1, yet its members are still followed below.
      if (d && d->name && d->type && (!d->abstract || is_xsd11(set_))) {
        enter(QName{d->target_namespace, *d->name}, *d->type, source);
      }
      if (auto it = heads_.find(k); it != heads_.end()) {
        stack.insert(stack.end(), it->second.begin(), it->second.end());
      }
    }
  }

  const SchemaSet& set_;
  const HeadIndex& heads_;
  NameMap names_;
};

}  // namespace

PhaseStatus check_element_consistency(SchemaSet& set) {
  HeadIndex heads;
  for (auto [k, e] : set.elements) {
    // Turned round from member to head into head to direct members; the collector follows the
    // indirect ones.
    for (ElementKey h : e.substitution_groups) heads[h].push_back(k);
  }
  for (auto [k, t] : set.complex_types) {
    const Particle* p = content_particle(t);
    if (!p) continue;
    Collector c(set, heads);
    std::size_t ordinal = 0;
    c.particle(*p, t.local_element_keys, ordinal, 0);
    const ComplexTypeDef* cur = &t;
    for (int step = 0; step < 100; ++step) {
      // The chain ends at the first step that is not an extension: if T extends B and B restricts
      // A, T and B are collected but A is not.
      if (cur->derivation_method != DerivationMethod::Extension || !cur->base_type ||
          !cur->base_type->is_complex()) {
        break;
      }
      const ComplexTypeDef* base = set.complex_types.get(cur->base_type->complex_key());
      if (!base) break;
      if (const Particle* bp = content_particle(*base)) {
        std::size_t base_ordinal = 0;
        c.particle(*bp, base->local_element_keys, base_ordinal, 0);
      }
      cur = base;
    }
    for (const auto& [name, entries] : c.names()) {
      // Comparing with the first entry is enough, since types that all equal it equal each other.
      // A declaration collected twice does no harm.
      for (std::size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].type == entries[0].type) continue;
        auto at = entries[i].source   ? entries[i].source
                  : entries[0].source ? entries[0].source
                                      : t.source;
        return base::Err(structural(set,
                                    "Element declarations for '" +
                                        component_name(set, name.local, name.namespace_id) +
                                        "' in the same content model (counting "
                                        "substitution-group expansion) have different {type "
                                        "definition}s (§3.8.6.3 / cos-element-consistent)",
                                    at, "cos-element-consistent"));
      }
    }
  }
  return {};
}

}  // namespace corvel
