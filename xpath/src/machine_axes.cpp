// The evaluator's axis walks and node tests: the nodes of an axis that pass a test, in axis
// order, from the document's arrays and its lists of elements by name.
#include <algorithm>

#include "machine.hpp"

namespace xpath::detail {

bool Machine::name_matches(const Document& d, NodeId id, NameMatch m, std::uint32_t ref) const {
  switch (m) {
    case NameMatch::any:
      return true;
    case NameMatch::exact:
      return names_ptr_[ref] != kMissing && d.name(id) == names_ptr_[ref];
    case NameMatch::uri:
      return uris_ptr_[ref] != kMissing && d.names().name_uri(d.name(id)) == uris_ptr_[ref];
    case NameMatch::local:
      return locals_ptr_[ref] != kMissing && d.names().name_local(d.name(id)) == locals_ptr_[ref];
  }
  return false;
}

bool Machine::qname_matches(const Document& d, std::uint32_t qname, NameMatch m,
                            std::uint32_t ref) const {
  const NameId name = d.qname_name(qname);
  switch (m) {
    case NameMatch::any:
      return true;
    case NameMatch::exact:
      return names_ptr_[ref] != kMissing && name == names_ptr_[ref];
    case NameMatch::uri:
      return uris_ptr_[ref] != kMissing && d.names().name_uri(name) == uris_ptr_[ref];
    case NameMatch::local:
      return locals_ptr_[ref] != kMissing && d.names().name_local(name) == locals_ptr_[ref];
  }
  return false;
}

bool Machine::test_node(const Document& d, NodeId id, const NodeTest& t) const {
  NodeKind k = d.kind(id);
  switch (t.kind) {
    case KindTest::any:
      return true;
    case KindTest::element:
      return k == NodeKind::element && name_matches(d, id, t.match, t.name);
    case KindTest::attribute:
      return k == NodeKind::attribute && name_matches(d, id, t.match, t.name);
    case KindTest::text:
      return k == NodeKind::text;
    case KindTest::comment:
      return k == NodeKind::comment;
    case KindTest::processing_instruction:
      return k == NodeKind::processing_instruction &&
             (!t.has_pi_target || d.local_name(id) == prog_->name_refs[t.name].local);
    case KindTest::document: {
      if (k != NodeKind::document) return false;
      if (!t.document_element) return true;
      NodeId element = kNoNode;
      std::size_t elements = 0;
      for (NodeId c = d.first_child(id); c != kNoNode; c = d.next_sibling(c)) {
        if (d.kind(c) == NodeKind::element) {
          ++elements;
          element = c;
        } else if (d.kind(c) == NodeKind::text) {
          return false;
        }
      }
      return elements == 1 && name_matches(d, element, t.element_match, t.element_name);
    }
  }
  return false;
}

// The elements named `want` below n, a node of many descendants, in document order when they
// are few; none otherwise (its children are then walked or looked up in its index).
std::optional<std::span<const NodeId>> Machine::few_named_below_of_many(const Document& d, NodeId n,
                                                                        std::uint32_t want) {
  const auto all = d.elements_named(want);
  const auto from = std::upper_bound(all.begin(), all.end(), n);
  const auto to = std::lower_bound(from, all.end(), d.subtree_end(n));
  if (to - from > static_cast<std::ptrdiff_t>(Document::kIndexedChildren)) return std::nullopt;
  return std::span<const NodeId>(from, to);
}

// The child elements of n with one expanded name (kMissing: none), at most `limit`.
void Machine::child_elements_named(const Document& d, NodeId n, std::uint32_t want,
                                   std::uint64_t limit) {
  // A name the document lacks is found at once, without a walk (most of the "not allowed
  // here" checks ask for such names on every line).
  if (want == kMissing || d.elements_named(want).empty()) return;
  std::uint64_t found = 0;
  // Few elements of the name below n: they are its children when n is their parent (the
  // totals of an invoice with millions of children, without an index of those children).
  if (auto few = few_named_below(d, n, want)) {
    for (NodeId c : *few) {
      if (d.parent(c) != n) continue;
      push(ItemAccess::node(&d, c));
      if (++found >= limit) return;
    }
    return;
  }
  // A node with many children has an index of them by name: the header elements of a
  // transaction with 300,000 line items are found without passing the items.
  if (auto indexed = d.children_named(n, want)) {
    // Thousands of lines at a time: pushed in one go, the item limit checked once.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(indexed->size(), limit));
    if (take > max_items_ - std::min<std::size_t>(max_items_, st_.size())) too_many();
    const std::size_t at = st_.size();
    st_.resize(at + take);
    Item* out = st_.data() + at;
    for (std::size_t i = 0; i < take; ++i) out[i] = ItemAccess::node(&d, (*indexed)[i]);
    return;
  }
  // Few children: their names lie side by side in the document's list of element children.
  for (const Document::ElementChild& c : d.element_children(n)) {
    if (c.name == want) {
      push(ItemAccess::node(&d, c.id));
      if (++found >= limit) return;
    }
  }
}

// The descendant elements of n with one expanded name, from the document's name index.
void Machine::descendants_named(const Document& d, NodeId n, std::uint32_t want,
                                std::uint64_t limit) {
  if (want == kMissing) return;
  std::uint64_t found = 0;
  NodeId end = d.subtree_end(n);
  auto ids = d.elements_named(want);
  auto it = std::upper_bound(ids.begin(), ids.end(), n);
  for (; it != ids.end() && *it < end; ++it) {
    push(ItemAccess::node(&d, *it));
    if (++found >= limit) return;
  }
}

// The descendant axis of n, after the `found` nodes that descendant-or-self took for n itself.
void Machine::descendant_nodes(const Document& d, NodeId n, const NodeTest& test,
                               std::uint64_t limit, std::uint64_t found) {
  const NodeKind nk = d.kind(n);
  if (nk != NodeKind::element && nk != NodeKind::document) return;
  NodeId end = d.subtree_end(n);
  if (test.kind == KindTest::element && test.match == NameMatch::exact) {
    descendants_named(d, n, names_ptr_[test.name], limit);
    return;
  }
  if (test.kind == KindTest::element) {
    // "//*" and "//p:*": which element names pass is decided once per name, not per node.
    std::vector<char> passes;
    if (test.match != NameMatch::any) {
      passes.resize(d.qname_count());
      for (std::uint32_t q = 0; q < passes.size(); ++q)
        passes[q] = qname_matches(d, q, test.match, test.name);
    }
    for (NodeId j = n + 1; j < end; ++j) {
      if ((j & 1023) == 0) check_cancel();
      if (d.kind(j) != NodeKind::element || (!passes.empty() && !passes[d.qname(j)])) continue;
      push(ItemAccess::node(&d, j));
      if (++found >= limit) return;
    }
    return;
  }
  for (NodeId j = n + 1; j < end; ++j) {
    if (d.kind(j) == NodeKind::attribute) continue;
    if ((j & 1023) == 0) check_cancel();
    if (!test_node(d, j, test)) continue;
    push(ItemAccess::node(&d, j));
    if (++found >= limit) return;
  }
}

void Machine::axis_nodes(const Document& d, NodeId n, Axis axis, const NodeTest& test,
                         std::uint64_t limit) {
  std::uint64_t found = 0;
  auto take = [&](NodeId id) {
    if (!test_node(d, id, test)) return true;
    push(ItemAccess::node(&d, id));
    return ++found < limit;
  };
  NodeKind nk = d.kind(n);
  switch (axis) {
    case Axis::self:
      take(n);
      return;
    case Axis::child:
      if (test.kind == KindTest::element && test.match == NameMatch::exact) {
        child_elements_named(d, n, names_ptr_[test.name], limit);
        return;
      }
      if (test.kind == KindTest::element) {
        // "*" and "p:*": the list of element children, without the text between them.
        for (const Document::ElementChild& c : d.element_children(n)) {
          if (!name_matches(d, c.id, test.match, test.name)) continue;
          push(ItemAccess::node(&d, c.id));
          if (++found >= limit) return;
        }
        return;
      }
      for (NodeId c = d.first_child(n), stop = d.subtree_end(n); c < stop; c = d.subtree_end(c)) {
        if (!take(c)) return;
      }
      return;
    case Axis::attribute:
      if (nk != NodeKind::element) return;
      for (NodeId a = d.attributes_begin(n), e = d.attributes_end(n); a < e; ++a) {
        if (!take(a)) return;
      }
      return;
    case Axis::descendant_or_self:
      if (!take(n)) return;
      if (nk == NodeKind::attribute) return;
      [[fallthrough]];
    case Axis::descendant:
      descendant_nodes(d, n, test, limit, found);
      return;
    case Axis::following_sibling:
      if (nk == NodeKind::attribute) return;
      for (NodeId c = d.next_sibling(n); c != kNoNode; c = d.next_sibling(c)) {
        if (!take(c)) return;
      }
      return;
    case Axis::following: {
      NodeId j = nk == NodeKind::attribute ? n + 1 : d.subtree_end(n);
      for (; j < d.node_count(); ++j) {
        if (d.kind(j) == NodeKind::attribute) continue;
        if ((j & 1023) == 0) check_cancel();
        if (!take(j)) return;
      }
      return;
    }
    case Axis::parent: {
      NodeId p = d.parent(n);
      if (p != kNoNode) take(p);
      return;
    }
    case Axis::ancestor_or_self:
      if (!take(n)) return;
      [[fallthrough]];
    case Axis::ancestor:
      if (test.kind == KindTest::element && test.match == NameMatch::exact) {
        ancestors_named(d, n, names_ptr_[test.name], limit - found);
        return;
      }
      for (NodeId p = d.parent(n); p != kNoNode; p = d.parent(p)) {
        if (!take(p)) return;
      }
      return;
    case Axis::preceding_sibling: {
      if (nk == NodeKind::attribute) return;
      NodeId p = d.parent(n);
      if (p == kNoNode) return;
      std::size_t s = st_.size();
      for (NodeId c = d.first_child(p); c != kNoNode && c != n; c = d.next_sibling(c)) {
        if (test_node(d, c, test)) push(ItemAccess::node(&d, c));
      }
      std::reverse(st_.begin() + static_cast<std::ptrdiff_t>(s), st_.end());
      if (st_.size() - s > limit) cut(s + limit);
      return;
    }
    case Axis::preceding: {
      NodeId ancestor = d.parent(n);
      for (NodeId j = n; j-- > 0;) {
        if (j == ancestor) {
          ancestor = d.parent(ancestor);
          continue;
        }
        if (d.kind(j) == NodeKind::attribute) continue;
        if ((j & 1023) == 0) check_cancel();
        if (!take(j)) return;
      }
      return;
    }
  }
}

}  // namespace xpath::detail
