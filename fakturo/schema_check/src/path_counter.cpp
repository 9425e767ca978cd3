// Counting violations by their instance path nodes: the locations as trees of numbered steps.
//
// A prefixed location is a sequence of steps, each written "/[@][prefix:]local[[position]]".
// Two locations have the same text exactly when their steps are equal as (attribute mark,
// known prefix or none, local name, position shown or 1), and a location lies at or below
// another when the other's steps begin it. So the counted locations form a tree of such steps,
// and "at or below a counted location" is whether the path through that tree passes a node that
// was counted. The steps of a path node are read from the node itself; a path whose names hold
// what the prefixed form would cut differently (a "}" in a namespace, ":", "/", "[", "]", "{" or
// "}" in a local name) is read from its prefixed text instead.
#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "fakturo/schema_check/xsd_check.hpp"
#include "paths.hpp"

namespace fakturo {
namespace {

using corvel::InstancePathNode;
using corvel::PathNodeStep;

constexpr std::uint8_t kNoPrefix = 0xFF;
constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

// One step of a location. `position` is the number in brackets (1 when none is shown), or with
// `text_position` the interned text of a bracket that holds no plain number of 32 bits.
struct Step {
  std::uint32_t local = 0;  // interned
  std::uint32_t position = 1;
  std::uint8_t prefix = kNoPrefix;
  bool attribute = false;
  bool text_position = false;

  friend bool operator==(const Step&, const Step&) = default;
};

class Names {
 public:
  std::uint32_t intern(std::string_view text) {
    auto it = ids_.find(text);
    if (it != ids_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(ids_.size());
    ids_.emplace(std::string(text), id);
    return id;
  }

  // The same for the name text of a path node, remembered by its address while the node's text
  // is held here (so the address cannot come back for another text).
  std::uint32_t intern(const corvel::SharedText& text) {
    if (!text) return intern(std::string_view());
    Recent& r = recent_[std::hash<const void*>{}(text.get()) % recent_.size()];
    if (r.text != text) {
      r.text = text;
      r.id = intern(std::string_view(*text));
    }
    return r.id;
  }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  struct Recent {
    corvel::SharedText text;
    std::uint32_t id = 0;
  };
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> ids_;
  std::array<Recent, 64> recent_{};
};

// The tree of steps: node 0 is the empty location; a node is found by its parent and its step.
class StepTree {
 public:
  StepTree() : nodes_{Node{kAbsent, {}, false}}, slots_(16, kAbsent) {}

  std::uint32_t find(std::uint32_t parent, const Step& step) const {
    for (std::size_t i = hash(parent, step) & mask();; i = (i + 1) & mask()) {
      const std::uint32_t n = slots_[i];
      if (n == kAbsent) return kAbsent;
      if (nodes_[n].parent == parent && nodes_[n].step == step) return n;
    }
  }

  std::uint32_t insert(std::uint32_t parent, const Step& step) {
    if (const std::uint32_t found = find(parent, step); found != kAbsent) return found;
    return add(parent, step);
  }

  // A step known not to be below the parent yet.
  std::uint32_t add(std::uint32_t parent, const Step& step) {
    if (2 * (nodes_.size() + 1) > slots_.size()) grow();
    const auto n = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({parent, step, false});
    place(n);
    return n;
  }

  bool counted(std::uint32_t n) const { return nodes_[n].counted; }
  void count(std::uint32_t n) { nodes_[n].counted = true; }

 private:
  struct Node {
    std::uint32_t parent;
    Step step;
    bool counted;
  };

  std::size_t mask() const { return slots_.size() - 1; }

  static std::size_t hash(std::uint32_t parent, const Step& s) {
    const std::uint64_t flags =
        std::uint64_t{s.prefix} << 2 | (s.attribute ? 2u : 0u) | (s.text_position ? 1u : 0u);
    std::uint64_t h = (std::uint64_t{parent} << 32) ^ s.local;
    h = h * 0x9E3779B97F4A7C15ull ^ (std::uint64_t{s.position} << 16 | flags);
    h *= 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  void place(std::uint32_t n) {
    std::size_t i = hash(nodes_[n].parent, nodes_[n].step) & mask();
    while (slots_[i] != kAbsent) i = (i + 1) & mask();
    slots_[i] = n;
  }

  void grow() {
    slots_.assign(slots_.size() * 2, kAbsent);
    for (std::uint32_t n = 1; n < nodes_.size(); ++n) place(n);
  }

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> slots_;  // node numbers, kAbsent where free
};

bool has_any(std::string_view text, std::string_view chars) {
  return text.find_first_of(chars) != std::string_view::npos;
}

// Whether the step's prefixed text is one step made of its names as they are.
bool plain(const PathNodeStep& s) {
  return !(s.namespace_name && s.namespace_name->find('}') != std::string::npos) &&
         !(s.local && has_any(*s.local, ":/[]{}"));
}

std::uint32_t position_of(std::uint64_t position, Names& names) {
  if (position <= std::numeric_limits<std::uint32_t>::max() - 1) {
    return static_cast<std::uint32_t>(position);
  }
  return names.intern(std::to_string(position));
}

bool is_text_position(std::uint64_t position) {
  return position > std::numeric_limits<std::uint32_t>::max() - 1;
}

Step step_of(const PathNodeStep& s, Names& names) {
  Step out;
  out.attribute = s.kind == PathNodeStep::Kind::Attribute;
  out.local = names.intern(s.local);
  if (s.namespace_name) {
    if (auto i = schema_paths::prefix_index(*s.namespace_name)) {
      out.prefix = static_cast<std::uint8_t>(*i);
    }
  }
  if (!out.attribute) {
    out.text_position = is_text_position(s.position);
    out.position = position_of(s.position, names);
  }
  return out;
}

// A step of a prefixed text, read back into the same numbers as step_of gives.
Step step_of_text(std::string_view piece, Names& names) {
  Step out;
  out.attribute = piece.starts_with('@');
  if (out.attribute) piece.remove_prefix(1);
  const std::size_t bracket = piece.find('[');
  std::string_view name = piece.substr(0, bracket);
  if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    for (std::size_t i = 0; i < schema_paths::kPrefixes.size(); ++i) {
      if (schema_paths::kPrefixes[i].prefix == name.substr(0, colon)) {
        out.prefix = static_cast<std::uint8_t>(i);
        name.remove_prefix(colon + 1);
        break;
      }
    }
  }
  out.local = names.intern(name);
  if (bracket == std::string_view::npos) return out;
  // What the prefixed form writes between the brackets: a number, or any text.
  std::string_view shown = piece.substr(bracket + 1);
  if (shown.ends_with(']')) shown.remove_suffix(1);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(shown.data(), shown.data() + shown.size(), number);
  const bool canonical = error == std::errc() && end == shown.data() + shown.size() &&
                         !shown.empty() && (shown.size() == 1 || shown.front() != '0');
  if (canonical && !is_text_position(number)) {
    out.position = static_cast<std::uint32_t>(number);
  } else {
    out.text_position = true;
    out.position = names.intern(shown);
  }
  return out;
}

}  // namespace

struct PathViolationCounter::State {
  // One node of the last path met, root first: where its steps end in the tree (kAbsent when
  // they are not in it, and then nothing below is) and whether a counted location lies at or
  // above it. The node is held so that its address stays its own.
  struct Level {
    std::shared_ptr<const InstancePathNode> node;
    Step step;
    std::uint32_t tree = kAbsent;
    bool covered = false;
  };

