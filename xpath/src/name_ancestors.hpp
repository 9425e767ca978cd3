// The ancestors of one name of a node, without a walk over all its ancestors: in a document whose
// invoice lines lie inside each other 100,000 deep, ancestor::cac:Price from each amount would
// walk the whole chain. For the elements of one name (in document order) each gets the position
// of its nearest ancestor of the same name, found in one pass; a node's nearest ancestor of that
// name is then the last such element before it, or the first one up that chain that has not
// ended before the node. Internal.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "xpath/document.hpp"

namespace xpath::detail {

class NameAncestors {
 public:
  // `named`: the elements of one name in document order.
  NameAncestors(const Document& d, std::span<const NodeId> named);

  // Calls take(id) for the ancestors of n among the elements, nearest first, until it returns
  // false.
  template <typename Take>
  void of(const Document& d, NodeId n, Take&& take) const {
    auto at = std::lower_bound(named_.begin(), named_.end(), n);
    std::uint32_t k =
        at == named_.begin() ? kNone : static_cast<std::uint32_t>(at - named_.begin() - 1);
    // The elements up the chain from the last one before n end before n until one contains it.
    while (k != kNone && d.subtree_end(named_[k]) <= n) k = up_[k];
    for (; k != kNone; k = up_[k]) {
      if (!take(named_[k])) return;
    }
  }

  std::size_t bytes() const { return up_.size() * sizeof(std::uint32_t); }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::span<const NodeId> named_;
  std::vector<std::uint32_t> up_;  // per element: its nearest ancestor among them, or kNone
};

}  // namespace xpath::detail
