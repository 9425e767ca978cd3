// xs:redefine: the components written inside a redefine take the place of the originals of
// the same names, innermost documents first, after the self-reference rules; the origins of
// every global component are recorded for the not-found messages.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "corvel/schema/schema_lookup.hpp"
#include "pipeline/phases.hpp"

namespace corvel {
namespace {

using Visited = std::unordered_set<DocumentId>;

// Supplies the wording for the missing-original message in check_anchors. The default branch
// stands for attribute groups, the one remaining kind passed in there, so a further kind needs its
// own case or it would be reported as an attribute group.
const char* kind_word(ComponentKind k) {
  switch (k) {
    case ComponentKind::SimpleType:
      return "simple type";
    case ComponentKind::ComplexType:
      return "complex type";
    case ComponentKind::ModelGroup:
      return "model group";
    default:
      return "attribute group";
  }
}

// The first entry of that kind and name in the document's graph: the document itself, then
// its redefine targets and its include targets, depth first; a cycle is cut.
std::optional<ComponentKey> find_in_graph(const SchemaSet& set, DocumentId d,
                                          const ComponentName& name, Visited& visited) {
  // The set holds the documents on the current path, not those searched so far. A caller may seed
  // it to bar a document: the insert then fails and returns before the erase below, so the seeded
  // document stays barred for later searches with the same set.
  if (d >= set.documents.size() || !visited.insert(d).second) return std::nullopt;
  const SchemaDocument& doc = set.documents[d];
  std::optional<ComponentKey> found;
  // The key's kind must agree with the name's, because find_type and the group steps turn the
  // result into a typed key with as<>() and make no further test.
  if (auto it = doc.component_table.find(name);
      it != doc.component_table.end() && it->second.kind == name.kind) {
    found = it->second;
  }
  // Redefine targets come before include targets, and the test at the head of both loops ends the
  // search at the first hit. A directive without a resolved target adds nothing.
  for (const RedefineDirective& r : doc.redefines) {
    if (found) break;
    if (r.resolved) found = find_in_graph(set, *r.resolved, name, visited);
  }
  for (const IncludeDirective& i : doc.includes) {
    if (found) break;
    if (i.resolved) found = find_in_graph(set, *i.resolved, name, visited);
  }
  // Unmarking lets another path reach the document again: if A includes B and C, and both include
  // D, D is searched under B and, on a miss, again under C.
  visited.erase(d);
  return found;
}

// Length of the longest chain of resolved directives below the document, used by Redefiner::run as
// its sort key. If A redefines B and B includes C, then C gets 0, B gets 1 and A gets 2.
std::size_t document_nesting_depth(const SchemaSet& set, DocumentId d,
                                   std::unordered_map<DocumentId, std::size_t>& memo,
                                   Visited& visiting) {
  if (auto it = memo.find(d); it != memo.end()) return it->second;
  // A document already on the path counts as 0 and is not memoized at this point, which ends the
  // recursion on a cycle.
  if (d >= set.documents.size() || visiting.count(d)) return 0;
  visiting.insert(d);
  const SchemaDocument& doc = set.documents[d];
  std::size_t depth = 0;
  // Separates a document without targets, which gets 0, from one whose targets have depth 0, which
  // must get 1 to be handled after them.
  bool any = false;
  auto visit = [&](const std::optional<DocumentId>& t) {
    if (!t) return;
    any = true;
    depth = std::max(depth, document_nesting_depth(set, *t, memo, visiting));
  };
  for (const RedefineDirective& r : doc.redefines) visit(r.resolved);
  for (const IncludeDirective& i : doc.includes) visit(i.resolved);
  visiting.erase(d);
  std::size_t result = any ? depth + 1 : 0;
  memo[d] = result;
  return result;
}

// The bounds belong to the reference counted last, so they describe the self-reference only when
// the count is 1; redefine_model_group reads them in that case alone.
struct SelfReferences {
  std::size_t count = 0;
  std::uint32_t min = 1;
  MaxOccurs max;
};

// Descends into inline groups at every level but does not follow references. The bounds come from
// the particle that holds the reference, not from the groups around it.
void count_group_self_references(const std::vector<Particle>& particles, NameId local,
                                 SelfReferences& out) {
  for (const Particle& p : particles) {
    const auto* g = std::get_if<ModelGroupTerm>(&p.term);
    if (!g) continue;
    if (!g->ref) {
      count_group_self_references(g->particles, local, out);
    } else if (g->ref->local == local) {
      ++out.count;
      out.min = p.min_occurs;
      out.max = p.max_occurs;
    }
  }
}

// A common shape for the four kinds of definition, so that the anchor check and record() need no
// overload for each of them.
struct Named {
  std::optional<NameId> name;
  std::optional<NameId> ns;
  std::optional<SourceRef> source;
};

template <class Def>
Named named(const Def& d) {
  return {d.name, d.target_namespace, d.source};
}

const QName* base_name_of(const SimpleTypeDef& t) { return type_name(t.base_ref); }
// The base name may sit on the type itself or inside its simple or complex content, and the first
// place that has one wins. Null means that no base is named. The pointer refers into the
// definition, so it must not outlive it.
const QName* base_name_of(const ComplexTypeDef& t) {
  if (const QName* n = type_name(t.base_ref)) return n;
  if (const auto* s = std::get_if<SimpleContent>(&t.content)) return s->base ? &*s->base : nullptr;
  if (const auto* c = std::get_if<ComplexContent>(&t.content)) return c->base ? &*c->base : nullptr;
  return nullptr;
}

// Edits the set in place through a reference and stops at the first error. Directives applied
// before that error stay applied; there is no rollback, so a set that failed is not back in its
// earlier state.
class Redefiner {
 public:
  explicit Redefiner(SchemaSet& set) : set_(set) {}

