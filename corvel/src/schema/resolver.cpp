// Reference resolution: every QName reference of the set becomes an arena key, in a fixed walk
// order that decides which error a schema with several faults reports.

#include "schema/resolver.hpp"

#include <algorithm>
#include <unordered_set>

#include "corvel/schema/schema_lookup.hpp"
#include "schema/particle_walk.hpp"

namespace corvel {
namespace {

// These names have fixed ids, so a namespace can be compared as a number without looking up its
// text.
constexpr NameId kXsd = static_cast<NameId>(WellKnownName::XsdNamespace);
constexpr NameId kXsi = static_cast<NameId>(WellKnownName::XsiNamespace);

std::string document_name(const SchemaSet& set, std::optional<DocumentId> d) {
  return d && *d < set.documents.size() ? set.documents[*d].uri : std::string("unknown");
}

// Adds where a missing name was last recorded. A directly declared component and one without an
// origin both give an empty string, which not_found takes as a sign to try the next kind.
std::string source_suffix(const SchemaSet& set, const QName& ref, ComponentKind kind) {
  auto it = set.component_origins.find(ComponentName{kind, ref.namespace_id, ref.local});
  if (it == set.component_origins.end()) return "";
  const ComponentOrigin& o = it->second;
  switch (o.kind) {
    case ComponentOrigin::Kind::IncludedBy:
      return " (included by " + document_name(set, o.including) + ")";
    case ComponentOrigin::Kind::Redefined:
      return " (originally in " + document_name(set, o.original) + ", redefined by " +
             document_name(set, o.redefining) + ")";
    case ComponentOrigin::Kind::Direct:
      break;
  }
  return "";
}

std::string not_found(const SchemaSet& set, const QName& ref, std::string_view word,
                      std::initializer_list<ComponentKind> kinds) {
  std::string suffix;
  // The first kind with something to say supplies the suffix. For types, a simple type's origin is
  // thus preferred over that of a complex type with the same name.
  for (ComponentKind k : kinds) {
    suffix = source_suffix(set, ref, k);
    if (!suffix.empty()) break;
  }
  return std::string(word) + " '" + expanded_name(set.name_table, ref.namespace_id, ref.local) +
         "' not found" + suffix;
}

SchemaError not_found_error(const SchemaSet& set, const QName& ref, std::string_view word,
                            std::initializer_list<ComponentKind> kinds,
                            const std::optional<SourceRef>& position) {
  return structural(set, not_found(set, ref, word, kinds), position, "src-resolve");
}

template <class Key, class Lookup>
base::Result<Key, SchemaError> resolve_named(const SchemaSet& set, const QName& ref,
                                             const std::optional<SourceRef>& position,
                                             std::string_view word, ComponentKind kind,
                                             Lookup lookup) {
  // The import rule comes before the lookup, so a component that exists in the set but whose
  // namespace the referring document has not imported yields the import error, not a not-found
  // message.
  if (auto s = check_reference_imported(set, ref.namespace_id, ref.local, position, word); !s) {
    return base::Err(s.error());
  }
  if (auto k = lookup(set, ref.namespace_id, ref.local)) return *k;
  return base::Err(not_found_error(set, ref, word, {kind}, position));
}

base::Result<ElementKey, SchemaError> resolve_element_ref(const SchemaSet& set, const QName& ref,
                                                          const std::optional<SourceRef>& pos) {
  return resolve_named<ElementKey>(set, ref, pos, "Element", ComponentKind::Element,
                                   lookup_global_element);
}
base::Result<AttributeKey, SchemaError> resolve_attribute_ref(const SchemaSet& set,
                                                              const QName& ref,
                                                              const std::optional<SourceRef>& pos) {
  return resolve_named<AttributeKey>(set, ref, pos, "Attribute", ComponentKind::Attribute,
                                     lookup_global_attribute);
}
base::Result<AttributeGroupKey, SchemaError> resolve_attribute_group_ref(
    const SchemaSet& set, const QName& ref, const std::optional<SourceRef>& pos) {
  return resolve_named<AttributeGroupKey>(set, ref, pos, "Attribute group",
                                          ComponentKind::AttributeGroup,
                                          lookup_global_attribute_group);
}
base::Result<ModelGroupKey, SchemaError> resolve_group_ref(const SchemaSet& set, const QName& ref,
                                                           const std::optional<SourceRef>& pos) {
  return resolve_named<ModelGroupKey>(set, ref, pos, "Group", ComponentKind::ModelGroup,
                                      lookup_global_group);
}

// Both parts must match, and two absent namespaces count as equal. An unnamed component cannot
// name itself.
bool names_itself(const QName& ref, std::optional<NameId> local, std::optional<NameId> ns) {
  return local && ref.local == *local && ref.namespace_id == ns;
}

// The type of an XSD 1.0 element or list item whose name cannot be found is no error of the
// build: the message is kept and reported when an instance meets the component.
struct SoftType {
  // On success exactly one of the two members is set: the type, or the message that stands in for
  // it.
  std::optional<TypeKey> type;
  std::optional<DeferredError> deferred;
};

base::Result<SoftType, SchemaError> resolve_soft_type(const SchemaSet& set, const QName& ref,
                                                      const std::optional<SourceRef>& position,
                                                      std::string_view deferred_word) {
  // XSD 1.1 has no deferral here: a missing type is an error at once, and the deferred member
  // stays empty.
  if (is_xsd11(set)) {
    auto t = resolve_type_ref(set, ref, position);
    if (!t) return base::Err(t.error());
    return SoftType{*t, std::nullopt};
  }
  if (auto t = lookup_builtin_type(set, ref)) return SoftType{*t, std::nullopt};
  // Even in XSD 1.0 only the missing name is deferred. Breaking the import rule fails the build
  // straight away.
  if (auto s = check_reference_imported(set, ref.namespace_id, ref.local, position, "Type"); !s) {
    return base::Err(s.error());
  }
  if (auto t = lookup_global_type(set, ref.namespace_id, ref.local)) {
    return SoftType{*t, std::nullopt};
  }
  std::string message =
      not_found(set, ref, deferred_word, {ComponentKind::SimpleType, ComponentKind::ComplexType});
  // The kept message also names documents that could not be read, if there are any to report,
  // since the missing type may have been in one of them.
  if (auto suffix = append_unreadable_documents(set)) message += *suffix;
  return SoftType{std::nullopt, DeferredError{std::move(message), position}};
}

// A component's counts join the walk's once all its references resolved.
void add_counters(ResolutionCounters& total, const ResolutionCounters& c) {
  total.type_refs_resolved += c.type_refs_resolved;
  total.element_refs_resolved += c.element_refs_resolved;
  total.attribute_refs_resolved += c.attribute_refs_resolved;
  total.group_refs_resolved += c.group_refs_resolved;
  total.attribute_group_refs_resolved += c.attribute_group_refs_resolved;
  total.notations_counted += c.notations_counted;
  total.reference_errors += c.reference_errors;
}

// The running state of one resolution: counters and the errors collected in walk order.
struct Walk {
  SchemaSet& set;
  ResolutionCounters counters;
  std::vector<SchemaError> errors;
};

// Element declarations: their types, refs and substitution-group heads; then the declarations
// without a type take one from their heads, else xs:anyType.
void resolve_elements(Walk& w, const std::vector<ElementKey>& keys) {
  SchemaSet& set = w.set;
  for (ElementKey k : keys) {
    const ElementDecl* e = set.elements.get(k);
    if (!e) {
      w.errors.push_back(schema_error::Internal{"Element not found in arena"});
      continue;
    }
    // Results are gathered in locals and written back after the last reference has resolved. An
    // element that fails keeps its former state, adds one error and contributes nothing to the
    // counters.
    std::optional<TypeKey> type = e->type;
    std::optional<DeferredError> deferred = e->deferred_type_error;
    std::optional<ElementKey> resolved_ref = e->resolved_ref;
    std::vector<ElementKey> heads;
    ResolutionCounters c;
    auto fail = [&](SchemaError err) { w.errors.push_back(std::move(err)); };
    // A type that is already set, such as one from an earlier resolution, is neither looked up nor
    // counted again.
    if (!type) {
      if (const QName* name = type_name(e->type_ref)) {
        auto t = resolve_soft_type(set, *name, e->source, "Type");
        if (!t) {
          fail(t.error());
          continue;
        }
        type = t->type;
        if (t->type) ++c.type_refs_resolved;
        if (t->deferred) deferred = t->deferred;
      }
    }
    if (e->ref) {
      auto r = resolve_element_ref(set, *e->ref, e->source);
      if (!r) {
        fail(r.error());
        continue;
      }
      resolved_ref = *r;
      ++c.element_refs_resolved;
    }
    bool failed = false;
    for (const QName& h : e->substitution_group_refs) {
      // In XSD 1.1 a head that cannot be found is an error. The continue skips the lenient XSD 1.0
      // handling below.
      if (is_xsd11(set)) {
        auto r = resolve_element_ref(set, h, e->source);
        if (!r) {
          fail(r.error());
          failed = true;
          break;
        }
        heads.push_back(*r);
        ++c.element_refs_resolved;
        continue;
      }
      if (auto s = check_reference_imported(set, h.namespace_id, h.local, e->source, "Element");
          !s) {
        fail(s.error());
        failed = true;
        break;
      }
      // XSD 1.0: a head that names no element is dropped.
      if (auto r = lookup_global_element(set, h.namespace_id, h.local)) {
        heads.push_back(*r);
        ++c.element_refs_resolved;
      }
    }
    if (failed) continue;
    ElementDecl* m = set.elements.get(k);
    m->type = type;
    m->deferred_type_error = deferred;
    m->resolved_ref = resolved_ref;
    // Without head names the stored list is left alone. With names it is replaced, even by an
    // empty list when all the heads were dropped.
    if (!e->substitution_group_refs.empty()) m->substitution_groups = std::move(heads);
    add_counters(w.counters, c);
  }
  // Elements that failed above are still untyped. Going on would let them inherit a type or be
  // given xs:anyType as if nothing had been wrong.
  if (!w.errors.empty()) return;

  // Elements with a resolved ref are excluded, so the loops below give them no type of their own.
  // A deferred error also excludes an element, which keeps its message from being masked by a
  // default.
  auto untyped = [](const ElementDecl& e) {
    return !e.type && !e.resolved_ref && !e.deferred_type_error;
  };
  // An untyped member takes the type of its head; heads may take theirs from further heads.
  for (bool changed = true; changed;) {
    changed = false;
    for (ElementKey k : keys) {
      ElementDecl* e = set.elements.get(k);
      if (!e || !untyped(*e) || e->substitution_groups.empty()) continue;
      for (ElementKey h : e->substitution_groups) {
        const ElementDecl* head = set.elements.get(h);
        if (head && head->type) {
          e->type = head->type;
          changed = true;
          break;
        }
      }
    }
  }
  // This runs after the types have spread, so a head with a real type takes precedence over one
  // with a deferred error. The copied message makes untyped() false, and the last loop then leaves
  // the element alone.
  for (ElementKey k : keys) {
    ElementDecl* e = set.elements.get(k);
    if (!e || !untyped(*e)) continue;
    for (ElementKey h : e->substitution_groups) {
      const ElementDecl* head = set.elements.get(h);
      if (head && head->deferred_type_error) {
        e->deferred_type_error = head->deferred_type_error;
        break;
      }
    }
  }
  const BuiltinTypes& b = builtin_types(set);
  for (ElementKey k : keys) {
    ElementDecl* e = set.elements.get(k);
    // What is still untyped here has neither a type of its own nor one from a head. The key is
    // built as complex because xs:anyType is a complex type.
    if (e && untyped(*e)) e->type = TypeKey::complex(b.any_type);
  }
}

// Attribute declarations: their types and refs.
void resolve_attributes(Walk& w, const std::vector<AttributeKey>& keys) {
  SchemaSet& set = w.set;
  for (AttributeKey k : keys) {
    const AttributeDecl* a = set.attributes.get(k);
    if (!a) {
      w.errors.push_back(schema_error::Internal{"Attribute not found in arena"});
      continue;
    }
    std::optional<TypeKey> type = a->type;
    std::optional<AttributeKey> ref = a->resolved_ref;
    ResolutionCounters c;
    if (!type) {
      // Attributes have no deferral in either version: a type that cannot be found is an error. An
      // attribute that names no type stays without one here.
      if (const QName* name = type_name(a->type_ref)) {
        auto t = resolve_type_ref(set, *name, a->source);
        if (!t) {
          w.errors.push_back(t.error());
          continue;
        }
        type = *t;
        ++c.type_refs_resolved;
      }
    }
    if (a->ref) {
      auto r = resolve_attribute_ref(set, *a->ref, a->source);
      if (!r) {
        w.errors.push_back(r.error());
        continue;
      }
      ref = *r;
      ++c.attribute_refs_resolved;
    }
    // Written after both lookups, so an attribute with a failed reference keeps what it had.
    AttributeDecl* m = set.attributes.get(k);
    m->type = type;
    m->resolved_ref = ref;
    add_counters(w.counters, c);
  }
}

// The base, item and member types of one simple type; `members_done` remembers the types
// whose member names resolved.
PhaseStatus resolve_simple_type_refs(Walk& w, SimpleTypeKey k,
                                     std::unordered_set<SimpleTypeKey>& members_done) {
  SchemaSet& set = w.set;
  const SimpleTypeDef* t = set.simple_types.get(k);
  if (!t) return base::Err(SchemaError(schema_error::Internal{"Simple type not found in arena"}));
  // Works on copies, so the early returns below leave the definition as it was. resolve_references
  // calls this twice for a type, and values stored by the first call are then taken as given.
  std::optional<TypeKey> base = t->base_type;
  std::optional<TypeKey> item = t->item_type;
  std::optional<DeferredError> deferred = t->deferred_item_error;
  std::vector<std::optional<TypeKey>> members = t->member_types;
  ResolutionCounters c;
  if (!base) {
    if (const QName* name = type_name(t->base_ref)) {
      // After a redefinition the global name leads to the new type. Looking it up here would make
      // the type its own base, so its own name is led to the type it replaced.
      if (t->redefined_original && names_itself(*name, t->name, t->target_namespace)) {
        base = TypeKey::simple(*t->redefined_original);
      } else {
        auto r = resolve_type_ref(set, *name, t->source);
        if (!r) return base::Err(r.error());
        base = *r;
      }
      ++c.type_refs_resolved;
    }
  }
  if (!item) {
    if (const QName* name = type_name(t->item_ref)) {
      auto r = resolve_soft_type(set, *name, t->source, "List item type");
      if (!r) return base::Err(r.error());
      item = r->type;
      if (r->type) ++c.type_refs_resolved;
      if (r->deferred) deferred = r->deferred;
    }
  }
  bool members_resolved = false;
  // Named members are put in front of the stored ones, so doing this twice would repeat them. With
  // names A and B and a stored X, the first call gives A, B, X; a second without this guard would
  // give A, B, A, B, X.
  if (!members_done.count(k)) {
    std::vector<std::optional<TypeKey>> named;
    for (const TypeRef& m : t->member_refs) {
      const QName* name = type_name(m);
      if (!name) continue;
      auto r = resolve_type_ref(set, *name, t->source);
      if (!r) return base::Err(r.error());
      named.push_back(*r);
      ++c.type_refs_resolved;
    }
    // The lifted anonymous members follow the named ones.
    for (const auto& stored : members) {
      // Empty slots are dropped, so afterwards positions in the list no longer correspond to the
      // slots that were stored before.
      if (stored) named.push_back(stored);
    }
    members = std::move(named);
    members_resolved = true;
  }
  // A list or union that names no base derives from xs:anySimpleType. An atomic type without one
  // is left as it is.
  if (!base && t->variety != Variety::Atomic) {
    base = TypeKey::simple(builtin_types(set).any_simple_type);
  }

  clear_value_caches(set);
  SimpleTypeDef* m = set.simple_types.get(k);
  m->base_type = base;
  m->item_type = item;
  m->deferred_item_error = deferred;
  m->member_types = std::move(members);
  // Marked only now, since a failure above returns without storing the members and the next call
  // has to try them again.
  if (members_resolved) members_done.insert(k);
  add_counters(w.counters, c);

  // A restriction takes over what its base is at this moment.
  if (base && base->is_simple()) {
    const SimpleTypeDef* b = set.simple_types.get(base->simple_key());
    // A type that is its own base has nothing to take over.
    if (b && b != m) {
      if (m->variety == Variety::Atomic && b->variety != Variety::Atomic) m->variety = b->variety;
      if (b->variety == Variety::List) {
        // The base fills gaps only; an item type that the restriction already has is kept.
        if (!m->item_type) m->item_type = b->item_type;
        if (!m->deferred_item_error) m->deferred_item_error = b->deferred_item_error;
      }
      // Members taken over in the first pass survive the second, because the type is by then in
      // members_done and its list is written back unchanged.
      if (b->variety == Variety::Union && m->member_types.empty()) {
        m->member_types = b->member_types;
      }
    }
  }
  return {};
}

// The type and ref of one attribute use, with the previous resolution as fallback.
base::Result<AttributeUseType, SchemaError> resolve_use(const SchemaSet& set, const AttributeUse& u,
                                                        const AttributeUseType* previous,
                                                        ResolutionCounters& c) {
  // Unlike in the particle functions, a named type is looked up again here even if an earlier
  // result exists. The earlier result serves uses that name no type or attribute.
  AttributeUseType out;
  if (const QName* name = type_name(u.type_ref)) {
    auto r = resolve_type_ref(set, *name, u.source);
    if (!r) return base::Err(r.error());
    out.type = *r;
    ++c.type_refs_resolved;
  } else if (previous) {
    out.type = previous->type;
  }
  if (u.ref) {
    auto r = resolve_attribute_ref(set, *u.ref, u.source);
    if (!r) return base::Err(r.error());
    out.ref = *r;
    ++c.attribute_refs_resolved;
  } else if (previous) {
    out.ref = previous->ref;
  }
  return out;
}

base::Result<std::vector<AttributeUseType>, SchemaError> resolve_uses(
    const SchemaSet& set, const std::vector<AttributeUse>& uses,
    const std::vector<AttributeUseType>& previous, ResolutionCounters& c) {
  std::vector<AttributeUseType> out;
  // Uses and results correspond by index. An earlier list that is shorter, or empty on the first
  // resolution, simply offers no fallback for the remaining uses.
  for (std::size_t i = 0; i < uses.size(); ++i) {
    auto r = resolve_use(set, uses[i], i < previous.size() ? &previous[i] : nullptr, c);
    if (!r) return base::Err(r.error());
    out.push_back(*r);
  }
  return out;
}

// The base may be named on the type or inside its simple or complex content; the first place found
// wins, and null means that none is named.
const QName* complex_base_name(const ComplexTypeDef& t) {
  if (const QName* n = type_name(t.base_ref)) return n;
  if (const auto* s = std::get_if<SimpleContent>(&t.content)) return s->base ? &*s->base : nullptr;
  if (const auto* c = std::get_if<ComplexContent>(&t.content)) return c->base ? &*c->base : nullptr;
  return nullptr;
}

// Complex types: their base types, attribute groups and attribute uses.
void resolve_complex_types(Walk& w, const std::vector<ComplexTypeKey>& keys) {
  SchemaSet& set = w.set;
  for (ComplexTypeKey k : keys) {
    const ComplexTypeDef* t = set.complex_types.get(k);
    if (!t) {
      w.errors.push_back(schema_error::Internal{"Complex type not found in arena"});
      continue;
    }
    ResolutionCounters c;
    std::optional<TypeKey> base = t->base_type;
    if (!base) {
      if (const QName* name = complex_base_name(*t)) {
        // The redefined type's own name stands for the type it replaced; the global lookup would
        // return this very type.
        if (t->redefined_original && names_itself(*name, t->name, t->target_namespace)) {
          base = TypeKey::complex(*t->redefined_original);
        } else {
          auto r = resolve_type_ref(set, *name, t->source);
          if (!r) {
            w.errors.push_back(r.error());
            continue;
          }
          base = *r;
        }
        ++c.type_refs_resolved;
      }
    }
    std::vector<AttributeGroupKey> groups;
    bool failed = false;
    for (const QName& g : t->attribute_group_refs) {
      auto r = resolve_attribute_group_ref(set, g, t->source);
      if (!r) {
        w.errors.push_back(r.error());
        failed = true;
        break;
      }
      groups.push_back(*r);
      ++c.attribute_group_refs_resolved;
    }
    // The break above left only the inner loop; this skips the whole type, so it stores nothing
    // and reports a single error.
    if (failed) continue;
    auto uses = resolve_uses(set, t->attribute_uses, t->attribute_use_types, c);
    if (!uses) {
      w.errors.push_back(uses.error());
      continue;
    }
    clear_value_caches(set);
    ComplexTypeDef* m = set.complex_types.get(k);
    m->base_type = base;
    // The list is replaced as a whole, which also removes a default group appended earlier.
    // apply_default_attributes must therefore run after this walk.
    m->attribute_groups = std::move(groups);
    m->attribute_use_types = std::move(*uses);
    add_counters(w.counters, c);
  }
}

// The types of a named group's element particles, by element ordinal.
PhaseStatus resolve_particle_types(const SchemaSet& set, const std::vector<Particle>& particles,
                                   const std::vector<std::optional<TypeKey>>& previous,
                                   std::vector<std::optional<TypeKey>>& out,
                                   ResolutionCounters& c) {
  std::size_t ordinal = 0;
  std::optional<SchemaError> error;
  for_each_element_particle(
      particles, ordinal, [&](std::size_t i, const LocalElement& e, const Particle& p) {
        // The callback has no means of stopping the walk, so after the first error the remaining
        // calls do nothing.
        if (error) return;
        std::optional<TypeKey> type;
        // An earlier result wins over the name and is not counted again.
        if (i < previous.size() && previous[i]) {
          type = previous[i];
        } else if (const QName* name = type_name(e.type_ref)) {
          auto r = resolve_type_ref(set, *name, e.source ? e.source : p.source);
          if (!r) {
            error = r.error();
            return;
          }
          type = *r;
          ++c.type_refs_resolved;
        }
        // The slot is written even when the element names no type, so that an ordinal leads to the
        // right entry; a slot without a type stays empty.
        if (out.size() <= i) out.resize(i + 1);
        out[i] = type;
      });
  if (error) return base::Err(std::move(*error));
  return {};
}

// A group's reference to a group of its own kind: inside a redefinition its own name means
// the group it redefines.
template <class Def, class Key>
base::Result<Key, SchemaError> resolve_member_group(
    const SchemaSet& set, const Def& g, const QName& ref, const std::optional<SourceRef>& position,
    base::Result<Key, SchemaError> (*resolve)(const SchemaSet&, const QName&,
                                              const std::optional<SourceRef>&)) {
  // The global name already belongs to the redefining group, so an ordinary lookup would make the
  // group contain itself.
  if (g.redefined_original && names_itself(ref, g.name, g.target_namespace)) {
    return *g.redefined_original;
  }
  return resolve(set, ref, position);
}

// Named model groups: the element and group references of their particles and the types of
// their element particles.
struct ModelGroups {
  using Key = ModelGroupKey;
  using Def = ModelGroupDef;
  // The two lists are indexed differently: resolutions by position among the group's direct
  // particles, local_types by the ordinal that the element walk hands out.
  struct Members {
    std::vector<ParticleResolution> resolutions;
    std::vector<std::optional<TypeKey>> local_types;
  };
  static constexpr const char* kMissing = "Model group not found in arena";
  // A pointer to the counter lets resolve_groups raise the right one for the kind it is working
  // on.
  static constexpr std::uint64_t ResolutionCounters::*kRefsResolved =
      &ResolutionCounters::group_refs_resolved;
  static constexpr auto resolve_ref = resolve_group_ref;
  static auto& arena(SchemaSet& set) { return set.model_groups; }

