// Declaration checks: distinct attribute names and at most one ID attribute per complex type,
// explicit target namespaces of local declarations, the reserved xsi namespace, and
// substitution groups.

#include <unordered_set>

#include "corvel/schema/schema_lookup.hpp"
#include "pipeline/phases.hpp"
#include "schema/attribute_uses.hpp"

namespace corvel {
namespace {

// The enumerator's value doubles as the interned name id, so the check for the reserved namespace
// compares ids and needs no text lookup.
constexpr NameId kXsi = static_cast<NameId>(WellKnownName::XsiNamespace);

// The key under which a use counts as already collected. A resolved reference is keyed by the
// declaration it points at, with owner kind 0 and position 0, so references to attribute 7,
// version 1 from a type and from a group both give {0, 7, 1, 0} and are taken once. Anything else
// is keyed by its owner and its position there, so two local uses stay distinct even when their
// names are equal, which is what the duplicate check relies on.
AttributeUseIdentity identity_of(std::uint8_t owner_kind, std::uint32_t index,
                                 std::uint32_t version, std::size_t position,
                                 const std::vector<AttributeUseType>& types) {
  // The list of resolved types may be shorter than the list of uses, so the position is tested
  // before it is read.
  if (position < types.size() && types[position].ref) {
    return {0, types[position].ref->index, types[position].ref->version, 0};
  }
  return {owner_kind, index, version, position};
}

// Null when no type has been resolved for position i; effective_attribute_use accepts that and
// then works from the use alone.
const AttributeUseType* entry_at(const std::vector<AttributeUseType>& types, std::size_t i) {
  return i < types.size() ? &types[i] : nullptr;
}

std::string local_text(const SchemaSet& set, std::optional<NameId> n) {
  return n ? schema_name_string(set, *n) : std::string();
}

}  // namespace

// An explicit targetNamespace on the use wins, then its form, then the default of the document it
// came from. With no source document there is no default to consult, and the attribute counts as
// having no namespace.
std::optional<NameId> local_attribute_namespace(const SchemaSet& set, const AttributeUse& use) {
  if (use.target_namespace) return use.target_namespace;
  const SchemaDocument* doc = source_document(set, use.source);
  if (!doc) return std::nullopt;
  // The form on the use overrides the document in both directions: "unqualified" in a document
  // that qualifies attributes gives no namespace, while an absent form there gives the document's
  // target namespace.
  bool qualified =
      use.form == "qualified" || (doc->attribute_form_qualified && use.form != "unqualified");
  return qualified ? doc->target_namespace : std::nullopt;
}

// Merges a use with the global declaration it refers to, the use's own values coming first. None
// means that no name can be given: a local use without a name, or a resolved reference whose
// declaration is absent or unnamed. Callers drop such uses silently.
std::optional<EffectiveAttribute> effective_attribute_use(const SchemaSet& set,
                                                          const AttributeUse& use,
                                                          const AttributeUseType* entry) {
  EffectiveAttribute a;
  const AttributeDecl* decl = nullptr;
  if (!use.ref) {
    if (!use.name) return std::nullopt;
    a.local_name = *use.name;
    a.namespace_id = local_attribute_namespace(set, use);
  } else if (entry && entry->ref) {
    // This is the one branch that sets decl, so the fallbacks to the declaration further down
    // apply to resolved references alone.
    decl = set.attributes.get(*entry->ref);
    if (!decl || !decl->name) return std::nullopt;
    a.local_name = *decl->name;
    a.namespace_id = decl->target_namespace;
  } else {
    // A reference that was not resolved still takes part under the name it was written with, but
    // it has no declaration to inherit from.
    a.local_name = use.ref->local;
    a.namespace_id = use.ref->namespace_id;
  }
  if (entry) {
    a.type = entry->type;
    if (!a.type && decl) a.type = decl->type;
  }
  // A value on the reference hides the declared one: fixed "a" on a reference to a declaration
  // fixed to "b" gives "a". With neither, the field stays empty.
  a.fixed = use.fixed_value ? use.fixed_value : decl ? decl->fixed_value : std::nullopt;
  a.default_value = use.default_value ? use.default_value
                    : decl            ? decl->default_value
                                      : std::nullopt;
  // The source goes with the fixed value: the use if it has one itself, otherwise the declaration
  // referred to, even when that has no fixed value either.
  if (use.fixed_value) {
    a.fixed_source = use.source;
  } else if (decl) {
    a.fixed_source = decl->source;
  }
  a.inheritable = use.inheritable ? *use.inheritable : decl ? decl->inheritable : false;
  a.use = use.use;
  return a;
}

// Appends the uses of group g depth first, its own before those of nested groups. The caller
// shares taken and out between calls, so a use reached by several routes is appended once. A
// redirect replaces the content of the group: its own uses and nested groups are then not read.
void collect_attribute_uses(const SchemaSet& set, AttributeGroupKey g,
                            std::unordered_set<AttributeGroupKey>& expanding, IdentitySet& taken,
                            std::vector<EffectiveAttribute>& out) {
  // A group already on the current path is left alone, which ends the recursion on circular
  // references without reporting them.
  if (!expanding.insert(g).second) return;
  if (const AttributeGroupDef* def = set.attribute_groups.get(g)) {
    if (def->redirect) {
      collect_attribute_uses(set, *def->redirect, expanding, taken, out);
    } else {
      for (std::size_t i = 0; i < def->attribute_uses.size(); ++i) {
        // Owner kind 2 keeps group keys apart from those of complex types, which use 1, so a group
        // and a type with equal index and version do not hide each other's uses.
        if (!taken.insert(identity_of(2, g.index, g.version, i, def->attribute_use_types)).second) {
          continue;
        }
        if (auto a = effective_attribute_use(set, def->attribute_uses[i],
                                             entry_at(def->attribute_use_types, i))) {
          out.push_back(std::move(*a));
        }
      }
      for (AttributeGroupKey nested : def->attribute_groups) {
        collect_attribute_uses(set, nested, expanding, taken, out);
      }
    }
  }
  // The set holds just the groups on the current path. Once erased, a group can be entered again
  // from a sibling; if G1 and G2 both nest G3, the second visit to G3 finds its uses in taken and
  // adds nothing.
  expanding.erase(g);
}

// Builds the attribute list of each complex type from its own uses, its groups and the bases it
// extends, then looks for two entries with the same name and, in XSD 1.0, for two ID attributes.
// The first failure ends the phase.
PhaseStatus check_duplicate_attributes(SchemaSet& set) {
  std::optional<SimpleTypeKey> id;
  // Left empty for XSD 1.1, which switches off the ID test at the end of the loop.
  if (!is_xsd11(set)) id = builtin_type_key(builtin_types(set), BuiltInType::Id);
  std::size_t bound = walk_bound(set, 50);
  for (auto [ck, c] : set.complex_types) {
    std::vector<EffectiveAttribute> list;
    IdentitySet taken;
    const ComplexTypeDef* t = &c;
    ComplexTypeKey tk = ck;
    // The step limit ends the climb even if the base types form a circle, and a base that is not
    // found makes t null and ends it too.
    for (std::size_t step = 0; t && step <= bound; ++step) {
      for (std::size_t i = 0; i < t->attribute_uses.size(); ++i) {
        // The key is built from tk, the type now being read, not from ck. Otherwise position 0 of
        // a base would look like position 0 of the derived type and be dropped.
        if (!taken.insert(identity_of(1, tk.index, tk.version, i, t->attribute_use_types)).second) {
          continue;
        }
        if (auto a = effective_attribute_use(set, t->attribute_uses[i],
                                             entry_at(t->attribute_use_types, i))) {
          list.push_back(std::move(*a));
        }
      }
      for (AttributeGroupKey g : t->attribute_groups) {
        std::unordered_set<AttributeGroupKey> expanding;
        collect_attribute_uses(set, g, expanding, taken, list);
      }
      // Bases are merged through extension only. A restriction repeats the attributes it changes,
      // so merging its base would make each repeated name look like a duplicate.
      if (t->derivation_method != DerivationMethod::Extension || !t->base_type ||
          !t->base_type->is_complex()) {
        break;
      }
      tk = t->base_type->complex_key();
      t = set.complex_types.get(tk);
    }
    // Prohibited uses are dropped after collection, so they take part in neither the name test nor
    // the ID test.
    std::erase_if(
        list, [](const EffectiveAttribute& a) { return a.use == AttributeUseKind::Prohibited; });
    std::string name = component_name(set, c.name, c.target_namespace);
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Repeats of one use or one global declaration are already gone, so a match here comes from
      // two separate entries, such as a local attribute in the type and another of the same name
      // in a group.
      for (std::size_t j = 0; j < i; ++j) {
        if (!list[i].same_name(list[j])) continue;
        return base::Err(structural(set,
                                    "Complex type '" + name +
                                        "': two distinct attribute declarations with the same "
                                        "expanded name '" +
                                        schema_name_string(set, list[i].local_name) +
                                        "' (ct-props-correct clause 4 / ag-props-correct clause 2)",
                                    c.source, "ct-props-correct"));
      }
    }
    if (!id) continue;
    const EffectiveAttribute* first = nullptr;
    for (const EffectiveAttribute& a : list) {
      // An attribute whose type is unknown or not simple cannot be shown to derive from ID and is
      // passed over.
      if (!a.type || !a.type->is_simple() ||
          !is_simple_type_derived_from(set, a.type->simple_key(), *id)) {
        continue;
      }
      if (!first) {
        first = &a;
        continue;
      }
      return base::Err(structural(set,
                                  "Complex type '" + name + "': attributes '" +
                                      schema_name_string(set, first->local_name) + "' and '" +
                                      schema_name_string(set, a.local_name) +
                                      "' both have xs:ID-derived types (ct-props-correct clause "
                                      "4; XSD 1.0 only)",
                                  c.source, "ct-props-correct"));
    }
  }
  return {};
}

