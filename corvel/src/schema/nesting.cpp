// The nesting check: how deeply components nest through references, and model groups that
// contain themselves. It runs before reference resolution and finds references by name.

#include <algorithm>
#include <unordered_map>

#include "corvel/schema/schema_lookup.hpp"
#include "pipeline/phases.hpp"

namespace corvel {
namespace {

// A reference to another component; weight is the number of levels between the referring component
// and the target, so a path's depth is the weight plus the target's own depth.
struct Edge {
  ComponentRef target;
  std::size_t weight = 1;
};

// The references leaving one component, with own_depth the nesting it reaches by itself, before
// following them. The minimum of 1 counts the component.
struct Edges {
  std::vector<Edge> edges;
  std::size_t own_depth = 1;
};

ComponentRef ref_of(TypeKey k) {
  return k.is_simple() ? ComponentRef::simple_type(k.simple_key())
                       : ComponentRef::complex_type(k.complex_key());
}

// Types in the schema set win over built-in ones of the same name.
std::optional<TypeKey> find_type(const SchemaSet& set, const QName& name) {
  if (auto t = lookup_global_type(set, name.namespace_id, name.local)) return t;
  // Built-in types take part with depth 1, so a restriction of xs:string has depth 2.
  return lookup_builtin_type(set, name);
}

// Detects a redefinition that refers to its own name. An anonymous component has no local name and
// so cannot match; the namespaces must agree too, with two absent ones counting as equal.
bool names_itself(const QName& ref, std::optional<NameId> local, std::optional<NameId> ns) {
  return local && ref.local == *local && ref.namespace_id == ns;
}

// Appends edges to the Edges it was given, which must outlive it. Names that cannot be found add
// no edge and raise no error here, so an unresolved reference simply ends that path.
class EdgeBuilder {
 public:
  EdgeBuilder(const SchemaSet& set, Edges& out) : set_(set), out_(out) {}

  // An already resolved key is taken first; the name is looked up only without one, since this can
  // run before the keys are filled in.
  void type(const std::optional<TypeKey>& resolved, const QName* name) {
    if (resolved) {
      out_.edges.push_back({ref_of(*resolved), 1});
    } else if (name) {
      if (auto t = find_type(set_, *name)) out_.edges.push_back({ref_of(*t), 1});
    }
  }

  // Inside a redefinition, a group naming itself means the original it replaces. Sending the edge
  // there keeps a legal self-reference from being taken for a cycle.
  void attribute_group(const QName& name, std::optional<NameId> own_local,
                       std::optional<NameId> own_ns, std::optional<AttributeGroupKey> original) {
    if (original && names_itself(name, own_local, own_ns)) {
      out_.edges.push_back({ComponentRef::attribute_group(*original), 1});
    } else if (auto g = lookup_global_attribute_group(set_, name.namespace_id, name.local)) {
      out_.edges.push_back({ComponentRef::attribute_group(*g), 1});
    }
  }

  // Group references inside particles; `depth` is the particle's own depth.
  void particle(const Particle& p, std::size_t depth, std::optional<NameId> own_local,
                std::optional<NameId> own_ns, std::optional<ModelGroupKey> original) {
    out_.own_depth = std::max(out_.own_depth, depth);
    const auto* g = std::get_if<ModelGroupTerm>(&p.term);
    // Elements and wildcards end the walk. An element's type is not followed, so a complex type
    // whose content holds an element of that same type forms no cycle here.
    if (!g) return;
    if (g->ref) {
      if (original && names_itself(*g->ref, own_local, own_ns)) {
        // The weight is the particle's depth, so levels of inline groups above the reference count
        // towards the total.
        out_.edges.push_back({ComponentRef::model_group(*original), depth});
      } else if (auto k = lookup_global_group(set_, g->ref->namespace_id, g->ref->local)) {
        out_.edges.push_back({ComponentRef::model_group(*k), depth});
      }
      return;
    }
    // An inline group counts one level below its particle, even when empty. For example, a top
    // particle at depth 1 holding an inline group raises own_depth to 2; a group reference inside
    // it gets weight 2, and if its target has depth 1 the whole reaches 3.
    out_.own_depth = std::max(out_.own_depth, depth + 1);
    for (const Particle& c : g->particles) particle(c, depth + 1, own_local, own_ns, original);
  }