  PhaseStatus run() {
    // The anchor check only reads, so a redefinition without an original is refused before any
    // table has changed.
    if (auto s = check_anchors(); !s) return s;
    // This replaces the whole origin map and therefore has to run before the directives are
    // applied; afterwards it would wipe out the entries written by record().
    rebuild_origins();
    std::unordered_map<DocumentId, std::size_t> memo;
    std::vector<std::pair<std::size_t, std::pair<DocumentId, std::size_t>>> order;
    for (DocumentId d = 0; d < set_.documents.size(); ++d) {
      Visited visiting;
      document_nesting_depth(set_, d, memo, visiting);
    }
    for (DocumentId d = 0; d < set_.documents.size(); ++d) {
      for (std::size_t r = 0; r < set_.documents[d].redefines.size(); ++r) {
        order.push_back({memo.count(d) ? memo[d] : 0, {d, r}});
      }
    }
    // Ascending depth puts inner redefinitions first. If A redefines T of B, and B redefines T of
    // C, B's directive runs at depth 1 and record() enters its T in B's table, where A's search at
    // depth 2 then begins. The sort is stable, so equal depths keep the order of document id and
    // then of directive.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, where] : order) {
      // Copied: applying a redefinition writes into the documents' tables.
      RedefineDirective r = set_.documents[where.first].redefines[where.second];
      if (auto s = apply(r); !s) return s;
    }
    return {};
  }

 private:
  std::string uri(DocumentId d) const { return set_.documents[d].uri; }

  PhaseStatus check_anchors() {
    for (DocumentId d = 0; d < set_.documents.size(); ++d) {
      for (const RedefineDirective& r : set_.documents[d].redefines) {
        // Without a target there is no graph to search. The redefine steps look among the global
        // components instead and report a miss themselves.
        if (!r.resolved) continue;
        // Seeding the set with the redefining document keeps its own table out of the search.
        // Otherwise a chain that loops back to it could take the new component for its own
        // original.
        Visited visited{d};
        auto check = [&](ComponentKind kind, const Named& n) -> PhaseStatus {
          // An unnamed component passes here because the redefine step refuses it later with a
          // message of its own.
          if (!n.name) return {};
          if (find_in_graph(set_, *r.resolved, ComponentName{kind, n.ns, *n.name}, visited))
            return {};
          return base::Err(structural(set_,
                                      std::string("Original ") + kind_word(kind) + " '" +
                                          schema_name_string(set_, *n.name) +
                                          "' not found at parse time in '" + uri(*r.resolved) +
                                          "' for redefinition from '" + uri(d) +
                                          "' (the redefine chain has no non-cyclic anchor)",
                                      r.position, "src-redefine"));
        };
        // Keys missing from the arena are passed over in these four loops; the redefine steps
        // report them as internal errors.
        for (SimpleTypeKey k : r.simple_types) {
          if (auto* t = set_.simple_types.get(k)) {
            if (auto s = check(ComponentKind::SimpleType, named(*t)); !s) return s;
          }
        }
        for (ComplexTypeKey k : r.complex_types) {
          if (auto* t = set_.complex_types.get(k)) {
            if (auto s = check(ComponentKind::ComplexType, named(*t)); !s) return s;
          }
        }
        for (ModelGroupKey k : r.model_groups) {
          if (auto* g = set_.model_groups.get(k)) {
            if (auto s = check(ComponentKind::ModelGroup, named(*g)); !s) return s;
          }
        }
        for (AttributeGroupKey k : r.attribute_groups) {
          if (auto* g = set_.attribute_groups.get(k)) {
            if (auto s = check(ComponentKind::AttributeGroup, named(*g)); !s) return s;
          }
        }
      }
    }
    return {};
  }