namespace {

// Searches depth first for a local element whose explicit targetNamespace differs from ns; with ns
// empty, an explicit one always differs. On success holder is set to the particle around the
// element, so the caller has a second place to take a source from; otherwise it is left untouched.
const LocalElement* foreign_local_element(const Particle& p, std::optional<NameId> ns,
                                          std::size_t depth, std::size_t bound,
                                          const Particle** holder) {
  if (depth > bound) return nullptr;
  if (const auto* e = std::get_if<LocalElement>(&p.term)) {
    if (!e->ref && e->target_namespace && e->target_namespace != ns) {
      *holder = &p;
      return e;
    }
    return nullptr;
  }
  // Groups used by reference are not entered; the search covers the content written inside the
  // type itself.
  if (const auto* g = std::get_if<ModelGroupTerm>(&p.term); g && !g->ref) {
    for (const Particle& c : g->particles) {
      if (auto* e = foreign_local_element(c, ns, depth + 1, bound, holder)) return e;
    }
  }
  return nullptr;
}

}  // namespace

PhaseStatus check_local_declarations(SchemaSet& set) {
  const BuiltinTypes& b = builtin_types(set);
  std::size_t bound = walk_bound(set, 100);
  for (auto [k, c] : set.complex_types) {
    // A restriction of a type other than xs:anyType may name a foreign namespace, so it is
    // skipped. The simple case is tested first, so that complex_key is asked of complex bases
    // alone. A restriction with no resolved base is still checked.
    if (c.derivation_method == DerivationMethod::Restriction && c.base_type &&
        (c.base_type->is_simple() || c.base_type->complex_key() != b.any_type)) {
      continue;
    }
    if (const Particle* p = content_particle(c)) {
      const Particle* holder = nullptr;
      if (const LocalElement* e =
              foreign_local_element(*p, c.target_namespace, 0, bound, &holder)) {
        // The error points at the closest source known: the element, then its particle, then the
        // whole type.
        auto source = e->source ? e->source : holder->source ? holder->source : c.source;
        return base::Err(structural(set,
                                    "Local element '" + local_text(set, e->name) +
                                        "' has an explicit targetNamespace differing from the "
                                        "schema's, but is not inside a <restriction> of a "
                                        "non-anyType base (src-element §3.3.3 clause 4.3)",
                                    source, "src-element"));
      }
    }
    for (const AttributeUse& u : c.attribute_uses) {
      if (u.ref || !u.target_namespace || u.target_namespace == c.target_namespace) continue;
      return base::Err(structural(set,
                                  "Local attribute '" + local_text(set, u.name) +
                                      "' has an explicit targetNamespace differing from the "
                                      "schema's, but is not inside a <restriction> of a "
                                      "non-anyType base (src-attribute §3.2.3 clause 6.3)",
                                  u.source ? u.source : c.source, "src-attribute"));
    }
  }
  return {};
}