  static base::Result<ParticleResolution, SchemaError> particle(const SchemaSet& set, const Def& g,
                                                                const Particle& p,
                                                                const ParticleResolution* previous,
                                                                ResolutionCounters& c) {
    if (const auto* e = std::get_if<LocalElement>(&p.term)) {
      ElementParticleResolution r;
      // The earlier resolution is used only if it was for an element too; otherwise the type is
      // resolved from its name.
      const auto* prev = previous ? std::get_if<ElementParticleResolution>(previous) : nullptr;
      auto position = e->source ? e->source : p.source;
      if (prev && prev->type) {
        r.type = prev->type;
      } else if (const QName* name = type_name(e->type_ref)) {
        auto t = resolve_type_ref(set, *name, position);
        if (!t) return base::Err(t.error());
        r.type = *t;
        ++c.type_refs_resolved;
      }
      // The ref is looked up again on every call, unlike the type above, whose stored result is
      // reused.
      if (e->ref) {
        auto ref = resolve_element_ref(set, *e->ref, position);
        if (!ref) return base::Err(ref.error());
        r.ref = *ref;
        ++c.element_refs_resolved;
      }
      return ParticleResolution{r};
    }
    if (const auto* m = std::get_if<ModelGroupTerm>(&p.term); m && m->ref) {
      auto r = resolve_member_group(set, g, *m->ref, m->source ? m->source : p.source,
                                    resolve_group_ref);
      if (!r) return base::Err(r.error());
      ++c.group_refs_resolved;
      return ParticleResolution{*r};
    }
    // Wildcards and inline groups get an empty entry instead of none, so that later entries keep
    // the index of their particle.
    return ParticleResolution{std::monostate{}};
  }