  Names names;
  StepTree tree;
  std::vector<Level> levels;
  std::vector<const std::shared_ptr<const InstancePathNode>*> fresh;  // scratch

  // Makes `levels` the path of `node`; false when a node of it is not plain (and `levels` is
  // then empty).
  bool follow(const std::shared_ptr<const InstancePathNode>& node) {
    fresh.clear();
    std::size_t kept = 0;
    for (const std::shared_ptr<const InstancePathNode>* n = &node; *n; n = &(*n)->parent) {
      const std::size_t at = (*n)->depth - 1;
      if (at < levels.size() && levels[at].node == *n) {
        kept = at + 1;
        break;
      }
      if (!plain((*n)->step)) {
        levels.clear();
        return false;
      }
      fresh.push_back(n);
    }
    levels.resize(kept);
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
      Level l{**it, step_of((**it)->step, names), kAbsent, false};
      const std::uint32_t above = levels.empty() ? 0 : levels.back().tree;
      l.covered = !levels.empty() && levels.back().covered;
      if (above != kAbsent) l.tree = tree.find(above, l.step);
      if (l.tree != kAbsent && tree.counted(l.tree)) l.covered = true;
      levels.push_back(std::move(l));
    }
    return true;
  }

  // Enters the steps of the last path into the tree and counts its end. A level not found
  // when the path was followed is not there yet, nor anything below it.
  void count_levels() {
    std::uint32_t above = 0;
    for (Level& l : levels) {
      if (l.tree == kAbsent) l.tree = tree.add(above, l.step);
      above = l.tree;
    }
    tree.count(above);
    levels.back().covered = true;
  }

  // The same for a path read from its prefixed text.
  bool counts_text(std::string_view code, const InstancePathNode& node) {
    const std::string location = prefixed_instance_path(corvel::instance_path(node));
    std::vector<Step> steps;
    for (std::size_t at = location.find('/'); at != std::string::npos;) {
      const std::size_t next = location.find('/', at + 1);
      steps.push_back(step_of_text(location.substr(at + 1, next - at - 1), names));
      at = next;
    }
    if (steps.empty()) return true;  // the empty location: never found again, nothing inside
    bool covered = false;
    std::uint32_t n = 0;
    for (const Step& s : steps) {
      n = tree.find(n, s);
      if (n == kAbsent) break;
      if (tree.counted(n)) covered = true;
    }
    if (code == schema_paths::kUndeclaredElement && covered) return false;
    if (!covered) {
      n = 0;
      for (const Step& s : steps) n = tree.insert(n, s);
      tree.count(n);
    }
    return true;
  }
};

PathViolationCounter::PathViolationCounter() : state_(std::make_unique<State>()) {}
PathViolationCounter::~PathViolationCounter() = default;

bool PathViolationCounter::counts(std::string_view code,
                                  const std::shared_ptr<const InstancePathNode>& node) {
  if (!node) return true;
  State& s = *state_;
  if (node->parent && !counts_below(code, node->parent)) return false;
  if (!s.follow(node)) return s.counts_text(code, *node);
  State::Level& last = s.levels.back();
  if (code == schema_paths::kUndeclaredElement && last.covered) return false;
  if (!last.covered) s.count_levels();
  return true;
}

// An undeclared element below a location already counted (the parent whose content refused it,
// say) does not count: known from the parent's level of the last path, whatever the element's
// own step holds, since the steps above it read the same from a node as from a text.
bool PathViolationCounter::counts_below(std::string_view code,
                                        const std::shared_ptr<const InstancePathNode>& parent) {
  if (code != schema_paths::kUndeclaredElement || !parent) return true;
  const State& s = *state_;
  const std::size_t at = parent->depth - 1;
  return !(at < s.levels.size() && s.levels[at].node == parent && s.levels[at].covered);
}

}  // namespace fakturo
