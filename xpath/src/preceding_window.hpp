// Preceding windows: the values of a path that starts on the preceding or preceding-sibling axis,
// kept from one context node to the next,
//
//   not(./cac:Attachment/cbc:EmbeddedDocumentBinaryObject/@filename =
//       preceding-sibling::cac:AdditionalDocumentReference/cac:Attachment/.../@filename)
//   not(preceding::cbc:PaymentMeansCode/. = .)
//
// evaluated for each of n siblings in document order: each would walk all siblings before it. A
// window takes the nodes of its axis in document order and keeps their values in a set; for the
// next context node further on it adds only the nodes in between. The path must read nothing
// but names (no predicates, no functions), so that building its value cannot raise an error;
// its values are then untypedAtomic, and against strings the comparison is the set's look-up.
// Internal.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "program.hpp"
#include "xpath/document.hpp"

namespace xpath::detail {

struct WindowPlan {
  // One step after the first: a child element or an attribute of one name, or the node itself.
  struct Step {
    enum class Kind : std::uint8_t { child, attribute, self } kind;
    std::uint32_t name = 0;  // index into the program's names (child, attribute)
  };
  bool window_left = false;             // the window is the comparison's first operand
  Axis axis = Axis::preceding_sibling;  // or preceding
  std::uint32_t name = 0;               // the elements of the first step
  std::vector<Step> steps;
};

// The plan of a comparison "=" of which one operand is such a path (the first one when both are);
// none otherwise.
std::optional<WindowPlan> window_plan(const Expr& compare);

// Whether an operand could be a window (a cheap test of its first step).
bool may_be_window(const Expr& operand);

class PrecedingWindow {
 public:
  // Moves the window to a context element of d: the path's values from there. `names` maps the
  // program's names to d's ids. A context before the last one starts the window afresh.
  void move_to(const Document& d, NodeId context, const WindowPlan& plan,
               const std::uint32_t* names);

  // The nodes the path selects at the context, and their string values.
  std::uint64_t nodes() const { return nodes_; }
  bool contains(std::string_view value) const { return values_.contains(value); }
  std::size_t bytes() const;

 private:
  void reset();
  void add(const Document& d, NodeId start, const WindowPlan& plan, const std::uint32_t* names);

  NodeId context_ = kNoNode;
  std::size_t next_ = 0;  // the next candidate of the first step: in the parent's list of element
                          // children, or in the document's list of elements of the name
  // preceding: candidates passed that were still open (ancestors of the context), by end.
  std::vector<std::pair<NodeId, NodeId>> open_;
  std::uint64_t nodes_ = 0;
  std::unordered_set<std::string_view> values_;
  std::vector<NodeId> scratch_, scratch_next_;
};

}  // namespace xpath::detail