  static base::Result<Members, SchemaError> members(const SchemaSet& set, const Def& g,
                                                    ResolutionCounters& c) {
    Members out;
    for (std::size_t i = 0; i < g.particles.size(); ++i) {
      const ParticleResolution* previous =
          i < g.particle_resolutions.size() ? &g.particle_resolutions[i] : nullptr;
      auto r = particle(set, g, g.particles[i], previous, c);
      if (!r) return base::Err(r.error());
      out.resolutions.push_back(*r);
    }
    if (auto s =
            resolve_particle_types(set, g.particles, g.local_element_types, out.local_types, c);
        !s) {
      return base::Err(s.error());
    }
    return out;
  }

  // Takes over both lists at once, so they describe the same resolution of the group's particles.
  static void store(SchemaSet& set, Def& g, Members&& members) {
    clear_value_caches(set);
    g.particle_resolutions = std::move(members.resolutions);
    g.local_element_types = std::move(members.local_types);
  }
};

// Attribute groups: the groups they name and their attribute uses.
struct AttributeGroups {
  using Key = AttributeGroupKey;
  using Def = AttributeGroupDef;
  struct Members {
    std::vector<AttributeGroupKey> groups;
    std::vector<AttributeUseType> use_types;
  };
  static constexpr const char* kMissing = "Attribute group not found in arena";
  static constexpr std::uint64_t ResolutionCounters::*kRefsResolved =
      &ResolutionCounters::attribute_group_refs_resolved;
  static constexpr auto resolve_ref = resolve_attribute_group_ref;
  static auto& arena(SchemaSet& set) { return set.attribute_groups; }

