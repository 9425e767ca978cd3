// The type dependency graph: no type may depend on itself through its base, item or member
// types, and the derivation checks visit every type after the types it depends on.

#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "pipeline/phases.hpp"

namespace corvel {
namespace {

// Edges are stored in both directions: dependencies lists what a type needs, dependents lists who
// needs it. add_dependency_edge fills the two together and keeps repeats, so a union naming one
// member twice has two entries on each side and the counts in order_graph still balance. The nodes
// vector keeps insertion order, which the hash set cannot.
struct TypeDependencyGraph {
  std::vector<TypeKey> nodes;
  std::vector<TypeKey> order;
  std::unordered_set<TypeKey> node_set;
  std::unordered_map<TypeKey, std::vector<TypeKey>> dependencies;
  std::unordered_map<TypeKey, std::vector<TypeKey>> dependents;
  bool order_valid = false;

  void add_node(TypeKey k) {
    if (node_set.insert(k).second) nodes.push_back(k);
  }
  void add_dependency_edge(TypeKey from, TypeKey to) {
    add_node(from);
    add_node(to);
    dependencies[from].push_back(to);
    dependents[to].push_back(from);
    order_valid = false;
  }
};

// Entries of the created table can be null and are skipped. The types compared at the end are held
// in fields of their own.
bool is_builtin_type_key(SimpleTypeKey k, const BuiltinTypes& b) {
  for (SimpleTypeKey c : b.created) {
    if (!c.is_null() && c == k) return true;
  }
  return k == b.schema_location_type || k == b.any_atomic_type || k == b.untyped_atomic ||
         k == b.day_time_duration || k == b.year_month_duration || k == b.primitive_base;
}

// Built-in types and xs:anyType get no edges and so never become nodes; the resulting order holds
// the remaining types only.
bool is_edge_target(TypeKey t, const BuiltinTypes& b) {
  return t.is_simple() ? !is_builtin_type_key(t.simple_key(), b) : t.complex_key() != b.any_type;
}

// Emits a type once everything it depends on has been emitted. A union of M and M starts at 2;
// emitting M lowers it twice, to 0, and the union is queued. Types on a cycle, and those that
// depend on them, never reach 0 and stay out of the order.
void order_graph(TypeDependencyGraph& g) {
  std::unordered_map<TypeKey, std::size_t> remaining;
  std::deque<TypeKey> queue;
  for (TypeKey n : g.nodes) {
    auto it = g.dependencies.find(n);
    std::size_t count = it == g.dependencies.end() ? 0 : it->second.size();
    remaining[n] = count;
    if (count == 0) queue.push_back(n);
  }
  while (!queue.empty()) {
    TypeKey n = queue.front();
    queue.pop_front();
    g.order.push_back(n);
    auto it = g.dependents.find(n);
    if (it == g.dependents.end()) continue;
    for (TypeKey d : it->second) {
      if (--remaining[d] == 0) queue.push_back(d);
    }
  }
  g.order_valid = true;
}

// Depth first from `start`; the text of the first cycle met.
std::optional<std::string> find_dependency_cycle(const TypeDependencyGraph& g, TypeKey start,
                                                 std::unordered_set<TypeKey>& visited) {
  struct Frame {
    TypeKey node;
    std::size_t next = 0;
  };
  std::vector<TypeKey> path;
  std::unordered_set<TypeKey> on_path;
  std::vector<Frame> stack;
  // Keeps path, on_path and stack in step; the pop at the end of the loop undoes all but visited.
  auto enter = [&](TypeKey n) {
    visited.insert(n);
    on_path.insert(n);
    path.push_back(n);
    stack.push_back({n, 0});
  };
  enter(start);
  while (!stack.empty()) {
    Frame& f = stack.back();
    auto it = g.dependencies.find(f.node);
    const std::vector<TypeKey>* deps = it == g.dependencies.end() ? nullptr : &it->second;
    if (deps && f.next < deps->size()) {
      // The index moves on before enter is called, because the push may reallocate the stack and
      // leave f dangling.
      TypeKey d = (*deps)[f.next++];
      if (on_path.count(d)) {
        std::string text;
        bool started = false;
        for (TypeKey p : path) {
          // The text begins where the cycle does, not at the start of the walk: path A, B, C with
          // C depending on B gives "B -> C -> B".
          if (p == d) started = true;
          if (!started) continue;
          text += debug_string(p) + " -> ";
        }
        return text + debug_string(d);
      }
      if (!visited.count(d)) enter(d);
      continue;
    }
    on_path.erase(f.node);
    path.pop_back();
    stack.pop_back();
  }
  return std::nullopt;
}

}  // namespace

// On success the result lists dependencies before dependents, as check_derivations expects. On
// failure the error carries the text of one cycle and no source.
base::Result<std::vector<TypeKey>, SchemaError> check_type_dependencies(const SchemaSet& set) {
  const BuiltinTypes& b = builtin_types(set);
  TypeDependencyGraph g;
  for (auto [k, t] : set.simple_types) {
    if (is_builtin_type_key(k, b)) continue;
    TypeKey self = TypeKey::simple(k);
    g.add_node(self);
    auto edge = [&](const std::optional<TypeKey>& target) {
      if (target && is_edge_target(*target, b)) g.add_dependency_edge(self, *target);
    };
    edge(t.base_type);
    edge(t.item_type);
    for (const auto& m : t.member_types) edge(m);
  }
  for (auto [k, t] : set.complex_types) {
    if (k == b.any_type) continue;
    TypeKey self = TypeKey::complex(k);
    g.add_node(self);
    if (t.base_type && is_edge_target(*t.base_type, b)) g.add_dependency_edge(self, *t.base_type);
  }
  order_graph(g);
  // The order falls short of the node count exactly when there is a cycle, so the search below
  // runs just to name it.
  if (g.order.size() == g.nodes.size()) return std::move(g.order);

  std::unordered_set<TypeKey> visited;
  std::string cycle = "unknown cycle";
  for (TypeKey n : g.nodes) {
    // The visited set is shared between starts, so finished parts of the graph are not walked
    // again.
    if (visited.count(n)) continue;
    if (auto text = find_dependency_cycle(g, n, visited)) {
      cycle = *text;
      break;
    }
  }
  return base::Err(SchemaError(schema_error::Structural{
      "Circular type dependency detected: " + cycle, std::nullopt, "ct-props-correct.3"}));
}

}  // namespace corvel
