// The derivation check phase: every type in dependency order, then the redefined groups, then
// circular attribute-group references. Errors are collected, one per component, and the
// first one is the phase's result.

#include <unordered_set>

#include "corvel/schema/schema_lookup.hpp"
#include "schema/derivation/derivation.hpp"

namespace corvel {
namespace {

// Depth first from k: the group at which the walk closes a cycle.
std::optional<AttributeGroupKey> find_attribute_group_cycle(const SchemaSet& set,
                                                            AttributeGroupKey start) {
  struct Frame {
    AttributeGroupKey key;
    std::size_t next = 0;  // 0: the redirect, then attribute_groups[next - 1]
  };
  std::vector<Frame> path;
  std::unordered_set<AttributeGroupKey> visited;
  auto on_path = [&](AttributeGroupKey k) {
    for (const Frame& f : path) {
      if (f.key == k) return true;
    }
    return false;
  };
  // Returns k when it is already on the path, which is a cycle. That test must come first, since
  // groups on the path are also in visited. A group finished earlier is neither pushed nor
  // reported.
  auto enter = [&](AttributeGroupKey k) -> std::optional<AttributeGroupKey> {
    if (on_path(k)) return k;
    if (visited.insert(k).second) path.push_back({k, 0});
    return std::nullopt;
  };
  if (auto c = enter(start)) return c;
  while (!path.empty()) {
    Frame& f = path.back();
    const AttributeGroupDef* g = set.attribute_groups.get(f.key);
    std::optional<AttributeGroupKey> child;
    // A key that finds no group has no children, so its frame is popped on this turn.
    if (g) {
      // Without a redirect the same turn falls through to the nested groups. For one nested group,
      // next goes from 0 to 1, then to 2 as entry 0 is taken; on return, index 1 is out of range
      // and the frame is popped.
      if (f.next == 0) {
        ++f.next;
        if (g->redirect) child = g->redirect;
      }
      if (!child && f.next >= 1 && f.next - 1 < g->attribute_groups.size()) {
        child = g->attribute_groups[f.next - 1];
        ++f.next;
      }
    }
    if (!child) {
      path.pop_back();
      continue;
    }
    // enter may grow path and move its frames, so f must not be used after this call.
    if (auto c = enter(*child)) return c;
  }
  return std::nullopt;
}

void check_attribute_group_cycles(const SchemaSet& set, std::vector<SchemaError>& errors) {
  auto report = [&](AttributeGroupKey c, const char* message) {
    const AttributeGroupDef* g = set.attribute_groups.get(c);
    errors.push_back(structural(set, message, g ? g->source : std::nullopt, "src-attribute_group"));
  };
  // In XSD 1.0 the search starts from each group, so G1 and G2 referring to each other give two
  // errors, one per start. In XSD 1.1 it starts just from the groups that documents name as
  // default attributes, once per group.
  if (!is_xsd11(set)) {
    for (AttributeGroupKey k : set.attribute_groups.keys()) {
      if (auto c = find_attribute_group_cycle(set, k)) {
        report(*c, "Circular attribute group reference detected");
      }
    }
    return;
  }
  std::unordered_set<AttributeGroupKey> started;
  for (const SchemaDocument& d : set.documents) {
    if (!d.default_attributes) continue;
    auto g = lookup_global_attribute_group(set, d.default_attributes->namespace_id,
                                           d.default_attributes->local);
    if (!g || !started.insert(*g).second) continue;
    if (auto c = find_attribute_group_cycle(set, *g)) {
      report(*c, "Circular attribute group reference detected via defaultAttributes");
    }
  }
}

}  // namespace

// The order must come from check_type_dependencies, so that a type is checked after its base.
// Later checks still run after a failure, but the caller gets the front error, so the sequence of
// the stages here decides which one is seen: types, redefined model groups, redefined attribute
// groups, then cycles.
PhaseStatus check_derivations(SchemaSet& set, const std::vector<TypeKey>& order) {
  std::vector<SchemaError> errors;
  for (TypeKey t : order) {
    if (t.is_simple()) {
      const SimpleTypeDef* def = set.simple_types.get(t.simple_key());
      if (!def) {
        // A key in the order without a type behind it is an internal error rather than a mistake
        // in the schema.
        errors.push_back(schema_error::Internal{"Simple type not found in arena"});
      } else if (auto e = check_simple_type_derivation(set, *def)) {
        errors.push_back(std::move(*e));
      }
    } else {
      const ComplexTypeDef* def = set.complex_types.get(t.complex_key());
      if (!def) {
        errors.push_back(schema_error::Internal{"Complex type not found in arena"});
      } else if (auto e = check_complex_type_derivation(set, *def)) {
        errors.push_back(std::move(*e));
      }
    }
  }
  for (auto [k, g] : set.model_groups) {
    // Groups not marked as restricting an original have nothing to be compared with.
    if (!g.restricts_original) continue;
    if (auto e = check_redefined_group(set, k)) errors.push_back(std::move(*e));
  }
  for (auto [k, g] : set.attribute_groups) {
    if (!g.restricts_original) continue;
    if (auto e = check_redefined_attribute_group(set, k)) errors.push_back(std::move(*e));
  }
  check_attribute_group_cycles(set, errors);
  if (errors.empty()) return {};
  return base::Err(std::move(errors.front()));
}

}  // namespace corvel
