// Local element declarations of content models get element declarations of their own, with
// their identity constraints registered and identity-constraint names kept unique per schema
// document.

#include <unordered_map>
#include <unordered_set>

#include "corvel/schema/schema_lookup.hpp"
#include "schema/particle_walk.hpp"
#include "schema/resolver.hpp"

namespace corvel {
namespace {

// Decides how register_one treats a type it cannot settle: for ComplexType an unknown type name is
// an error and an absent one means the any type, while for ModelGroup the type stays unset and no
// error is raised.
enum class Owner { ComplexType, ModelGroup };

// A copy of one declaration together with its owner's key in parts. The owner is looked up again
// from index and version at each use, so no pointer to it is held while registration changes the
// set.
struct Collected {
  LocalElement decl;
  std::uint32_t owner_index = 0;
  std::uint32_t owner_version = 0;
  std::optional<NameId> owner_namespace;
  // Position given by the particle walk. It indexes both local_element_types and
  // local_element_keys of the owner, so the three must keep the same numbering.
  std::size_t ordinal = 0;
};

void collect_local_elements(const std::vector<Particle>& particles, std::uint32_t index,
                            std::uint32_t version, std::optional<NameId> ns,
                            std::vector<Collected>& out) {
  std::size_t ordinal = 0;
  for_each_element_particle(particles, ordinal,
                            [&](std::size_t i, const LocalElement& e, const Particle& p) {
                              // The index comes from the walk and not from the size of out, so
                              // skipping a reference does not renumber the elements after it.
                              if (e.ref) return;
                              Collected c{e, index, version, ns, i};
                              // The particle's position stands in for a missing one, because the
                              // document defaults and the error reports below are found through
                              // decl.source.
                              if (!c.decl.source) c.decl.source = p.source;
                              out.push_back(std::move(c));
                            });
}

using NameSets = std::unordered_map<DocumentId, std::unordered_set<NameId>>;

// An explicit target namespace wins, then the element's own form, then the document's default.
// With form "unqualified" the result is none even if the document has a target namespace.
std::optional<NameId> element_namespace(const SchemaSet& set, const Collected& c) {
  const LocalElement& d = c.decl;
  if (d.target_namespace) return d.target_namespace;
  const SchemaDocument* doc = source_document(set, d.source);
  bool qualified;
  if (d.form == "qualified") {
    qualified = true;
  } else if (d.form == "unqualified") {
    qualified = false;
  } else {
    // Without a document there is no default to read, and the element counts as unqualified.
    qualified = doc && doc->element_form_qualified;
  }
  if (!qualified) return std::nullopt;
  // Reached without a document only when form is "qualified"; the owner's namespace is then used.
  return doc ? doc->target_namespace : c.owner_namespace;
}

template <class OwnerRecord>
base::Result<ElementKey, SchemaError> register_one(SchemaSet& set, const Collected& c, Owner owner,
                                                   NameSets& names) {
  // Elements and constraints registered before an error stay in the set, as nothing here is rolled
  // back.
  const LocalElement& d = c.decl;
  // Type.
  std::optional<TypeKey> type;
  const QName* type_ref = type_name(d.type_ref);
  // Checked before any lookup, so a name from a namespace that is not imported fails even when the
  // type is already recorded on the owner.
  if (type_ref) {
    if (auto s = check_reference_imported(set, type_ref->namespace_id, type_ref->local, d.source,
                                          "Type");
        !s) {
      return base::Err(s.error());
    }
  }
  const OwnerRecord* record = nullptr;
  if constexpr (std::is_same_v<OwnerRecord, ComplexTypeDef>) {
    record = set.complex_types.get(ComplexTypeKey{c.owner_index, c.owner_version});
  } else {
    record = set.model_groups.get(ModelGroupKey{c.owner_index, c.owner_version});
  }
  // A type already recorded for this ordinal takes precedence over the name. The vector may be
  // shorter than the ordinal, hence the size test.
  if (record && c.ordinal < record->local_element_types.size() &&
      record->local_element_types[c.ordinal]) {
    type = record->local_element_types[c.ordinal];
  } else if (type_ref) {
    // Global types are tried before the built-in ones.
    type = lookup_global_type(set, type_ref->namespace_id, type_ref->local);
    if (!type) type = lookup_builtin_type(set, *type_ref);
    if (!type && owner == Owner::ComplexType) {
      return base::Err(
          structural(set,
                     "Type reference '" +
                         expanded_name(set.name_table, type_ref->namespace_id, type_ref->local) +
                         "' on local element not found",
                     d.source, "src-resolve"));
    }
  } else if (is_absent(d.type_ref) && owner == Owner::ComplexType) {
    type = TypeKey::complex(builtin_types(set).any_type);
  }

  ElementDecl e;
  e.name = d.name;
  e.target_namespace = element_namespace(set, c);
  e.type_ref = d.type_ref;
  e.type = type;
  e.default_value = d.default_value;
  e.fixed_value = d.fixed_value;
  e.nillable = d.nillable;
  e.abstract = d.abstract;
  e.form = d.form;
  e.annotation = d.annotation;
  e.source = d.source;
  e.id = d.id;

  // Identity constraints, named once per schema document.
  for (const IdentityConstraintDef& ic : d.identity_constraints) {
    if (ic.source) {
      // The names start with those of existing_names and grow here, so a clash is found both with
      // earlier registrations and within this run. The same name in two documents is allowed, and
      // a constraint without a source is not compared.
      if (!names[ic.source->document].insert(ic.name).second) {
        return base::Err(structural(set,
                                    "Duplicate identity constraint name '" +
                                        schema_name_string(set, ic.name) + "' in schema document",
                                    ic.source, "ic-unique"));
      }
    }
    IdentityConstraintKey k = set.identity_constraints.insert(ic);
    // Filed under the owner's namespace, not the element's, which is none for an unqualified
    // element.
    set.globals[c.owner_namespace].identity_constraints[ic.name] = k;
    e.identity_constraints.push_back(k);
  }
  for (const IdentityConstraintRef& r : d.identity_constraint_refs) {
    auto k = resolve_identity_constraint_ref(r.kind, r.ref, r.source, c.owner_namespace, set);
    if (!k) return base::Err(k.error());
    e.identity_constraints.push_back(*k);
  }

  const SchemaDocument* doc = source_document(set, d.source);
  // The element's own value wins, even an empty one; then comes the document default, then the
  // empty set.
  e.block = d.block ? *d.block : doc ? doc->block_default : DerivationSet{};
  e.final = d.final ? *d.final : doc ? doc->final_default : DerivationSet{};

  ElementKey key = set.elements.insert(std::move(e));
  clear_value_caches(set);
  return key;
}

template <class OwnerRecord>
void record_key(OwnerRecord* owner, std::size_t ordinal, ElementKey key) {
  if (!owner) return;
  // Growing leaves the slots in between without a key: ordinal 2 on an empty vector gives size 3,
  // with 0 and 1 unset.
  if (owner->local_element_keys.size() <= ordinal) owner->local_element_keys.resize(ordinal + 1);
  owner->local_element_keys[ordinal] = key;
}

NameSets existing_names(const SchemaSet& set) {
  NameSets names;
  for (auto [k, ic] : set.identity_constraints) {
    if (ic.source) names[ic.source->document].insert(ic.name);
  }
  return names;
}

}  // namespace

// Collects from all types first and registers afterwards, so the set is not changed while its
// complex types are being iterated. The first error ends the run.
PhaseStatus register_local_elements(SchemaSet& set) {
  std::vector<Collected> collected;
  for (auto [k, t] : set.complex_types) {
    const Particle* p = content_particle(t);
    const auto* g = p ? std::get_if<ModelGroupTerm>(&p->term) : nullptr;
    if (g) collect_local_elements(g->particles, k.index, k.version, t.target_namespace, collected);
  }
  // Elements that already have a key are dropped, which makes a repeated call harmless. Otherwise
  // they would be inserted twice, and their identity constraints would clash with their own names
  // from existing_names.
  std::erase_if(collected, [&](const Collected& c) {
    const ComplexTypeDef* t = set.complex_types.get(ComplexTypeKey{c.owner_index, c.owner_version});
    return t && c.ordinal < t->local_element_keys.size() && t->local_element_keys[c.ordinal];
  });
  NameSets names = existing_names(set);
  for (const Collected& c : collected) {
    auto k = register_one<ComplexTypeDef>(set, c, Owner::ComplexType, names);
    if (!k) return base::Err(k.error());
    record_key(set.complex_types.get(ComplexTypeKey{c.owner_index, c.owner_version}), c.ordinal,
               *k);
  }
  return {};
}

// Works like register_local_elements but does not look at keys already recorded, so it expects
// groups whose local elements have not been registered yet.
PhaseStatus register_group_local_elements(SchemaSet& set) {
  std::vector<Collected> collected;
  for (auto [k, g] : set.model_groups) {
    collect_local_elements(g.particles, k.index, k.version, g.target_namespace, collected);
  }
  NameSets names = existing_names(set);
  for (const Collected& c : collected) {
    auto k = register_one<ModelGroupDef>(set, c, Owner::ModelGroup, names);
    if (!k) return base::Err(k.error());
    record_key(set.model_groups.get(ModelGroupKey{c.owner_index, c.owner_version}), c.ordinal, *k);
  }
  return {};
}

}  // namespace corvel