  void rebuild_origins() {
    std::unordered_map<DocumentId, DocumentId> included_by;
    for (const DirectiveResolution& r : set_.directive_resolutions) {
      // emplace keeps the first includer, so a document included by both A and B is attributed to
      // whichever resolution comes first in the list.
      if (r.kind == DirectiveKind::Include && r.target) included_by.emplace(*r.target, r.source);
    }
    decltype(set_.component_origins) origins;
    for (DocumentId d = 0; d < set_.documents.size(); ++d) {
      for (const auto& [name, key] : set_.documents[d].component_table) {
        ComponentOrigin o;
        o.document = d;
        o.component = key;
        if (auto it = included_by.find(d); it != included_by.end()) {
          o.kind = ComponentOrigin::Kind::IncludedBy;
          o.including = it->second;
        }
        // Assignment lets the later document win: if documents 1 and 4 both hold the name, the
        // origin of 4 remains.
        origins[name] = o;
      }
    }
    set_.component_origins = std::move(origins);
  }

  SchemaError fail(std::string message, const std::optional<SourceRef>& at = std::nullopt) {
    return structural(set_, std::move(message), at, "src-redefine");
  }

  // The self-reference rule of a redefined type: its base names the type itself.
  template <class Def>
  PhaseStatus check_type_base(const Def& def, const char* word) {
    // The overload of base_name_of is picked by the definition's type. Callers must have checked
    // that the definition has a name, since it is dereferenced below.
    const QName* base = base_name_of(def);
    std::string w = word;
    if (!base)
      return base::Err(fail("Redefined " + w + " must have a base type reference", def.source));
    if (base->local != *def.name) {
      return base::Err(fail(
          "Redefined " + w + " must derive from the original type (self-reference)", def.source));
    }
    // A base written without a namespace passes; a namespace that is present must equal the type's
    // target namespace.
    if (base->namespace_id && base->namespace_id != def.target_namespace) {
      return base::Err(
          fail("Redefined " + w + " base references a different namespace than the original",
               def.source));
    }
    return {};
  }

  // Makes the new component visible in two places: the redefining document's table, which outer
  // directives search later, and the origin map, which the not-found messages read. The name must
  // be present.
  void record(ComponentKind kind, const Named& n, ComponentKey key, const RedefineDirective& r) {
    ComponentName name{kind, n.ns, *n.name};
    std::optional<DocumentId> d;
    // The redefining document is known only through the directive's position. Without one no table
    // entry is written, and the origin carries no document.
    if (r.position) {
      d = r.position->document;
      if (*d < set_.documents.size()) set_.documents[*d].component_table[name] = key;
    }
    ComponentOrigin o;
    o.document = d;
    o.component = key;
    o.kind = ComponentOrigin::Kind::Redefined;
    o.redefining = d;
    o.original = r.resolved;
    set_.component_origins[name] = o;
  }

  std::string where(const RedefineDirective& r) const {
    return r.resolved ? uri(*r.resolved) : std::string("schema");
  }