 private:
  const SchemaSet& set_;
  Edges& out_;
};

Edges simple_type_edges(const SchemaSet& set, const SimpleTypeDef& t) {
  Edges out;
  EdgeBuilder b(set, out);
  const QName* base = type_name(t.base_ref);
  // A redefining type names itself as base, so the edge goes to the original instead of looking
  // the name up again. Once base_type is set, that key is used and this case is skipped.
  if (!t.base_type && base && t.redefined_original &&
      names_itself(*base, t.name, t.target_namespace)) {
    out.edges.push_back({ComponentRef::simple_type(*t.redefined_original), 1});
  } else {
    b.type(t.base_type, base);
  }
  b.type(t.item_type, type_name(t.item_ref));
  for (std::size_t i = 0; i < t.member_refs.size(); ++i) {
    // member_types may still be shorter than member_refs before resolution; positions past its end
    // fall back to the name.
    std::optional<TypeKey> resolved = i < t.member_types.size() ? t.member_types[i] : std::nullopt;
    b.type(resolved, type_name(t.member_refs[i]));
  }
  return out;
}

// Returns a pointer to an optional, so callers must test twice: null means this kind of content
// has no base, while an empty optional means that none was recorded.
const std::optional<QName>* content_base(const ContentDef& content) {
  if (const auto* s = std::get_if<SimpleContent>(&content)) return &s->base;
  if (const auto* c = std::get_if<ComplexContent>(&content)) return &c->base;
  return nullptr;
}

const std::vector<QName>* content_attribute_groups(const ContentDef& content) {
  if (const auto* s = std::get_if<SimpleContent>(&content)) return &s->attribute_group_refs;
  if (const auto* c = std::get_if<ComplexContent>(&content)) return &c->attribute_group_refs;
  return nullptr;
}

Edges complex_type_edges(const SchemaSet& set, const ComplexTypeDef& t) {
  Edges out;
  EdgeBuilder b(set, out);
  const QName* base = type_name(t.base_ref);
  // The base may be recorded on the type or within its content; the type's own reference takes
  // precedence.
  if (!base) {
    const auto* cb = content_base(t.content);
    if (cb && *cb) base = &**cb;
  }
  if (!t.base_type && base && t.redefined_original &&
      names_itself(*base, t.name, t.target_namespace)) {
    out.edges.push_back({ComponentRef::complex_type(*t.redefined_original), 1});
  } else {
    b.type(t.base_type, base);
  }
  // A simple content type adds its own edge beside the base, so the deeper of the two paths
  // decides the depth.
  if (t.simple_content_type && t.simple_content_type->is_simple()) {
    out.edges.push_back({ref_of(*t.simple_content_type), 1});
  }
  // The empty own name and original switch off the redefinition case, because a complex type
  // cannot be the attribute group it refers to.
  for (const QName& g : t.attribute_group_refs)
    b.attribute_group(g, std::nullopt, std::nullopt, std::nullopt);
  if (const auto* refs = content_attribute_groups(t.content)) {
    for (const QName& g : *refs) b.attribute_group(g, std::nullopt, std::nullopt, std::nullopt);
  }
  if (const Particle* p = content_particle(t))
    b.particle(*p, 1, std::nullopt, std::nullopt, std::nullopt);
  return out;
}

// Lists the direct references of one component without recursing into their targets. A key with no
// record falls through to an empty list with depth 1, which makes it a leaf.
Edges component_edges(const SchemaSet& set, const ComponentRef& c) {
  switch (c.kind) {
    case ComponentRef::Kind::SimpleType:
      if (const auto* t = set.simple_types.get(c.as<SimpleTypeKey>()))
        return simple_type_edges(set, *t);
      break;
    case ComponentRef::Kind::ComplexType:
      if (const auto* t = set.complex_types.get(c.as<ComplexTypeKey>()))
        return complex_type_edges(set, *t);
      break;
    case ComponentRef::Kind::ModelGroup:
      if (const auto* g = set.model_groups.get(c.as<ModelGroupKey>())) {
        Edges out;
        EdgeBuilder b(set, out);
        for (const Particle& p : g->particles) {
          // Passing the group's own name and original lets a self-reference in a redefined group,
          // at whatever depth of inline groups, lead to the original.
          b.particle(p, 1, g->name, g->target_namespace, g->redefined_original);
        }
        return out;
      }
      break;
    case ComponentRef::Kind::AttributeGroup:
      if (const auto* g = set.attribute_groups.get(c.as<AttributeGroupKey>())) {
        Edges out;
        EdgeBuilder b(set, out);
        for (const QName& r : g->attribute_group_refs) {
          b.attribute_group(r, g->name, g->target_namespace, g->redefined_original);
        }
        if (g->ref) b.attribute_group(*g->ref, g->name, g->target_namespace, g->redefined_original);
        return out;
      }
      break;
    case ComponentRef::Kind::Element:
      if (const auto* e = set.elements.get(c.as<ElementKey>())) {
        Edges out;
        // Substitution group heads are the only edges followed from an element; its type is left
        // out.
        for (const QName& h : e->substitution_group_refs) {
          if (auto k = lookup_global_element(set, h.namespace_id, h.local)) {
            out.edges.push_back({ComponentRef::element(*k), 1});
          }
        }
        return out;
      }
      break;
  }
  return {};
}

// An entry with finished false marks a component still on the stack, so meeting it again means a
// cycle. The depth is valid only once finished is true.
struct Memo {
  bool finished = false;
  std::size_t depth = 0;
};

// One level of the explicit depth-first stack: next indexes the following edge to visit, and depth
// is the greatest total found so far, starting from the component's own_depth.
struct Frame {
  ComponentRef component;
  Edges edges;
  std::size_t next = 0;
  std::size_t depth = 1;
};

constexpr const char* kCircularGroup =
    " contains itself; Model Group Correct (§3.8.6.1) clause 2: \"There are no circular groups. "
    "That is, within the {particles} of a group there is no particle at any depth whose {term} is "
    "the group itself.\"";

}  // namespace

std::string describe_component(const SchemaSet& set, const ComponentRef& c) {
  const char* word = "";
  std::optional<NameId> local, ns;
  bool live = false;
  // Accepts a record of whichever kind and copies its name. A null record leaves live false, so a
  // dead key is described as anonymous instead of being dereferenced.
  auto take = [&](const auto* record) {
    if (!record) return;
    live = true;
    local = record->name;
    ns = record->target_namespace;
  };
  switch (c.kind) {
    case ComponentRef::Kind::SimpleType:
      word = "simple type";
      take(set.simple_types.get(c.as<SimpleTypeKey>()));
      break;
    case ComponentRef::Kind::ComplexType:
      word = "complex type";
      take(set.complex_types.get(c.as<ComplexTypeKey>()));
      break;
    case ComponentRef::Kind::ModelGroup:
      word = "model group";
      take(set.model_groups.get(c.as<ModelGroupKey>()));
      break;
    case ComponentRef::Kind::AttributeGroup:
      word = "attribute group";
      take(set.attribute_groups.get(c.as<AttributeGroupKey>()));
      break;
    case ComponentRef::Kind::Element:
      word = "element";
      take(set.elements.get(c.as<ElementKey>()));
      break;
  }
  if (!live || !local) return std::string("an anonymous ") + word;
  return std::string(word) + " '" + expanded_name(set.name_table, ns, *local) + "'";
}

std::optional<SourceRef> component_source(const SchemaSet& set, const ComponentRef& c) {
  switch (c.kind) {
    case ComponentRef::Kind::SimpleType:
      if (const auto* r = set.simple_types.get(c.as<SimpleTypeKey>())) return r->source;
      break;
    case ComponentRef::Kind::ComplexType:
      if (const auto* r = set.complex_types.get(c.as<ComplexTypeKey>())) return r->source;
      break;
    case ComponentRef::Kind::ModelGroup:
      if (const auto* r = set.model_groups.get(c.as<ModelGroupKey>())) return r->source;
      break;
    case ComponentRef::Kind::AttributeGroup:
      if (const auto* r = set.attribute_groups.get(c.as<AttributeGroupKey>())) return r->source;
      break;
    case ComponentRef::Kind::Element:
      if (const auto* r = set.elements.get(c.as<ElementKey>())) return r->source;
      break;
  }
  return std::nullopt;
}

// Walks the reference graph depth first and computes each component's depth as the larger of its
// own depth and edge weight plus target depth. The stack is kept on the heap, so long reference
// chains do not use up the call stack. The first error found ends the check.
PhaseStatus check_component_nesting(const SchemaSet& set) {
  std::vector<ComponentRef> roots;
  for (SimpleTypeKey k : set.simple_types.keys()) roots.push_back(ComponentRef::simple_type(k));
  for (ComplexTypeKey k : set.complex_types.keys()) roots.push_back(ComponentRef::complex_type(k));
  for (ModelGroupKey k : set.model_groups.keys()) roots.push_back(ComponentRef::model_group(k));
  for (AttributeGroupKey k : set.attribute_groups.keys()) {
    roots.push_back(ComponentRef::attribute_group(k));
  }
  for (auto [k, e] : set.elements) {
    // Elements without substitution group heads have no outgoing edges, so starting from them
    // would add nothing.
    if (!e.substitution_group_refs.empty()) roots.push_back(ComponentRef::element(k));
  }

  // Shared by the roots, so a component reached from several of them is expanded once.
  std::unordered_map<ComponentRef, Memo> memo;
  std::vector<Frame> stack;
  for (const ComponentRef& root : roots) {
    if (memo.count(root)) continue;
    bool cycle_seen = false;
    Edges e = component_edges(set, root);
    // Entered as unfinished before its edges are followed; otherwise a path leading back here
    // would expand it again without end.
    memo[root] = Memo{};
    std::size_t own = e.own_depth;
    stack.push_back(Frame{root, std::move(e), 0, own});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.edges.edges.size()) {
        // Copied, and next advanced, before the push below, which may reallocate the stack and
        // leave top dangling.
        Edge edge = top.edges.edges[top.next++];
        auto it = memo.find(edge.target);
        if (it != memo.end()) {
          if (it->second.finished) {
            top.depth = std::max(top.depth, edge.weight + it->second.depth);
          } else {
            // An edge back to an unfinished component adds no depth. Between model groups it is an
            // error at once; for other kinds the flag merely selects the wording if the depth
            // limit is exceeded.
            cycle_seen = true;
            if (edge.target.kind == ComponentRef::Kind::ModelGroup &&
                top.component.kind == ComponentRef::Kind::ModelGroup) {
              return base::Err(
                  structural(set, describe_component(set, edge.target) + kCircularGroup,
                             component_source(set, edge.target), "mg-props-correct.2"));
            }
          }
          continue;
        }
        Edges te = component_edges(set, edge.target);
        memo[edge.target] = Memo{};
        // Read before te is moved into the frame.
        std::size_t depth = te.own_depth;
        stack.push_back(Frame{edge.target, std::move(te), 0, depth});
        continue;
      }
      // Both values are copied because pop_back destroys the frame they come from.
      std::size_t d = top.depth;
      ComponentRef done = top.component;
      // A limit of 0 turns the depth test off, though circular groups are still reported. With a
      // limit of 3, depth 3 passes and 4 fails. Targets finish before their referrers, so the
      // error names the first component on the way back up to cross the limit.
      if (set.max_depth != 0 && d > set.max_depth) {
        std::string what = describe_component(set, done);
        std::string message =
            cycle_seen ? what + " is part of a circular definition: it nests components " +
                             std::to_string(d) +
                             " levels deep through a reference cycle (base, item or member "
                             "types, attribute groups, substitution group heads)"
                       : what + " nests components " + std::to_string(d) +
                             " levels deep (model groups, base, item and member types, "
                             "attribute groups, substitution group heads)";
        return base::Err(SchemaError(schema_error::LimitExceeded{
            std::move(message), locate(set, component_source(set, done)), set.max_depth, d,
            SchemaLimit::SchemaSetMaxDepth}));
      }
      memo[done] = Memo{true, d};
      stack.pop_back();
      if (!stack.empty()) {
        Frame& parent = stack.back();
        // The parent's next already points past the edge that led here, hence the minus 1. A child
        // of depth 2 behind an edge of weight 3 gives the parent at least 5.
        std::size_t weight = parent.edges.edges[parent.next - 1].weight;
        parent.depth = std::max(parent.depth, d + weight);
      }
    }
  }
  return {};
}

}  // namespace corvel