  static base::Result<Members, SchemaError> members(const SchemaSet& set, const Def& g,
                                                    ResolutionCounters& c) {
    Members out;
    // The order of the names is kept, and the first that fails ends the group without anything
    // being stored.
    for (const QName& ref : g.attribute_group_refs) {
      auto r = resolve_member_group(set, g, ref, g.source, resolve_attribute_group_ref);
      if (!r) return base::Err(r.error());
      out.groups.push_back(*r);
      ++c.attribute_group_refs_resolved;
    }
    auto uses = resolve_uses(set, g.attribute_uses, g.attribute_use_types, c);
    if (!uses) return base::Err(uses.error());
    out.use_types = std::move(*uses);
    return out;
  }

  static void store(SchemaSet&, Def& g, Members&& members) {
    g.attribute_groups = std::move(members.groups);
    g.attribute_use_types = std::move(members.use_types);
  }
};

// The named groups of one kind: each group's own ref, then its members. A group whose
// references do not all resolve keeps what it had and adds its first error.
template <class Kind>
void resolve_groups(Walk& w, const std::vector<typename Kind::Key>& keys) {
  SchemaSet& set = w.set;
  for (typename Kind::Key k : keys) {
    const typename Kind::Def* g = Kind::arena(set).get(k);
    if (!g) {
      w.errors.push_back(schema_error::Internal{Kind::kMissing});
      continue;
    }
    ResolutionCounters c;
    // The group's own ref is kept apart from the references among its members: it sets the
    // redirect, and without a ref the earlier redirect stays.
    std::optional<typename Kind::Key> redirect = g->redirect;
    // A group's own ref uses the plain lookup, without the redefinition rule that
    // resolve_member_group applies to its members.
    if (g->ref) {
      auto r = Kind::resolve_ref(set, *g->ref, g->source);
      if (!r) {
        w.errors.push_back(r.error());
        continue;
      }
      redirect = *r;
      ++(c.*Kind::kRefsResolved);
    }
    auto members = Kind::members(set, *g, c);
    if (!members) {
      w.errors.push_back(members.error());
      continue;
    }
    // Reached only when the ref and all members have resolved, so the redirect and the members
    // change together or not at all.
    typename Kind::Def* m = Kind::arena(set).get(k);
    m->redirect = redirect;
    Kind::store(set, *m, std::move(*members));
    add_counters(w.counters, c);
  }
}

// Each document's defaultAttributes group, applied to its complex types.
void apply_default_attributes(Walk& w) {
  SchemaSet& set = w.set;
  // Indexed by document id, so that a complex type finds its default through the document it was
  // written in. An empty slot means that the document has no usable default.
  std::vector<std::optional<AttributeGroupKey>> defaults(set.documents.size());
  for (std::size_t i = 0; i < set.documents.size(); ++i) {
    const SchemaDocument& d = set.documents[i];
    if (!d.default_attributes) continue;
    const QName& q = *d.default_attributes;
    if (auto s = check_reference_imported(set, q.namespace_id, q.local,
                                          d.default_attributes_position, "Attribute group");
        !s) {
      w.errors.push_back(s.error());
      continue;
    }
    if (auto g = lookup_global_attribute_group(set, q.namespace_id, q.local)) {
      defaults[i] = *g;
      ++w.counters.attribute_group_refs_resolved;
    } else {
      w.errors.push_back(structural(set,
                                    "Attribute group '" +
                                        expanded_name(set.name_table, q.namespace_id, q.local) +
                                        "' not found",
                                    d.default_attributes_position, "src-resolve"));
    }
  }
  clear_value_caches(set);
  for (auto [k, t] : set.complex_types) {
    // A type must accept defaults and have a known source document; otherwise there is no telling
    // which default would apply.
    if (!t.default_attributes_apply || !t.source || t.source->document >= defaults.size()) continue;
    const auto& g = defaults[t.source->document];
    if (!g) continue;
    // A type may already name the group itself. The test keeps the group from being listed twice
    // and its attributes from being taken in twice.
    if (std::find(t.attribute_groups.begin(), t.attribute_groups.end(), *g) ==
        t.attribute_groups.end()) {
      t.attribute_groups.push_back(*g);
    }
  }
}

// True for a document that declares no target namespace but has been given one by its includer.
// Its unprefixed references may then carry a namespace its author did not write.
bool loaded_into_other_namespace(const SchemaSet& set, const std::optional<SourceRef>& source) {
  const SchemaDocument* d = source_document(set, source);
  return d && !d->declared_target_namespace && d->target_namespace;
}

PhaseStatus check_element_ref_global(const SchemaSet& set, const Particle& p, std::size_t depth) {
  // Past the bound the walk ends without an error, which limits the recursion on deeply nested
  // particles.
  if (depth > walk_bound(set, 64)) return {};
  if (const auto* e = std::get_if<LocalElement>(&p.term)) {
    auto position = e->source ? e->source : p.source;
    if (e->ref) {
      const QName& r = *e->ref;
      if (auto s = check_reference_imported(set, r.namespace_id, r.local, position, "Element");
          !s) {
        return s;
      }
      // A document included into another namespace may refer to names it never declares.
      if (!lookup_global_element(set, r.namespace_id, r.local) &&
          !loaded_into_other_namespace(set, position)) {
        return base::Err(structural(set,
                                    "Element reference '" +
                                        expanded_name(set.name_table, r.namespace_id, r.local) +
                                        "' does not resolve to a global element declaration",
                                    position, "src-resolve"));
      }
    }
    if (const QName* name = type_name(e->type_ref)) {
      // The type name is checked against the import rule alone; whether the type exists is not
      // tested at this point.
      return check_reference_imported(set, name->namespace_id, name->local, position, "Type");
    }
  } else if (const auto* g = std::get_if<ModelGroupTerm>(&p.term)) {
    if (g->ref) {
      // A referenced group is not entered, only inline particles are. The reference itself has to
      // satisfy the import rule.
      if (auto s = check_reference_imported(set, g->ref->namespace_id, g->ref->local,
                                            g->source ? g->source : p.source, "Group");
          !s) {
        return s;
      }
    }
    for (const Particle& c : g->particles) {
      if (auto s = check_element_ref_global(set, c, depth + 1); !s) return s;
    }
  }
  return {};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns a view into the same text, so the original string must stay alive. A value made up of
// spaces gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Looks the text up without adding it to the name table. No result means that the table does not
// hold the text, so callers can treat it as a name that nothing in the set bears.
std::optional<NameId> find_text(const SchemaSet& set, std::string_view text) {
  return find_name(set.name_table, text, hash_name(set.name_table, text));
}

// The values of NOTATION enumerations name declared notations.
PhaseStatus check_notation_enumerations(const SchemaSet& set) {
  const BuiltinTypes& b = builtin_types(set);
  auto notation = builtin_type_key(b, BuiltInType::Notation);
  if (!notation) return {};
  for (auto [k, t] : set.simple_types) {
    // The built-in NOTATION type itself and types without enumeration values have nothing to
    // check.
    if (k == *notation || !t.facets.enumeration || t.facets.enumeration->values.empty()) continue;
    // Derivation follows resolved base types, which is why this check must run after the simple
    // types have been resolved.
    if (!is_simple_type_derived_from(set, k, *notation)) continue;
    std::string type_name = t.name ? schema_name_string(set, *t.name) : "(anonymous)";
    for (const EnumerationValue& v : t.facets.enumeration->values) {
      std::string_view text = trim(v.text);
      // A value without a prefix takes the default namespace in scope where the value was written,
      // not the schema's target namespace.
      std::optional<NameId> ns = v.namespace_bindings.default_namespace;
      std::string_view local = text;
      auto fail = [&](const char* what) {
        return base::Err(structural(set,
                                    "Enumeration value '" + std::string(text) +
                                        "' in NOTATION type '" + type_name + "' " + what,
                                    t.facets.enumeration->source, "enumeration-valid-restriction"));
      };
      // A value " p:gif " is trimmed and split into prefix p and local name gif. The prefix has to
      // lead to a namespace through the bindings stored with the value, or the check fails before
      // any notation is looked up.
      if (auto colon = text.find(':'); colon != std::string_view::npos) {
        std::string_view prefix = text.substr(0, colon);
        local = text.substr(colon + 1);
        auto prefix_id = find_text(set, prefix);
        std::optional<NameId> bound;
        if (prefix_id) {
          for (const auto& [p, n] : v.namespace_bindings.pairs) {
            if (p == *prefix_id) {
              bound = n;
              break;
            }
          }
          // The xml prefix is bound without a declaration, so it is accepted when the stored pairs
          // do not mention it.
          if (!bound && *prefix_id == well_known(WellKnownName::Xml)) {
            bound = well_known(WellKnownName::XmlNamespace);
          }
        }
        if (!bound) return fail("uses an unbound namespace prefix");
        ns = bound;
      }
      auto local_id = find_text(set, local);
      // A local name that is not in the name table cannot belong to a declared notation, so the
      // lookup can be skipped.
      if (!local_id || !lookup_global_notation(set, ns, *local_id)) {
        return fail("does not match any declared notation");
      }
    }
  }
  return {};
}

}  // namespace

// Tests visibility, not existence: may the document at this position refer to that namespace? If a
// document declares urn:a and does not import urn:b, a reference into urn:b fails even when
// another document has loaded its components.
PhaseStatus check_reference_imported(const SchemaSet& set, std::optional<NameId> ns, NameId local,
                                     const std::optional<SourceRef>& position,
                                     std::string_view kind_word) {
  const SchemaDocument* d = source_document(set, position);
  // Without a source document there are no imports to judge by, so the reference passes.
  if (!d) return {};
  if (!ns) {
    // A document without a declared target namespace may refer to names in no namespace freely.
    // One that declares a namespace needs an import without a namespace attribute.
    if (!d->declared_target_namespace) return {};
    for (const ImportDirective& i : d->imports) {
      if (!i.namespace_text) return {};
    }
  } else {
    // The document's own namespace and the two built-in schema namespaces need no import.
    if (d->declared_target_namespace == ns || *ns == kXsd || *ns == kXsi) return {};
    // A document that took its namespace from an includer may refer to it as its own.
    if (!d->declared_target_namespace && d->target_namespace == ns) return {};
    for (const ImportDirective& i : d->imports) {
      // An import whose namespace text is not in the name table gives no id here and so cannot
      // match the one asked for.
      if (i.namespace_text && find_text(set, *i.namespace_text) == ns) return {};
    }
  }
  std::string where = ns ? "'" + schema_name_string(set, *ns) + "'" : "the absent namespace";
  return base::Err(structural(
      set,
      std::string(kind_word) + " reference '" + expanded_name(set.name_table, ns, local) +
          "' to namespace " + where + " is not <xs:import>-ed by schema document '" + d->uri + "'",
      position, "src-resolve"));
}

std::string not_found_message(const SchemaSet& set, const QName& ref, std::string_view kind_word) {
  if (kind_word == "Type") {
    return not_found(set, ref, kind_word, {ComponentKind::SimpleType, ComponentKind::ComplexType});
  }
  // The word selects the kind of component. One that is not listed is treated as a model group, so
  // a new word needs a branch of its own.
  ComponentKind kind = kind_word == "Element"           ? ComponentKind::Element
                       : kind_word == "Attribute"       ? ComponentKind::Attribute
                       : kind_word == "Attribute group" ? ComponentKind::AttributeGroup
                                                        : ComponentKind::ModelGroup;
  return not_found(set, ref, kind_word, {kind});
}

base::Result<TypeKey, SchemaError> resolve_type_ref(const SchemaSet& set, const QName& ref,
                                                    const std::optional<SourceRef>& position) {
  if (ref.namespace_id == kXsd) {
    // A miss here is not final: a name in the XSD namespace that is no built-in goes on to the
    // global types below, and the import rule lets it through.
    if (auto t = lookup_builtin_type(set, ref)) return *t;
  }
  if (auto s = check_reference_imported(set, ref.namespace_id, ref.local, position, "Type"); !s) {
    return base::Err(s.error());
  }
  if (auto t = lookup_global_type(set, ref.namespace_id, ref.local)) return *t;
  return base::Err(not_found_error(
      set, ref, "Type", {ComponentKind::SimpleType, ComponentKind::ComplexType}, position));
}

const char* identity_constraint_kind_word(IdentityConstraintKind kind) {
  switch (kind) {
    case IdentityConstraintKind::Key:
      return "Key";
    case IdentityConstraintKind::Keyref:
      return "Keyref";
    case IdentityConstraintKind::Unique:
      return "Unique";
  }
  // Reached only by a value outside the enumerators; it keeps the function from ending without a
  // result.
  return "";
}

base::Result<IdentityConstraintKey, SchemaError> resolve_identity_constraint_ref(
    IdentityConstraintKind kind, const QName& ref, const std::optional<SourceRef>& position,
    std::optional<NameId> default_namespace, const SchemaSet& set) {
  // A reference without a namespace is read in the default one passed in, which for an element's
  // pending references is the element's target namespace.
  std::optional<NameId> ns = ref.namespace_id ? ref.namespace_id : default_namespace;
  if (auto s = check_reference_imported(set, ns, ref.local, position, "Identity constraint"); !s) {
    return base::Err(s.error());
  }
  std::optional<IdentityConstraintKey> found =
      lookup_global_identity_constraint(set, ns, ref.local);
  if (!found) {
    // The global table may lack the constraint, so the arena is searched by name, and the first
    // match in arena order wins. The namespace comes from the constraint's source document; if
    // none is asked for, a constraint without a source also matches.
    for (auto [k, c] : set.identity_constraints) {
      if (c.name != ref.local) continue;
      const SchemaDocument* d = source_document(set, c.source);
      bool match = ns ? d && d->target_namespace == ns : !c.source || (d && !d->target_namespace);
      if (match) {
        found = k;
        break;
      }
    }
  }
  std::string name = expanded_name(set.name_table, ns, ref.local);
  const IdentityConstraintDef* def = found ? set.identity_constraints.get(*found) : nullptr;
  if (!def) {
    return base::Err(structural(set, "Identity constraint ref target '" + name + "' not found",
                                position, "src-resolve"));
  }
  // The name alone is not enough: a reference made as a keyref must lead to a keyref, not to a key
  // of that name.
  if (def->kind != kind) {
    return base::Err(structural(set,
                                "Identity constraint ref '" + name +
                                    "': referenced constraint is " +
                                    identity_constraint_kind_word(def->kind) + " but expected " +
                                    identity_constraint_kind_word(kind),
                                position, "src-identity-constraint.5"));
  }
  return *found;
}

void resolve_identity_constraint_refs(SchemaSet& set, ElementKey element, bool keep_unresolved,
                                      std::vector<SchemaError>& errors) {
  ElementDecl* e = set.elements.get(element);
  // Nothing pending means nothing to do, so calling this again after success adds no constraint
  // twice.
  if (!e || e->pending_identity_constraint_refs.empty()) return;
  std::vector<IdentityConstraintRef> pending = std::move(e->pending_identity_constraint_refs);
  // A moved-from vector has no specified content, so it is emptied explicitly before the list is
  // rebuilt.
  e->pending_identity_constraint_refs.clear();
  std::vector<IdentityConstraintRef> still;
  for (IdentityConstraintRef& r : pending) {
    auto k = resolve_identity_constraint_ref(r.kind, r.ref, r.source, e->target_namespace, set);
    if (k) {
      // Resolved constraints join those already on the element, in the order of the pending list.
      e->identity_constraints.push_back(*k);
    } else if (keep_unresolved) {
      still.push_back(std::move(r));
    } else {
      errors.push_back(k.error());
    }
  }
  e->pending_identity_constraint_refs = std::move(still);
}

// Runs the stages in a fixed order and returns either the counters or the first error. Later
// stages run even after an error, and what resolved is kept, so a set that failed can be partly
// resolved.
base::Result<ResolutionCounters, SchemaError> resolve_references(SchemaSet& set) {
  Walk w{set, {}, {}};
  // The keys are taken up front, so the walks go over a fixed list while definitions are being
  // changed.
  std::vector<ElementKey> elements = set.elements.keys();
  std::vector<AttributeKey> attributes = set.attributes.keys();
  std::vector<SimpleTypeKey> simple_types = set.simple_types.keys();
  std::vector<ComplexTypeKey> complex_types = set.complex_types.keys();
  std::vector<ModelGroupKey> model_groups = set.model_groups.keys();
  std::vector<AttributeGroupKey> attribute_groups = set.attribute_groups.keys();

  resolve_elements(w, elements);
  // Constraints not found here stay pending instead of failing the resolution.
  for (ElementKey k : elements) resolve_identity_constraint_refs(set, k, true, w.errors);
  resolve_attributes(w, attributes);
  std::unordered_set<SimpleTypeKey> members_done;
  // The second pass is for restrictions that were visited before their base had taken over its own
  // variety, item type or members.
  for (int pass = 0; pass < 2; ++pass) {
    for (SimpleTypeKey k : simple_types) {
      if (auto s = resolve_simple_type_refs(w, k, members_done); !s) w.errors.push_back(s.error());
    }
  }
  resolve_complex_types(w, complex_types);
  resolve_groups<ModelGroups>(w, model_groups);
  resolve_groups<AttributeGroups>(w, attribute_groups);
  w.counters.notations_counted += set.notations.size();
  // Must follow the complex types, whose attribute group lists are replaced as a whole by their
  // walk.
  apply_default_attributes(w);
  // resolve_groups covers the particles of named groups only; this loop checks those written
  // directly in complex types. It ends at the first fault, since only the first error of the walk
  // is returned.
  for (ComplexTypeKey k : complex_types) {
    const ComplexTypeDef* t = set.complex_types.get(k);
    const Particle* p = t ? content_particle(*t) : nullptr;
    if (!p) continue;
    if (auto s = check_element_ref_global(set, *p, 0); !s) {
      w.errors.push_back(s.error());
      break;
    }
  }
  if (auto s = check_notation_enumerations(set); !s) w.errors.push_back(s.error());
  // The two steps below rewrite definitions and are reached only by a set whose references have
  // resolved without error.
  if (!w.errors.empty()) return base::Err(std::move(w.errors.front()));

  drop_empty_explicit_content(set);
  normalize_enumerations(set);
  return w.counters;
}

}  // namespace corvel