  // The fixed order of kinds decides which error is reported when a directive has several faults.
  PhaseStatus apply(const RedefineDirective& r) {
    for (SimpleTypeKey k : r.simple_types) {
      if (auto s = redefine_simple_type(r, k); !s) return s;
    }
    for (ComplexTypeKey k : r.complex_types) {
      if (auto s = redefine_complex_type(r, k); !s) return s;
    }
    for (ModelGroupKey k : r.model_groups) {
      if (auto s = redefine_model_group(r, k); !s) return s;
    }
    for (AttributeGroupKey k : r.attribute_groups) {
      if (auto s = redefine_attribute_group(r, k); !s) return s;
    }
    return {};
  }

  PhaseStatus redefine_simple_type(const RedefineDirective& r, SimpleTypeKey k) {
    const SimpleTypeDef* t = set_.simple_types.get(k);
    if (!t)
      return base::Err(SchemaError(schema_error::Internal{"Redefine: new simple type not found"}));
    if (!t->name) return base::Err(fail("Redefined simple type must have a name"));
    // The original has to be found before the tables are written below. For a directive without a
    // target, a later global lookup would return the new type itself.
    std::optional<TypeKey> original = find_type(r, ComponentKind::SimpleType, named(*t));
    if (!original) {
      return base::Err(fail("Original simple type '" + schema_name_string(set_, *t->name) +
                            "' not found for redefinition in " + where(r)));
    }
    if (auto s = check_type_base(*t, "simple type"); !s) return s;
    // Everything that can refuse the redefinition on its content lies above this point, so a
    // refused type leaves its definition, the globals and the origins untouched.
    clear_value_caches(set_);
    SimpleTypeDef* m = set_.simple_types.get(k);
    if (!m) return base::Err(SchemaError(schema_error::Internal{"Type not found"}));
    // The global lookup covers both sorts of type, so a simple type may meet a complex original;
    // in that case no link is stored.
    if (original->is_simple()) m->redefined_original = original->simple_key();
    set_.globals[m->target_namespace].types[*m->name] = TypeKey::simple(k);
    record(ComponentKind::SimpleType, named(*m), ComponentKey::of(ComponentKind::SimpleType, k), r);
    return {};
  }

  PhaseStatus redefine_complex_type(const RedefineDirective& r, ComplexTypeKey k) {
    const ComplexTypeDef* t = set_.complex_types.get(k);
    if (!t)
      return base::Err(SchemaError(schema_error::Internal{"Redefine: new complex type not found"}));
    if (!t->name) return base::Err(fail("Redefined complex type must have a name"));
    std::optional<TypeKey> original = find_type(r, ComponentKind::ComplexType, named(*t));
    if (!original) {
      return base::Err(fail("Original complex type '" + schema_name_string(set_, *t->name) +
                            "' not found for redefinition in " + where(r)));
    }
    if (auto s = check_type_base(*t, "complex type"); !s) return s;
    clear_value_caches(set_);
    ComplexTypeDef* m = set_.complex_types.get(k);
    if (!m) return base::Err(SchemaError(schema_error::Internal{"Type not found"}));
    if (original->is_complex()) m->redefined_original = original->complex_key();
    set_.globals[m->target_namespace].types[*m->name] = TypeKey::complex(k);
    record(ComponentKind::ComplexType, named(*m), ComponentKey::of(ComponentKind::ComplexType, k),
           r);
    return {};
  }

