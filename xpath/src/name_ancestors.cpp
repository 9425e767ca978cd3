#include "name_ancestors.hpp"

namespace xpath::detail {

NameAncestors::NameAncestors(const Document& d, std::span<const NodeId> named)
    : named_(named), up_(named.size(), kNone) {
  // The chain up from the element before is the open elements of the name, each closed one
  // passed at most once: the next element's chain starts above it.
  std::uint32_t last = kNone;
  for (std::uint32_t k = 0; k < named.size(); ++k) {
    std::uint32_t open = last;
    while (open != kNone && d.subtree_end(named[open]) <= named[k]) open = up_[open];
    up_[k] = open;
    last = k;
  }
}

}  // namespace xpath::detail