// Looks at global declarations first, then at local ones in attribute groups and complex types,
// and stops at the first hit. References are skipped, since they declare nothing.
PhaseStatus check_no_xsi(SchemaSet& set) {
  auto fail = [&](std::optional<NameId> name, const std::optional<SourceRef>& source) {
    return base::Err(structural(set,
                                "Attribute declaration '" +
                                    (name ? schema_name_string(set, *name) : "(anonymous)") +
                                    "' has target namespace '" + schema_name_string(set, kXsi) +
                                    "', which is reserved (no-xsi, §3.2.6.4)",
                                source, "no-xsi"));
  };
  for (auto [k, a] : set.attributes) {
    // A global declaration without a source passes even in the reserved namespace.
    if (a.source && a.target_namespace == kXsi) return PhaseStatus(fail(a.name, a.source));
  }
  auto uses = [&](const std::vector<AttributeUse>& list) -> PhaseStatus {
    for (const AttributeUse& u : list) {
      // The computed namespace is tested, so this catches an explicit targetNamespace as well as a
      // qualified attribute in a document whose own target namespace is the reserved one.
      if (!u.ref && local_attribute_namespace(set, u) == kXsi) return fail(u.name, u.source);
    }
    return {};
  };
  for (auto [k, g] : set.attribute_groups) {
    if (auto s = uses(g.attribute_uses); !s) return s;
  }
  for (auto [k, c] : set.complex_types) {
    if (auto s = uses(c.attribute_uses); !s) return s;
  }
  return {};
}

