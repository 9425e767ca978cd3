// The streaming matcher of identity-constraint paths over the element stream.
#include <algorithm>

#include "validation/validator.hpp"

namespace corvel::validation {
namespace {

using StepKind = IdentityStep::Kind;

// Namespace id 0 stands for no namespace. Any ignores both ids, and AnyInNamespace leaves the
// switch to compare the namespace alone.
bool name_test_matches(const NameTest& t, NameId local, NameId ns) {
  switch (t.kind) {
    case NameTest::Kind::NoNamespace:
      return t.local == local && ns == 0;
    case NameTest::Kind::InNamespace:
      return t.local == local && t.namespace_id == ns;
    case NameTest::Kind::Any:
      return true;
    case NameTest::Kind::AnyInNamespace:
      break;
  }
  return t.namespace_id == ns;
}

// The index of the first step at or after i that is not Self; the step count when none.
std::uint32_t next_non_self(const IdentityPath& p, std::uint32_t i) {
  while (i < p.steps.size() && p.steps[i].kind == StepKind::Self) ++i;
  return i;
}

}  // namespace

// Sets up level 0, which belongs to the start node itself. Returns true when some path has nothing
// but Self steps, or no steps, and so selects that node.
bool start_axis(ActiveAxis& axis) {
  axis.depth = 0;
  axis.active = true;
  axis.matched_at_start = axis.matched_at_end = axis.matched_self = false;
  axis.states.assign(axis.paths.size(), PathState{});
  for (std::size_t i = 0; i < axis.paths.size(); ++i) {
    const IdentityPath& p = axis.paths[i];
    PathState& s = axis.states[i];
    s.start = next_non_self(p, 0);
    s.descendant = p.descendant;
    AxisLevel level;
    if (s.start < p.steps.size()) {
      // The attribute belongs to the start node, so level 0 must already be waiting for it before
      // any child element arrives.
      if (p.steps[s.start].kind == StepKind::Attribute && !p.descendant) {
        level.matched.push_back(s.start);
        level.attribute_pending = true;
      } else {
        level.pending.push_back(s.start);
        level.descendant = p.descendant;
      }
    } else {
      axis.matched_self = true;
    }
    s.levels.push_back(std::move(level));
  }
  return axis.matched_self;
}

// Called for an element start. It pushes one level per path, built from the steps pending on the
// parent's level, so siblings all start from the same parent state.
void advance_axis(ActiveAxis& axis, NameId local, NameId ns) {
  if (!axis.active) return;
  axis.depth += 1;
  axis.matched_at_start = false;
  for (std::size_t i = 0; i < axis.paths.size(); ++i) {
    const IdentityPath& p = axis.paths[i];
    PathState& s = axis.states[i];
    const AxisLevel& top = s.levels.back();
    std::vector<std::uint32_t> candidates = top.pending;
    // A descendant path may begin again at any depth, so its first step stays a candidate; the
    // search keeps it from being tried twice.
    if (top.descendant &&
        std::find(candidates.begin(), candidates.end(), s.start) == candidates.end()) {
      candidates.push_back(s.start);
    }
    AxisLevel level;
    level.descendant = p.descendant;
    for (std::uint32_t c : candidates) {
      if (c >= p.steps.size() || p.steps[c].kind == StepKind::Attribute) continue;
      if (!name_test_matches(p.steps[c].test, local, ns)) continue;
      // For a/b/@c, element a leaves step 1 pending. Element b then finds an attribute step next
      // and stores its index 2 as matched, to be compared with b's attributes. With a/b the index
      // of b itself is stored, as the path is complete.
      const std::uint32_t next = next_non_self(p, c + 1);
      if (next >= p.steps.size()) {
        level.matched.push_back(c);
      } else if (p.steps[next].kind == StepKind::Attribute) {
        level.matched.push_back(next);
        level.attribute_pending = true;
      } else {
        level.pending.push_back(next);
      }
    }
    if (!level.matched.empty()) axis.matched_at_start = true;
    s.levels.push_back(std::move(level));
  }
}

// Pushes empty levels for an element that is not matched, so that the later retreat_axis pops the
// right ones.
void skip_axis_level(ActiveAxis& axis) {
  if (!axis.active) return;
  axis.depth += 1;
  axis.matched_at_start = false;
  for (PathState& s : axis.states) s.levels.emplace_back();
}

void retreat_axis(ActiveAxis& axis) {
  if (!axis.active) return;
  axis.matched_at_end = false;
  for (PathState& s : axis.states) {
    if (s.levels.empty()) continue;
    const AxisLevel& top = s.levels.back();
    // A level that waits for an attribute selects no element, so it does not count as an element
    // match. This must be read before the level is popped.
    if (!top.matched.empty() && !top.attribute_pending) axis.matched_at_end = true;
    s.levels.pop_back();
  }
  axis.depth -= 1;
  // Depth starts at 0, so -1 means the start node itself has ended: a Self match is reported now
  // and the axis switches off.
  if (axis.depth < 0) {
    if (axis.matched_self) axis.matched_at_end = true;
    axis.active = false;
  }
}

// Looks only at the top level, so an element's attributes must be tested before its first child
// advances the axis.
bool axis_matches_attribute(const ActiveAxis& axis, NameId local, NameId ns) {
  if (!axis.active) return false;
  for (std::size_t i = 0; i < axis.paths.size(); ++i) {
    const IdentityPath& p = axis.paths[i];
    const PathState& s = axis.states[i];
    if (s.levels.empty()) continue;
    const AxisLevel& top = s.levels.back();
    if (!top.attribute_pending) continue;
    for (std::uint32_t m : top.matched) {
      if (m < p.steps.size() && p.steps[m].kind == StepKind::Attribute &&
          name_test_matches(p.steps[m].test, local, ns)) {
        return true;
      }
    }
  }
  return false;
}

// Gives a newly selected node one started axis per field. Axes, values and match counts share the
// field index.
void select_node(IdentityScope& scope) {
  SelectedNode node;
  node.field_axes.reserve(scope.field_count);
  for (const IdentityPaths& paths : scope.field_paths) {
    ActiveAxis axis;
    axis.paths = paths;
    start_axis(axis);
    node.field_axes.push_back(std::move(axis));
  }
  node.values.assign(scope.field_count, KeyFieldValue{});
  node.match_counts.assign(scope.field_count, 0);
  scope.selected.push_back(std::move(node));
}

std::vector<std::size_t> match_attribute_fields(const IdentityScope& scope, NameId local,
                                                NameId ns) {
  std::vector<std::size_t> out;
  if (scope.selected.empty()) return out;
  // Only the node selected last is asked.
  const SelectedNode& node = scope.selected.back();
  for (std::size_t f = 0; f < node.field_axes.size(); ++f) {
    if (axis_matches_attribute(node.field_axes[f], local, ns)) out.push_back(f);
  }
  return out;
}

// Needs a selected node and a valid field index. Returns whether the field had matched before, so
// true tells the caller of a repeated match. A null text only counts the match and leaves the
// stored value alone.
bool capture_field_value(IdentityScope& scope, std::size_t field, const std::string* text,
                         const std::optional<TypedValue>* value) {
  SelectedNode& node = scope.selected.back();
  std::uint8_t& count = node.match_counts[field];
  const bool before = count != 0;
  // Stops at 255, since wrapping to 0 would make a later match look like the first.
  if (count < 255) ++count;
  if (text) {
    KeyFieldValue& v = node.values[field];
    v.present = true;
    v.text = *text;
    v.value =
        value && *value ? std::optional<TypedValue>(clone_typed_value(**value)) : std::nullopt;
  }
  return before;
}

}  // namespace corvel::validation
