// What the evaluator builds for the document being read so that the repeated patterns of the
// published rules cost a look-up instead of a pass over many nodes: keyed steps
// (keyed_index.hpp), preceding windows (preceding_window.hpp) and ancestors by name
// (name_ancestors.hpp). All of it is dropped with the document. Internal.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "keyed_index.hpp"
#include "name_ancestors.hpp"
#include "preceding_window.hpp"
#include "program.hpp"

namespace xpath::detail {

struct DocumentIndexes {
  // Past these the evaluation goes on as it would without the indexes.
  static constexpr std::size_t kMaxBytes = std::size_t{128} << 20;
  static constexpr std::size_t kMaxSites = 1u << 18;

  // The nodes and buckets of the maps below, dropped with the document: a run makes hundreds
  // of them, and from the heap each would be an allocation. Declared before the maps.
  std::pmr::monotonic_buffer_resource pool{std::size_t{16} << 10};

  // --- keyed steps ---
  static constexpr std::uint32_t kNoShape = 0xFFFFFFFFu;
  struct KeyedPlanSlot {
    std::uint64_t program = 0;
    std::optional<KeyedPlan> plan;
    // Evaluations from inputs met for the first time and from inputs met before: a step that
    // keeps meeting new inputs (a step from each line) is left alone after a while.
    std::uint32_t fresh = 0;
    std::uint32_t again = 0;
    // The number of the step's text among the shapes (keyed_shape), or kNoShape.
    std::uint32_t shape = kNoShape;
    bool shape_known = false;
  };
  // A keyed step evaluated from one list of input nodes: by its place in the program (the step,
  // or a path and the number of the step in it) and the inputs; or, for the steps of all
  // queries with one text, by the number of that text (program 0, site null, `at` the number).
  struct SiteKey {
    std::uint64_t program;
    const Expr* site;
    std::uint32_t at;
    std::uint32_t inputs;  // how many
    std::uint64_t hash;    // of their ids; the id itself for one input
    friend bool operator==(const SiteKey&, const SiteKey&) = default;
  };
  struct SiteKeyHash {
    std::size_t operator()(const SiteKey& k) const noexcept {
      std::size_t h = std::hash<const void*>()(k.site) ^ (k.program * 0x9E3779B97F4A7C15ull);
      return h ^ (k.hash + 0x7F4A7C15u + (h << 6) + (h >> 2)) ^ (std::size_t{k.at} << 17);
    }
  };
  struct Site {
    std::uint32_t seen = 0;      // evaluations so far
    bool refused = false;        // too few candidates, or past a bound: evaluated as usual
    std::vector<NodeId> inputs;  // two or more: the ids, to tell them from others of that hash
    std::unique_ptr<KeyedIndex> index;
    std::uint64_t owner = 0;  // the program that built the index
  };
  // The texts of keyed steps met so far, numbered.
  std::pmr::unordered_map<std::string, std::uint32_t> shapes{&pool};
  std::pmr::unordered_map<const Expr*, KeyedPlanSlot> keyed_plans{&pool};
  const Expr* last_step = nullptr;  // the step of the last look-up in keyed_plans, and its slot
  KeyedPlanSlot* last_slot = nullptr;
  std::pmr::unordered_map<SiteKey, Site, SiteKeyHash> sites{&pool};
  // Paths whose steps before a keyed step read nothing but the document: that step's site, by
  // program and path, so that the path starts there without its first steps.
  struct PathKey {
    std::uint64_t program;
    const Expr* path;
    friend bool operator==(const PathKey&, const PathKey&) = default;
  };
  struct PathKeyHash {
    std::size_t operator()(const PathKey& k) const noexcept {
      return std::hash<const void*>()(k.path) ^ (k.program * 0x9E3779B97F4A7C15ull);
    }
  };
  struct PathStart {
    std::uint32_t at;  // the keyed step
    const Site* site;  // built
  };
  std::pmr::unordered_map<PathKey, PathStart, PathKeyHash> path_starts{&pool};

  // --- preceding windows ---
  struct WindowPlanSlot {
    std::uint64_t program = 0;
    std::optional<WindowPlan> plan;
  };
  struct WindowKey {
    std::uint64_t program;
    const Expr* compare;
    NodeId parent;  // preceding-sibling: the context's parent; preceding: kNoNode
    friend bool operator==(const WindowKey&, const WindowKey&) = default;
  };
  struct WindowKeyHash {
    std::size_t operator()(const WindowKey& k) const noexcept {
      return std::hash<const void*>()(k.compare) ^ (k.program * 0x9E3779B97F4A7C15ull) ^
             (std::size_t{k.parent} << 20);
    }
  };
  std::pmr::unordered_map<const Expr*, WindowPlanSlot> window_plans{&pool};
  std::pmr::unordered_map<WindowKey, PrecedingWindow, WindowKeyHash> windows{&pool};

  // --- ancestors by name ---
  std::pmr::unordered_map<NameId, std::unique_ptr<NameAncestors>> ancestors{&pool};

  std::size_t bytes = 0;  // held by the indexes and windows, roughly

  void clear() {
    // Emptied by swapping with empty maps, which hold no buckets of the pool it releases.
    auto drop = [](auto& map) {
      std::remove_reference_t<decltype(map)>(map.get_allocator()).swap(map);
    };
    drop(keyed_plans);
    drop(shapes);
    last_step = nullptr;
    last_slot = nullptr;
    drop(sites);
    drop(path_starts);
    drop(window_plans);
    drop(windows);
    drop(ancestors);
    pool.release();
    bytes = 0;
  }
};

}  // namespace xpath::detail