// Runs two passes over the elements: every member's type against its heads, then a search for
// cycles. A type error is therefore reported ahead of a cycle.
PhaseStatus check_substitution_groups(SchemaSet& set) {
  // Stands in for the type of a member or head that has none.
  const TypeKey any = TypeKey::complex(builtin_types(set).any_type);
  auto name = [&](const ElementDecl* e) {
    return e && e->name ? schema_name_string(set, *e->name) : std::string("<anonymous>");
  };
  for (auto [k, e] : set.elements) {
    for (ElementKey h : e.substitution_groups) {
      const ElementDecl* head = set.elements.get(h);
      // Stays false when the head's key finds no element, so such a membership is reported with
      // the head shown as "<anonymous>".
      bool ok = false;
      if (head) {
        // Just the four derivation methods are taken from the head's final set; other bits are
        // masked out before the derivation test. With restriction alone in final, blocked holds
        // only that bit.
        std::uint8_t blocked =
            head->final.bits & (DerivationSet::kExtension | DerivationSet::kRestriction |
                                DerivationSet::kList | DerivationSet::kUnion);
        ok = is_type_derived_from(set, e.type ? *e.type : any, head->type ? *head->type : any,
                                  DerivationSet{blocked});
      }
      if (!ok) {
        return base::Err(structural(set,
                                    "Element '" + name(&e) +
                                        "' is not a valid member of the substitution group "
                                        "headed by '" +
                                        name(head) +
                                        "': type derivation is blocked by 'final' constraint",
                                    e.source, "e-props-correct.4"));
      }
    }
  }
  for (auto [s, e] : set.elements) {
    std::vector<ElementKey> stack{s};
    std::unordered_set<ElementKey> visited;
    while (!stack.empty()) {
      ElementKey k = stack.back();
      stack.pop_back();
      // Stops the walk from going round a cycle that does not include s. That cycle is found when
      // one of its own members is the start.
      if (!visited.insert(k).second) continue;
      const ElementDecl* d = set.elements.get(k);
      if (!d) continue;
      for (ElementKey h : d->substitution_groups) {
        // Comparing before the push also catches an element that names itself as head. For A with
        // head B and B with head A, the walk from A pushes B, then meets A in B's list and reports
        // A.
        if (h == s) {
          return base::Err(structural(
              set,
              "Substitution group cycle detected involving element '" + name(&e) + "' (§3.3.6.1.5)",
              e.source, "e-props-correct"));
        }
        stack.push_back(h);
      }
    }
  }
  return {};
}

}  // namespace corvel