  PhaseStatus redefine_model_group(const RedefineDirective& r, ModelGroupKey k) {
    const ModelGroupDef* g = set_.model_groups.get(k);
    if (!g)
      return base::Err(SchemaError(schema_error::Internal{"Redefine: new model group not found"}));
    if (!g->name) return base::Err(fail("Redefined model group must have a name"));
    std::optional<ModelGroupKey> original;
    ComponentName name{ComponentKind::ModelGroup, g->target_namespace, *g->name};
    // With a target, its graph alone decides, and a miss does not fall back to the globals. Either
    // search must come before the global entry is replaced below.
    if (r.resolved) {
      Visited visited;
      if (auto c = find_in_graph(set_, *r.resolved, name, visited))
        original = c->as<ModelGroupKey>();
    } else {
      original = lookup_global_group(set_, g->target_namespace, *g->name);
    }
    if (!original) {
      return base::Err(fail("Original group '" + schema_name_string(set_, *g->name) +
                            "' not found for redefinition in " + where(r)));
    }
    SelfReferences refs;
    count_group_self_references(g->particles, *g->name, refs);
    if (refs.count > 1) {
      return base::Err(fail("Redefined group must contain at most one self-reference (found " +
                                std::to_string(refs.count) + ")",
                            g->source));
    }
    // The single self-reference must occur exactly once: a particle with minOccurs=0, for example,
    // is refused even if its maxOccurs is 1.
    if (refs.count == 1 && (refs.min != 1 || refs.max != MaxOccurs::of(1))) {
      return base::Err(fail(
          "Self-referencing group particle must have minOccurs=1 and "
          "maxOccurs=1, but found minOccurs=" +
              std::to_string(refs.min) +
              " maxOccurs=" + (refs.max.bounded ? std::to_string(refs.max.value) : "unbounded"),
          g->source));
    }
    clear_value_caches(set_);
    ModelGroupDef* m = set_.model_groups.get(k);
    if (!m) return base::Err(SchemaError(schema_error::Internal{"Group not found"}));
    // No self-reference means that the new group does not build on the old one, so it is marked as
    // restricting it. With one, the reference is later led to redefined_original by
    // resolve_member_group in the resolver.
    m->restricts_original = refs.count == 0;
    m->redefined_original = original;
    set_.globals[m->target_namespace].model_groups[*m->name] = k;
    record(ComponentKind::ModelGroup, named(*m), ComponentKey::of(ComponentKind::ModelGroup, k), r);
    return {};
  }

  PhaseStatus redefine_attribute_group(const RedefineDirective& r, AttributeGroupKey k) {
    const AttributeGroupDef* g = set_.attribute_groups.get(k);
    if (!g) {
      return base::Err(
          SchemaError(schema_error::Internal{"Redefine: new attribute group not found"}));
    }
    if (!g->name) return base::Err(fail("Redefined attribute group must have a name"));
    std::optional<AttributeGroupKey> original;
    ComponentName name{ComponentKind::AttributeGroup, g->target_namespace, *g->name};
    if (r.resolved) {
      Visited visited;
      if (auto c = find_in_graph(set_, *r.resolved, name, visited)) {
        original = c->as<AttributeGroupKey>();
      }
    } else {
      original = lookup_global_attribute_group(set_, g->target_namespace, *g->name);
    }
    if (!original) {
      return base::Err(fail("Original attribute group '" + schema_name_string(set_, *g->name) +
                            "' not found for redefinition in " + where(r)));
    }
    std::size_t self = std::count_if(g->attribute_group_refs.begin(), g->attribute_group_refs.end(),
                                     [&](const QName& q) { return q.local == *g->name; });
    // References to attribute groups carry no occurrence bounds, so counting them is the whole
    // test here.
    if (self > 1) {
      return base::Err(
          fail("Redefined attribute group must contain at most one self-reference "
               "(found " +
                   std::to_string(self) + ")",
               g->source));
    }
    clear_value_caches(set_);
    AttributeGroupDef* m = set_.attribute_groups.get(k);
    if (!m) return base::Err(SchemaError(schema_error::Internal{"Attribute group not found"}));
    m->restricts_original = self == 0;
    m->redefined_original = original;
    set_.globals[m->target_namespace].attribute_groups[*m->name] = k;
    record(ComponentKind::AttributeGroup, named(*m),
           ComponentKey::of(ComponentKind::AttributeGroup, k), r);
    return {};
  }

  // The original of a redefined type: in the target's graph, else among the global types.
  std::optional<TypeKey> find_type(const RedefineDirective& r, ComponentKind kind, const Named& n) {
    // With a target a miss is final, even if a global type has the name. The typed keys below rely
    // on find_in_graph having matched the kind.
    if (r.resolved) {
      Visited visited;
      auto c = find_in_graph(set_, *r.resolved, ComponentName{kind, n.ns, *n.name}, visited);
      if (!c) return std::nullopt;
      return kind == ComponentKind::SimpleType ? TypeKey::simple(c->as<SimpleTypeKey>())
                                               : TypeKey::complex(c->as<ComplexTypeKey>());
    }
    return lookup_global_type(set_, n.ns, *n.name);
  }

  SchemaSet& set_;
};

}  // namespace

PhaseStatus apply_redefinitions(SchemaSet& set) { return Redefiner(set).run(); }

}  // namespace corvel
