// The evaluator's paths, steps and filters, with their fast paths: the document's lists of
// elements by name instead of walks, walks that stop at the first node a condition needs,
// and steps evaluated once for all input nodes. Each answers exactly as the plain
// evaluation would, or declines and lets it run.
#include <algorithm>
#include <ranges>
#include <utility>

#include "machine.hpp"
#include "stack.hpp"

namespace xpath::detail {

namespace {

// A child step from at least this many nodes looks its names up in the document's list of
// elements by name, unless that list is more than kIndexedRatio times as long as the input.
constexpr std::size_t kIndexedInputs = 8;
constexpr std::size_t kIndexedRatio = 4;
// A chain of child steps used as a condition follows this many nodes of its last name up the
// tree, whatever the number of start nodes.
constexpr std::size_t kIndexedChains = 64;
// A predicate on the names of elements is worth its table of names from this many nodes on.
constexpr std::size_t kNameMemoNodes = 32;
// A walk over a subtree of this many nodes counts its candidates first.
constexpr std::size_t kReservedNodes = std::size_t{1} << 16;

bool node_less(const Item& a, const Item& b) {
  const Document* da = ItemAccess::doc(a);
  const Document* db = ItemAccess::doc(b);
  if (da != db) return std::less<const Document*>()(da, db);
  return ItemAccess::id(a) < ItemAccess::id(b);
}

bool node_equal(const Item& a, const Item& b) {
  return ItemAccess::doc(a) == ItemAccess::doc(b) && ItemAccess::id(a) == ItemAccess::id(b);
}

// The first i in [from, end - 1) where items[i] < items[i + 1] fails, or end - 1: as node_less
// pair by pair, read once per item while the nodes are of one document (the lines of a large
// invoice are checked this way after every step).
std::size_t ascending_until(const Item* items, std::size_t from, std::size_t end) {
  if (end - from < 2) return end - 1;
  const Document* d = ItemAccess::doc(items[from]);
  NodeId last = ItemAccess::id(items[from]);
  std::size_t i = from;
  for (; i + 1 < end; ++i) {
    const Item& next = items[i + 1];
    if (ItemAccess::doc(next) != d) break;
    const NodeId id = ItemAccess::id(next);
    if (!(last < id)) return i;
    last = id;
  }
  for (; i + 1 < end; ++i) {
    if (!node_less(items[i], items[i + 1])) return i;
  }
  return i;
}

// A number in a predicate selects the item at that position.
bool selects_position(const Item& v, std::uint64_t pos) {
  switch (v.type()) {
    case ItemType::integer:
      return !ItemAccess::big(v) && ItemAccess::small(v) >= 0 &&
             static_cast<std::uint64_t>(ItemAccess::small(v)) == pos;
    case ItemType::decimal:
      return !ItemAccess::big(v) && ItemAccess::scale(v) == 0 && ItemAccess::small(v) >= 0 &&
             static_cast<std::uint64_t>(ItemAccess::small(v)) == pos;
    case ItemType::double_:
      return ItemAccess::dbl_of(v) == static_cast<double>(pos);
    default:
      return false;
  }
}

}  // namespace

void Machine::sort_nodes(std::size_t from) {
  // Indices, not iterators: one past the end of an empty range is no valid iterator.
  if (st_.size() <= from + 1 || ascending_until(st_.data(), from, st_.size()) + 1 == st_.size())
    return;
  auto b = st_.begin() + static_cast<std::ptrdiff_t>(from);
  std::sort(b, st_.end(), node_less);
  st_.erase(std::unique(b, st_.end(), node_equal), st_.end());
}

void Machine::eval_path(const Expr& e, const Focus& f) {
  std::size_t base = st_.size();
  std::size_t k = keyed_path_start(e, f);
  if (k == 0) {
    eval(*e.kids[0], f);
    k = 1;
  } else {
    sort_nodes(base);
  }
  for (; k < e.kids.size(); ++k) {
    const Expr& step = *e.kids[k];
    std::size_t in_end = st_.size();
    std::uint64_t size = in_end - base;
    for (std::size_t i = base; i < in_end; ++i) {
      if (!st_[i].is_node()) {
        raise("XPTY0019", "a path step is applied to " + std::string(type_name(st_[i].type())) +
                              ", which is not a node");
      }
    }
    if (k + 1 < e.kids.size() && skip_to_root_step(step, *e.kids[k + 1], base, in_end)) {
      ++k;
      continue;
    }
    bool nodes = false, atomics = false;
    const std::span<const Item> inputs(st_.data() + base, in_end - base);
    if ((may_be_keyed(step) &&
         keyed_step(e, static_cast<std::uint32_t>(k), step, inputs, false, &step)) ||
        child_step_by_index(step, base, in_end, false) || step_once(step, base, in_end) ||
        plain_child_steps(step, base, in_end)) {
      nodes = st_.size() > in_end;
    } else {
      for (std::size_t i = base; i < in_end; ++i) {
        check_cancel();
        Focus g{st_[i], i - base + 1, size, true};
        std::size_t before = st_.size();
        eval(step, g);
        for (std::size_t j = before; j < st_.size(); ++j) {
          if (st_[j].is_node()) {
            nodes = true;
          } else {
            atomics = true;
          }
        }
      }
    }
    if (nodes && atomics) {
      raise("XPTY0018", "the last step of a path yields both nodes and atomic values");
    }
    st_.erase(st_.begin() + static_cast<std::ptrdiff_t>(base),
              st_.begin() + static_cast<std::ptrdiff_t>(in_end));
    if (nodes) sort_nodes(base);
  }
}

namespace {

// A step whose predicates never look at positions: each candidate node passes or fails on its
// own, whatever the others are.
bool is_simple_step(const Expr& step) {
  if (step.kind != ExprKind::step) return false;
  for (const auto& p : step.kids) {
    if (!p->never_numeric || p->uses_last || p->uses_position) return false;
  }
  return true;
}

// Steps after the first that only go down by child and attribute: from distinct nodes they
// reach distinct nodes, so a depth-first walk meets every node at most once.
bool is_downward_chain(const Expr& path) {
  if (path.kids.size() < 3) return false;
  for (std::size_t k = 1; k < path.kids.size(); ++k) {
    const Expr& step = *path.kids[k];
    if (!is_simple_step(step) || (step.axis != Axis::child && step.axis != Axis::attribute))
      return false;
  }
  return true;
}

}  // namespace

// Whether a downward chain of steps reaches any node, depth first, stopping at the first one:
// "/a/b/c/@d" as a condition then costs the nodes up to the first match instead of every node
// of every step (an assert that tests such a path on each of n lines is no longer n squared).
bool Machine::downward_any(const Expr& e, std::size_t base) {
  const std::size_t last = e.kids.size() - 1;
  for (std::size_t i = base; i < st_.size(); ++i) {
    if (!st_[i].is_node())
      raise("XPTY0019", "a path step is applied to a value that is not a node");
  }
  if (st_.size() == base) return false;
  if (auto found = downward_any_by_index(e, base)) {
    cut(base);
    return *found;
  }
  struct Level {
    std::size_t step;   // the step whose candidates these are
    std::size_t begin;  // candidates on the stack: [begin, end)
    std::size_t end;
    std::size_t next;
  };
  // One level per step; most chains are short enough for the frame.
  constexpr std::size_t kFrameLevels = 16;
  Level in_frame[kFrameLevels];
  std::vector<Level> on_heap;
  if (e.kids.size() > kFrameLevels) on_heap.resize(e.kids.size());
  Level* const levels = on_heap.empty() ? in_frame : on_heap.data();
  std::size_t depth = 0;
  levels[depth++] = {0, base, st_.size(), base};
  while (depth > 0) {
    check_cancel();
    Level& level = levels[depth - 1];
    if (level.next == level.end) {
      cut(level.begin);
      --depth;
      continue;
    }
    const std::size_t at = level.next++;
    const Item node = st_[at];
    if (level.step > 0) {
      const Expr& step = *e.kids[level.step];
      Focus g{node, at - level.begin + 1, level.end - level.begin, true};
      bool passes = true;
      for (const auto& p : step.kids) {
        if (!ebv(*p, g)) {
          passes = false;
          break;
        }
      }
      if (!passes) continue;
      if (level.step == last) {
        cut(base);
        return true;
      }
    }
    const Expr& next = *e.kids[level.step + 1];
    const std::size_t begin = st_.size();
    axis_nodes(*ItemAccess::doc(node), ItemAccess::id(node), next.axis, next.test,
               next.kids.empty() && level.step + 1 == last ? 1 : UINT64_MAX);
    levels[depth++] = {level.step + 1, begin, st_.size(), begin};
  }
  cut(base);
  return false;
}

namespace {

// The step of a downward chain tests one expanded name (of an element, or of an attribute for
// an attribute step).
bool names_one(const Expr& step) {
  if (step.test.match != NameMatch::exact) return false;
  return (step.axis == Axis::child && step.test.kind == KindTest::element) ||
         (step.axis == Axis::attribute && step.test.kind == KindTest::attribute);
}

}  // namespace

// downward_any() from the end: the nodes named by the last step are few, so each is followed
// up through the names of the steps before it to one of the start nodes [base, end). Applies
// to chains without predicates only (nothing there can raise an error or depend on the order
// of the walk); a chain that names an element found nowhere in the document is false at once
// when no predicate comes before that step. None when neither applies.
std::optional<bool> Machine::downward_any_by_index(const Expr& e, std::size_t base) {
  const std::size_t last = e.kids.size() - 1;
  const Document* d = ItemAccess::doc(st_[base]);
  for (std::size_t i = base; i < st_.size(); ++i) {
    if (ItemAccess::doc(st_[i]) != d) return std::nullopt;
  }
  auto named = [&](const Expr& step) -> std::span<const NodeId> {
    const std::uint32_t want = names_ptr_[step.test.name];
    if (want == kMissing) return {};
    return step.axis == Axis::attribute ? d->attributes_named(want) : d->elements_named(want);
  };
  bool predicates = false;
  for (std::size_t k = 1; k <= last; ++k) {
    const Expr& step = *e.kids[k];
    if (!names_one(step)) return std::nullopt;
    if (!predicates && named(step).empty()) return false;
    predicates |= !step.kids.empty();
  }
  if (predicates) return std::nullopt;
  const std::span<const NodeId> candidates = named(*e.kids[last]);
  const std::size_t starts = st_.size() - base;
  if (candidates.size() > std::max<std::size_t>(kIndexedChains, starts * kIndexedRatio))
    return std::nullopt;
  std::vector<NodeId> from;
  from.reserve(starts);
  for (std::size_t i = base; i < st_.size(); ++i) from.push_back(ItemAccess::id(st_[i]));
  std::sort(from.begin(), from.end());
  for (NodeId x : candidates) {
    check_cancel();
    NodeId at = d->parent(x);
    bool ok = true;
    for (std::size_t k = last - 1; k >= 1 && ok; --k) {
      const std::uint32_t want = names_ptr_[e.kids[k]->test.name];
      ok = at != kNoNode && d->kind(at) == NodeKind::element && d->name(at) == want;
      if (ok) at = d->parent(at);
    }
    if (ok && at != kNoNode && std::binary_search(from.begin(), from.end(), at)) return true;
  }
  return false;
}

// A relative chain of child and attribute steps by name without predicates, from a node
// (not(ram:ApplicableTradeTax/ram:CalculatedAmount) on every line): the few nodes of the last
// name in the whole document are followed up through the names of the steps before it to the
// focus. None when the chain is of another kind or its last name is common.
std::optional<bool> Machine::relative_chain_by_index(const Expr& e, const Focus& f) {
  if (e.kids[0]->kind != ExprKind::step || !f.present || !f.item.is_node()) return std::nullopt;
  for (const auto& k : e.kids) {
    if (k->kind != ExprKind::step || !names_one(*k) || !k->kids.empty()) return std::nullopt;
  }
  const Document& d = *ItemAccess::doc(f.item);
  auto named = [&](const Expr& step) -> std::span<const NodeId> {
    const std::uint32_t want = names_ptr_[step.test.name];
    if (want == kMissing) return {};
    return step.axis == Axis::attribute ? d.attributes_named(want) : d.elements_named(want);
  };
  const std::size_t last = e.kids.size() - 1;
  const std::span<const NodeId> candidates = named(*e.kids[last]);
  if (candidates.size() > kIndexedChains) return std::nullopt;
  const NodeId focus = ItemAccess::id(f.item);
  // Only nodes inside the focus's subtree can be reached from it.
  auto at = std::upper_bound(candidates.begin(), candidates.end(), focus);
  for (const NodeId stop = d.subtree_end(focus); at != candidates.end() && *at < stop; ++at) {
    NodeId up = *at;
    bool ok = true;
    for (std::size_t k = last; k >= 1 && ok; --k) {
      up = d.parent(up);
      ok = d.kind(up) == NodeKind::element && d.name(up) == names_ptr_[e.kids[k - 1]->test.name];
    }
    if (ok && d.parent(up) == focus) return true;
  }
  return false;
}

// Whether a path has any item (exists) or a true effective boolean value, without computing
// more of its last step than needed.
bool Machine::path_any(const Expr& e, const Focus& f, bool exists) {
  if (auto found = relative_chain_by_index(e, f)) return *found;
  std::size_t base = st_.size();
  eval(*e.kids[0], f);
  // A keyed last step has its index (below) instead of the walk.
  if (is_downward_chain(e) && !(may_be_keyed(*e.kids.back()) && keyed_plan_of(*e.kids.back())))
    return downward_any(e, base);
  std::size_t last = e.kids.size() - 1;
  for (std::size_t k = 1; k < last; ++k) {
    const Expr& step = *e.kids[k];
    std::size_t in_end = st_.size();
    std::uint64_t size = in_end - base;
    bool nodes = false, atomics = false;
    for (std::size_t i = base; i < in_end; ++i) {
      if (!st_[i].is_node())
        raise("XPTY0019", "a path step is applied to a value that is not a node");
    }
    const std::span<const Item> inputs(st_.data() + base, in_end - base);
    if ((may_be_keyed(step) &&
         keyed_step(e, static_cast<std::uint32_t>(k), step, inputs, false, &step)) ||
        child_step_by_index(step, base, in_end, false) || step_once(step, base, in_end) ||
        plain_child_steps(step, base, in_end)) {
      nodes = st_.size() > in_end;
    } else {
      for (std::size_t i = base; i < in_end; ++i) {
        check_cancel();
        Focus g{st_[i], i - base + 1, size, true};
        std::size_t before = st_.size();
        eval(step, g);
        for (std::size_t j = before; j < st_.size(); ++j)
          (st_[j].is_node() ? nodes : atomics) = true;
      }
    }
    if (nodes && atomics) raise("XPTY0018", "a path step yields both nodes and atomic values");
    st_.erase(st_.begin() + static_cast<std::ptrdiff_t>(base),
              st_.begin() + static_cast<std::ptrdiff_t>(in_end));
    if (nodes) sort_nodes(base);
  }
  if (last == 0) {
    bool r = exists ? st_.size() > base : ebv_items(base, st_.size());
    cut(base);
    return r;
  }
  const Expr& step = *e.kids[last];
  std::size_t in_end = st_.size();
  std::uint64_t size = in_end - base;
  for (std::size_t i = base; i < in_end; ++i) {
    if (!st_[i].is_node())
      raise("XPTY0019", "a path step is applied to a value that is not a node");
  }
  if (may_be_keyed(step)) {
    if (auto r =
            keyed_step(e, static_cast<std::uint32_t>(last), step,
                       std::span<const Item>(st_.data() + base, in_end - base), true, nullptr)) {
      cut(base);
      return *r;
    }
  }
  if (child_step_by_index(step, base, in_end, true) || step_once(step, base, in_end)) {
    bool r = st_.size() > in_end;
    cut(base);
    return r;
  }
  bool atomics = false;
  for (std::size_t i = base; i < in_end; ++i) {
    check_cancel();
    Focus g{st_[i], i - base + 1, size, true};
    if (step.kind == ExprKind::step && !atomics) {
      if (step_any(step, g)) {
        cut(base);
        return true;
      }
      continue;
    }
    std::size_t before = st_.size();
    eval(step, g);
    for (std::size_t j = before; j < st_.size(); ++j) {
      if (st_[j].is_node()) {
        if (atomics)
          raise("XPTY0018", "the last step of a path yields both nodes and atomic values");
        cut(base);
        return true;
      }
      atomics = true;
    }
    if (exists && atomics) {
      cut(base);
      return true;
    }
  }
  bool r = false;
  if (atomics) r = exists || ebv_items(in_end, st_.size());
  cut(base);
  return r;
}

// A step that reads no more of its focus than the root ("//(/a | /b)" has such a step after
// "//") has one value for all input nodes of one document; when that value is made of nodes, it
// is the step's result (the union of equal node sets), found by one evaluation at the first
// input node instead of one per node. Pushes it and returns true; false (nothing pushed) when
// the inputs are of several documents or the value holds atomic values, which the step then
// gives once per node.
bool Machine::step_once(const Expr& step, std::size_t from, std::size_t to) {
  if (!step.root_focus || to - from < 2) return false;
  const Document* d = ItemAccess::doc(st_[from]);
  for (std::size_t i = from; i < to; ++i) {
    if (!st_[i].is_node() || ItemAccess::doc(st_[i]) != d) return false;
  }
  check_cancel();
  const Focus g{st_[from], 1, to - from, true};
  eval(step, g);
  for (std::size_t i = to; i < st_.size(); ++i) {
    if (!st_[i].is_node()) {
      cut(to);
      return false;
    }
  }
  return true;
}

// "//(/a | /b)": a step that reads no more of its focus than the root, after a
// descendant-or-self step, has the same nodes whichever node of the descendants it starts
// from; the first of them is the start node itself, so the descendants are never listed.
// Replaces the nodes [from, to) by the result of both steps and returns true; false (nothing
// changed) when that does not apply or the value holds atomic values.
bool Machine::skip_to_root_step(const Expr& dos, const Expr& next, std::size_t from,
                                std::size_t to) {
  if (!next.root_focus || dos.kind != ExprKind::step || dos.axis != Axis::descendant_or_self ||
      dos.test.kind != KindTest::any || !dos.kids.empty() || to == from) {
    return false;
  }
  const Document* d = ItemAccess::doc(st_[from]);
  for (std::size_t i = from; i < to; ++i) {
    if (ItemAccess::doc(st_[i]) != d) return false;
  }
  check_cancel();
  const Focus g{st_[from], 1, 1, true};
  eval(next, g);
  for (std::size_t i = to; i < st_.size(); ++i) {
    if (!st_[i].is_node()) {
      cut(to);
      return false;
    }
  }
  st_.erase(st_.begin() + static_cast<std::ptrdiff_t>(from),
            st_.begin() + static_cast<std::ptrdiff_t>(to));
  sort_nodes(from);
  return true;
}

// A child step by name from many nodes, through the document's list of the elements of that
// name instead of a walk over every child of every node: `(cac:InvoiceLine | cac:CreditNoteLine)
// /cbc:UUID` on 60,000 lines looks at the few UUID elements only. It applies when the nodes
// [from, to) lie in one document in document order and none inside another: then the children
// found come grouped by parent, parents in input order, exactly as the step from each node in
// turn gives them, and each group gets the step's predicates as that step would. Pushes the
// result (with `any`, stops at the first node selected) and returns true; false when it does
// not apply (nothing pushed).
bool Machine::child_step_by_index(const Expr& step, std::size_t from, std::size_t to, bool any) {
  if (step.kind != ExprKind::step || step.axis != Axis::child ||
      step.test.kind != KindTest::element || step.test.match != NameMatch::exact) {
    return false;
  }
  const std::size_t n = to - from;
  if (n < kIndexedInputs) return false;
  if (!st_[from].is_node()) return false;
  const Document* d = ItemAccess::doc(st_[from]);
  const std::uint32_t want = names_ptr_[step.test.name];
  const std::span<const NodeId> named =
      want == kMissing ? std::span<const NodeId>() : d->elements_named(want);
  // The walk costs less: known before the inputs are looked at.
  if (named.size() > n * kIndexedRatio) return false;
  for (std::size_t i = from; i < to; ++i) {
    if (!st_[i].is_node() || ItemAccess::doc(st_[i]) != d) return false;
    if (i > from && ItemAccess::id(st_[i]) < d->subtree_end(ItemAccess::id(st_[i - 1])))
      return false;  // out of order, repeated or nested
  }
  if (want == kMissing) return true;  // no element of that name anywhere
  const bool simple = is_simple_step(step);
  auto input = [&](std::size_t k) { return ItemAccess::id(st_[from + k]); };
  // The first input node at or after p, searched from k on (exponentially, then halving).
  auto seek = [&](std::size_t k, NodeId p) {
    std::size_t width = 1;
    while (k + width < n && input(k + width) < p) {
      k += width;
      width *= 2;
    }
    std::size_t lo = k, hi = std::min(n, k + width + 1);
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (input(mid) < p) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };
  const NodeId stop = d->subtree_end(input(n - 1));
  auto at = std::upper_bound(named.begin(), named.end(), input(0));
  // The input node of the last child found: the parents of later children do not come before
  // it, since no input node lies inside another.
  std::size_t j = 0;

  if (simple && any) {
    // Node by node, stopping at the first that passes, as step_any does.
    for (; at != named.end() && *at < stop; ++at) {
      const NodeId p = d->parent(*at);
      if (p < input(j)) continue;
      const std::size_t k = seek(j, p);
      if (k == n || input(k) != p) continue;
      j = k;
      check_cancel();
      const Focus g{ItemAccess::node(d, *at), 1, 1, true};
      bool passes = true;
      for (const auto& pred : step.kids) {
        if (!ebv(*pred, g)) {
          passes = false;
          break;
        }
      }
      if (passes) {
        push(ItemAccess::node(d, *at));
        return true;
      }
    }
    return true;
  }

  // As eval() of the step from each node: one level deeper, errors located at the step.
  if (++depth_ > limits_.max_depth || frame_address() < stack_floor_) {
    --depth_;
    throw LocatedError{DynamicError{"XPDY0130", "the evaluation is nested too deeply (recursion?)"},
                       &step};
  }
  try {
    NodeId group_parent = kNoNode;
    std::size_t group = st_.size();
    auto finish_group = [&] {
      for (std::size_t k = 0; k < step.kids.size() && st_.size() > group; ++k)
        filter(group, *step.kids[k]);
    };
    bool found = false;
    for (; at != named.end() && *at < stop; ++at) {
      const NodeId p = d->parent(*at);
      if (p < input(j)) continue;
      const std::size_t k = seek(j, p);
      if (k == n || input(k) != p) continue;
      j = k;
      if (p != group_parent) {
        finish_group();
        if (any && st_.size() > group) {
          found = true;
          break;
        }
        check_cancel();
        group_parent = p;
        group = st_.size();
      }
      push(ItemAccess::node(d, *at));
    }
    if (!found) finish_group();
  } catch (DynamicError& err) {
    --depth_;
    throw LocatedError{std::move(err), &step};
  }
  --depth_;
  return true;
}

bool Machine::plain_child_steps(const Expr& step, std::size_t from, std::size_t to) {
  if (!plain_child_step(step) || depth_ >= limits_.max_depth) return false;
  const std::uint32_t want = names_ptr_[step.test.name];
  try {
    for (std::size_t i = from; i < to; ++i) {
      check_cancel();
      const Item node = st_[i];
      child_elements_named(*ItemAccess::doc(node), ItemAccess::id(node), want, UINT64_MAX);
    }
  } catch (DynamicError& err) {
    // Located at the step, as eval() of the step locates it.
    throw LocatedError{std::move(err), &step};
  }
  return true;
}

namespace {

// The one candidate of name `want` as untypedAtomic in `out` (false: none). A second one
// raises XPTY0004, as the step's value taken as a single item would. `name_and_id` gives a
// candidate's name and node.
template <class Candidates, class NameAndId>
bool take_one_named(const Document& d, const Candidates& candidates, std::uint32_t want,
                    const char* what, Item& out, NameAndId name_and_id) {
  NodeId found = kNoNode;
  for (const auto& c : candidates) {
    const auto [name, id] = name_and_id(c);
    if (name != want) continue;
    if (found != kNoNode) {
      raise("XPTY0004", "a sequence of more than one item is not allowed as " + std::string(what));
    }
    found = id;
  }
  if (found == kNoNode) return false;
  out = ItemAccess::text(ItemType::untyped_atomic, d.string_value(found));
  return true;
}

}  // namespace

std::optional<bool> Machine::plain_child_atomic(const Expr& step, const Focus& f, Item& out,
                                                const char* what) {
  if (!f.present || !f.item.is_node() || depth_ >= limits_.max_depth) return std::nullopt;
  const Document& d = *ItemAccess::doc(f.item);
  const NodeId n = ItemAccess::id(f.item);
  // Few children (as few as child_elements_named() walks), and room for all of them on the
  // stack, where eval() would put them and meet the item limit.
  if (d.subtree_end(n) - n > Document::kIndexedChildren ||
      st_.size() + Document::kIndexedChildren >= max_items_) {
    return std::nullopt;
  }
  const std::uint32_t want = names_ptr_[step.test.name];
  return take_one_named(d, d.element_children(n), want, what, out,
                        [](const Document::ElementChild& c) { return std::pair(c.name, c.id); });
}

std::optional<bool> Machine::plain_attribute_atomic(const Expr& step, const Focus& f, Item& out,
                                                    const char* what) {
  if (!f.present || !f.item.is_node() || depth_ >= limits_.max_depth) return std::nullopt;
  const Document& d = *ItemAccess::doc(f.item);
  const NodeId n = ItemAccess::id(f.item);
  if (d.kind(n) != NodeKind::element) return false;
  const NodeId end = d.attributes_end(n);
  // Room for all attributes on the stack, where eval() would put those of the name.
  if (st_.size() + (end - d.attributes_begin(n)) >= max_items_) return std::nullopt;
  const std::uint32_t want = names_ptr_[step.test.name];
  if (want == kMissing) return false;
  return take_one_named(d, std::views::iota(d.attributes_begin(n), end), want, what, out,
                        [&d](NodeId a) { return std::pair(d.name(a), a); });
}

std::optional<bool> Machine::plain_child_compare(const Expr& step, const Focus& f,
                                                 const Item& literal, const Expr& compare) {
  if (!f.present || !f.item.is_node() || depth_ >= limits_.max_depth) return std::nullopt;
  const Document& d = *ItemAccess::doc(f.item);
  const NodeId n = ItemAccess::id(f.item);
  // As plain_child_atomic(): the children and the literal would fit on the stack.
  if (d.subtree_end(n) - n > Document::kIndexedChildren ||
      st_.size() + Document::kIndexedChildren + 1 >= max_items_) {
    return std::nullopt;
  }
  const std::uint32_t want = names_ptr_[step.test.name];
  const auto op = static_cast<CmpOp>(compare.op);
  for (const Document::ElementChild& c : d.element_children(n)) {
    if (c.name != want) continue;
    const Item x = ItemAccess::text(ItemType::untyped_atomic, d.string_value(c.id));
    if (compare_general(&x, 1, &literal, 1, op, *store_)) return true;
  }
  return false;
}

void Machine::eval_step(const Expr& e, const Focus& f) {
  if (!f.present)
    raise("XPDY0002", "the context item is absent, so a path step has nothing to start from");
  if (!f.item.is_node()) {
    raise("XPTY0020", "the context item of a path step is " +
                          std::string(type_name(f.item.type())) + ", not a node");
  }
  const Document& d = *ItemAccess::doc(f.item);
  NodeId n = ItemAccess::id(f.item);
  if (plain_child_step(e)) {
    child_elements_named(d, n, names_ptr_[e.test.name], UINT64_MAX);
    return;
  }
  if (may_be_keyed(e) && keyed_step(e, 0, e, std::span<const Item>(&f.item, 1), false, nullptr))
    return;
  if (descendants_where(e, d, n)) return;
  std::size_t s = st_.size();
  std::size_t first = 0;
  if (!e.kids.empty() && e.kids[0]->positional_int) {
    const Item v = e.kids[0]->value();
    first = 1;
    if (ItemAccess::big(v) || ItemAccess::small(v) < 1) {
      // No position is zero, negative or that large.
    } else {
      auto k = static_cast<std::uint64_t>(ItemAccess::small(v));
      axis_nodes(d, n, e.axis, e.test, k);
      if (st_.size() - s == k) {
        st_[s] = st_.back();
        cut(s + 1);
      } else {
        cut(s);
      }
    }
  } else {
    axis_nodes(d, n, e.axis, e.test, UINT64_MAX);
  }
  for (std::size_t i = first; i < e.kids.size() && st_.size() > s; ++i) filter(s, *e.kids[i]);
  if (is_reverse(e.axis)) std::reverse(st_.begin() + static_cast<std::ptrdiff_t>(s), st_.end());
}

// Whether a step (or a name lookup) selects anything, stopping at the first node it selects
// when its predicates allow it.
bool Machine::step_any(const Expr& e, const Focus& f) {
  bool simple = true;
  for (const auto& p : e.kids) {
    if (!p->never_numeric || p->uses_last || p->uses_position) simple = false;
  }
  std::size_t s = st_.size();
  if (!simple) {
    eval(e, f);
    bool r = st_.size() > s;
    cut(s);
    return r;
  }
  if (e.kind == ExprKind::step) {
    if (!f.present)
      raise("XPDY0002", "the context item is absent, so a path step has nothing to start from");
    if (!f.item.is_node()) raise("XPTY0020", "the context item of a path step is not a node");
    if (may_be_keyed(e)) {
      if (auto r = keyed_step(e, 0, e, std::span<const Item>(&f.item, 1), true, nullptr)) return *r;
    }
    const Document& d = *ItemAccess::doc(f.item);
    if (e.kids.empty() && e.axis == Axis::child && e.test.kind == KindTest::element) {
      // not(*), exists(ram:X): the list of element children answers without a node pushed.
      const NodeId n = ItemAccess::id(f.item);
      if (e.test.match == NameMatch::exact) {
        // As child_elements_named(): a name the document lacks, or the index of a node with
        // many children, answers without a walk (an invoice element with millions of
        // children is asked for dozens of names it has not).
        const std::uint32_t want = names_ptr_[e.test.name];
        if (want == kMissing || d.elements_named(want).empty()) return false;
        if (auto few = few_named_below(d, n, want)) {
          return std::any_of(few->begin(), few->end(), [&](NodeId c) { return d.parent(c) == n; });
        }
        if (auto indexed = d.children_named(n, want)) return !indexed->empty();
        for (const Document::ElementChild& c : d.element_children(n)) {
          if (c.name == want) return true;
        }
        return false;
      }
      for (const Document::ElementChild& c : d.element_children(n)) {
        if (name_matches(d, c.id, e.test.match, e.test.name)) return true;
      }
      return false;
    }
    axis_nodes(d, ItemAccess::id(f.item), e.axis, e.test, e.kids.empty() ? 1 : UINT64_MAX);
  } else {
    if (may_be_keyed(e) && f.present && f.item.is_node()) {
      const Item root = ItemAccess::node(ItemAccess::doc(f.item), 0);
      if (auto r = keyed_step(e, 0, e, std::span<const Item>(&root, 1), true, nullptr)) return *r;
    }
    eval_name_lookup_nodes(e, f);
  }
  std::size_t end = st_.size();
  for (std::size_t i = s; i < end; ++i) {
    Focus g{st_[i], i - s + 1, end - s, true};
    bool all = true;
    for (const auto& p : e.kids) {
      if (!ebv(*p, g)) {
        all = false;
        break;
      }
    }
    if (all) {
      cut(s);
      return true;
    }
    check_cancel();
  }
  cut(s);
  return false;
}

std::span<const NodeId> Machine::name_lookup_ids(const Expr& e, const Focus& f) {
  if (!f.present) raise("XPDY0002", "the context item is absent, so \"//\" has no root");
  if (!f.item.is_node()) raise("XPTY0020", "the context item of \"//\" is not a node");
  const Document* d = ItemAccess::doc(f.item);
  std::uint32_t id = names_ptr_[e.test.name];
  if (id == kMissing) return {};
  return e.test.kind == KindTest::attribute ? d->attributes_named(id) : d->elements_named(id);
}

std::size_t Machine::name_lookup_size(const Expr& e, const Focus& f) {
  return name_lookup_ids(e, f).size();
}

void Machine::eval_name_lookup_nodes(const Expr& e, const Focus& f) {
  auto ids = name_lookup_ids(e, f);
  if (st_.size() + ids.size() > max_items_) too_many();
  const Document* d = ItemAccess::doc(f.item);
  for (NodeId n : ids) st_.push_back(ItemAccess::node(d, n));
}

void Machine::eval_name_lookup(const Expr& e, const Focus& f) {
  std::size_t s = st_.size();
  if (!e.by_parent) {
    if (may_be_keyed(e) && f.present && f.item.is_node()) {
      const Item root = ItemAccess::node(ItemAccess::doc(f.item), 0);
      if (keyed_step(e, 0, e, std::span<const Item>(&root, 1), false, nullptr)) return;
    }
    eval_name_lookup_nodes(e, f);
    for (std::size_t i = 0; i < e.kids.size() && st_.size() > s; ++i) filter(s, *e.kids[i]);
    return;
  }
  // //x[k]: the predicates see the x children of one parent at a time, parents in document
  // order, as the child step from every node would; the survivors then go in document order.
  auto ids = name_lookup_ids(e, f);
  const Document& d = *ItemAccess::doc(f.item);
  std::vector<NodeId> by_parent(ids.begin(), ids.end());
  std::stable_sort(by_parent.begin(), by_parent.end(),
                   [&](NodeId a, NodeId b) { return d.parent(a) < d.parent(b); });
  for (std::size_t i = 0; i < by_parent.size();) {
    check_cancel();
    const NodeId parent = d.parent(by_parent[i]);
    const std::size_t group = st_.size();
    for (; i < by_parent.size() && d.parent(by_parent[i]) == parent; ++i)
      push(ItemAccess::node(&d, by_parent[i]));
    for (std::size_t k = 0; k < e.kids.size() && st_.size() > group; ++k) filter(group, *e.kids[k]);
  }
  sort_nodes(s);
}

void Machine::eval_filter(const Expr& e, const Focus& f) {
  std::size_t s = st_.size();
  const Expr& base = *e.kids[0];
  const Expr& first = *e.kids[1];
  if (base.kind == ExprKind::sequence && first.positional_int && !ItemAccess::big(first.value())) {
    // (a, b, c)[k]: the items after the k-th are never needed.
    std::int64_t k = ItemAccess::small(first.value());
    for (const auto& item : base.kids) {
      if (k >= 1 && st_.size() - s >= static_cast<std::uint64_t>(k)) break;
      eval(*item, f);
    }
  } else {
    eval(base, f);
  }
  for (std::size_t i = 1; i < e.kids.size() && st_.size() > s; ++i) filter(s, *e.kids[i]);
}

// "//*[p]" and ".//x[p]" with one predicate that reads neither position nor size: each
// element is tested as the walk meets it and only those that pass are pushed, tested in the
// order filter() tests them, with its table of names. A scan of millions of elements for a
// handful never holds them all on the stack. False (nothing pushed) for any other step.
bool Machine::descendants_where(const Expr& e, const Document& d, NodeId n) {
  if (e.kids.size() != 1 || e.test.kind != KindTest::element) return false;
  if (e.axis != Axis::descendant && e.axis != Axis::descendant_or_self) return false;
  const Expr& pred = *e.kids[0];
  if (!pred.never_numeric || pred.uses_last || pred.uses_position) return false;
  const NodeKind nk = d.kind(n);
  const bool self = e.axis == Axis::descendant_or_self && test_node(d, n, e.test);
  const bool below = nk == NodeKind::element || nk == NodeKind::document;
  const NodeId end = below ? d.subtree_end(n) : n + 1;
  const bool exact = e.test.match == NameMatch::exact;
  const std::uint32_t want = exact ? names_ptr_[e.test.name] : kMissing;
  std::span<const NodeId> named;
  if (exact && want != kMissing && below) {
    const auto all = d.elements_named(want);
    const auto from = std::upper_bound(all.begin(), all.end(), n);
    named = std::span<const NodeId>(from, std::lower_bound(from, all.end(), end));
  }
  // The plain step holds every candidate before the predicate runs: too many of them is its
  // error, before any of the predicate's. In a large subtree the stack gets room for all
  // candidates at once, no more than the plain step would take: a rule over every element of
  // millions that all pass would otherwise grow it step by step, copying it each time.
  const std::size_t room = max_items_ - std::min<std::uint64_t>(max_items_, st_.size());
  if (end - n > room || end - n >= kReservedNodes) {
    std::uint64_t candidates = self ? 1 : 0;
    if (exact) {
      candidates += named.size();
    } else {
      for (NodeId j = n + 1; j < end; ++j) candidates += d.kind(j) == NodeKind::element;
    }
    if (candidates > room) too_many();
    if (candidates >= kReservedNodes && st_.capacity() - st_.size() < candidates)
      st_.reserve(std::max<std::size_t>(st_.size() + candidates, 2 * st_.capacity()));
  }
  std::vector<char> passes;
  if (!exact && e.test.match != NameMatch::any && below) {
    passes.resize(d.qname_count());
    for (std::uint32_t q = 0; q < passes.size(); ++q)
      passes[q] = qname_matches(d, q, e.test.match, e.test.name);
  }
  // The leading conjuncts on the element's name, once per name (as filter_by_name()), in a
  // subtree large enough for the table.
  const bool conjunction = pred.kind == ExprKind::and_;
  const std::size_t named_parts = end - n < kNameMemoNodes ? 0
                                  : conjunction            ? pred.name_conjuncts
                                                           : pred.name_conjuncts != 0;
  const std::size_t parts = conjunction ? pred.kids.size() : 1;
  auto part = [&](std::size_t k) -> const Expr& { return conjunction ? *pred.kids[k] : pred; };
  constexpr std::int8_t kUnknown = -1, kFalse = 0, kTrue = 1;
  std::vector<std::int8_t> memo(named_parts != 0 ? d.qname_count() : 0, kUnknown);
  std::uint64_t position = 0;
  auto visit = [&](NodeId j) {
    check_cancel();
    const Focus g{ItemAccess::node(&d, j), ++position, 0, true};
    bool holds;
    if (named_parts == 0) {
      holds = ebv(pred, g);
    } else {
      std::int8_t& known = memo[d.qname(j)];
      if (known != kUnknown) {
        holds = known == kTrue;
      } else {
        holds = true;
        for (std::size_t k = 0; k < named_parts && holds; ++k) holds = ebv(part(k), g);
        known = holds ? kTrue : kFalse;
      }
      for (std::size_t k = named_parts; k < parts && holds; ++k) holds = ebv(part(k), g);
    }
    if (holds) push(g.item);
  };
  if (self) visit(n);
  if (!below) return true;
  if (exact) {
    for (const NodeId j : named) visit(j);
    return true;
  }
  for (NodeId j = n + 1; j < end; ++j) {
    if ((j & 1023) == 0) check_cancel();
    if (d.kind(j) != NodeKind::element || (!passes.empty() && !passes[d.qname(j)])) continue;
    visit(j);
  }
  return true;
}

void Machine::filter(std::size_t from, const Expr& pred) {
  std::size_t end = st_.size();
  std::uint64_t size = end - from;
  if (pred.positional_int) {
    const Item v = pred.value();
    if (!ItemAccess::big(v) && ItemAccess::small(v) >= 1 &&
        static_cast<std::uint64_t>(ItemAccess::small(v)) <= size) {
      st_[from] = st_[from + static_cast<std::size_t>(ItemAccess::small(v)) - 1];
      cut(from + 1);
    } else {
      cut(from);
    }
    return;
  }
  if (pred.name_conjuncts != 0 && size >= kNameMemoNodes) {
    filter_by_name(from, pred);
    return;
  }
  std::size_t w = from;
  for (std::size_t i = from; i < end; ++i) {
    check_cancel();
    Focus g{st_[i], i - from + 1, size, true};
    if (predicate_holds(pred, g)) st_[w++] = st_[i];
  }
  cut(w);
}

// filter() for a predicate whose leading conjuncts depend on the focus node's name only
// (//*[ends-with(name(), 'Amount') and ...]): their value is found once per element name and
// reused for the other elements of that name; the remaining conjuncts run for the elements
// that pass, left to right as "and" runs them. An error is never kept: the next element of
// that name raises it again.
void Machine::filter_by_name(std::size_t from, const Expr& pred) {
  const std::size_t end = st_.size();
  const std::uint64_t size = end - from;
  const bool conjunction = pred.kind == ExprKind::and_;
  const std::size_t named = conjunction ? pred.name_conjuncts : 1;
  const std::size_t parts = conjunction ? pred.kids.size() : 1;
  auto part = [&](std::size_t k) -> const Expr& { return conjunction ? *pred.kids[k] : pred; };
  const Document* d = st_[from].is_node() ? ItemAccess::doc(st_[from]) : nullptr;
  constexpr std::int8_t kUnknown = -1, kFalse = 0, kTrue = 1;
  std::vector<std::int8_t> memo(d ? d->qname_count() : 0, kUnknown);
  std::size_t w = from;
  for (std::size_t i = from; i < end; ++i) {
    check_cancel();
    const Item node = st_[i];
    const Focus g{node, i - from + 1, size, true};
    std::int8_t* known = nullptr;
    if (d && node.is_node() && ItemAccess::doc(node) == d &&
        d->kind(ItemAccess::id(node)) == NodeKind::element) {
      known = &memo[d->qname(ItemAccess::id(node))];
    }
    bool holds;
    if (known && *known != kUnknown) {
      holds = *known == kTrue;
    } else {
      holds = true;
      for (std::size_t k = 0; k < named && holds; ++k) holds = ebv(part(k), g);
      if (known) *known = holds ? kTrue : kFalse;
    }
    for (std::size_t k = named; k < parts && holds; ++k) holds = ebv(part(k), g);
    if (holds) st_[w++] = node;
  }
  cut(w);
}

bool Machine::predicate_holds(const Expr& pred, const Focus& g) {
  if (pred.never_numeric) return ebv(pred, g);
  std::size_t s = st_.size();
  eval(pred, g);
  bool r;
  if (st_.size() - s == 1 && is_numeric(st_[s].type())) {
    r = selects_position(st_[s], g.position);
  } else {
    r = ebv_items(s, st_.size());
  }
  cut(s);
  return r;
}

void Machine::eval_union(const Expr& e, const Focus& f) {
  std::size_t s = st_.size();
  // Where each operand's nodes begin: each is mostly in document order already (a path, a
  // lookup by name), and merging the runs costs less than sorting them all.
  constexpr std::size_t kMergedRuns = 16;
  std::size_t runs[kMergedRuns + 1];
  const std::size_t count = e.kids.size();
  for (std::size_t k = 0; k < count; ++k) {
    if (k < kMergedRuns) runs[k] = st_.size();
    eval(*e.kids[k], f);
  }
  for (std::size_t i = s; i < st_.size(); ++i) {
    if (!st_[i].is_node()) {
      raise("XPTY0004",
            "an operand of a union is " + std::string(type_name(st_[i].type())) + ", not a node");
    }
  }
  if (count > kMergedRuns) {
    sort_nodes(s);
    return;
  }
  runs[count] = st_.size();
  merge_node_runs(std::span<const std::size_t>(runs, count + 1));
}

void Machine::merge_node_runs(std::span<const std::size_t> runs) {
  const std::size_t from = runs.front();
  bool ascending = true;  // the whole, without repeats
  if (st_.size() <= from + 1) return;
  for (std::size_t i = ascending_until(st_.data(), from, st_.size()); i + 1 < st_.size(); ++i) {
    if (node_less(st_[i], st_[i + 1])) continue;
    // Out of order within a run: sorted as a whole. At a run's end: merged.
    if (!std::binary_search(runs.begin(), runs.end(), i + 1)) {
      sort_nodes(from);
      return;
    }
    ascending = false;
  }
  if (ascending) return;
  const auto at = [&](std::size_t i) { return st_.begin() + static_cast<std::ptrdiff_t>(i); };
  // Each run is in order: the first ones merged, then each next run into them, and the
  // repeats (equal nodes side by side now) dropped, as the sort of the whole leaves it.
  for (std::size_t r = 1; r + 1 < runs.size(); ++r) {
    if (runs[r] == from || runs[r] == runs[r + 1] || node_less(st_[runs[r] - 1], st_[runs[r]]))
      continue;
    std::inplace_merge(at(from), at(runs[r]), at(runs[r + 1]), node_less);
  }
  st_.erase(std::unique(at(from), st_.end(), node_equal), st_.end());
}

}  // namespace xpath::detail
