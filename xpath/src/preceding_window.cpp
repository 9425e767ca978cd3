/*
 * Recognises an "=" comparison with one side that walks back over preceding elements by plain
 * names, and answers it from a set of string values that grows as the context advances.
 * window_plan reduces that side to a first axis and name plus simple steps; move_to finds the
 * first-step elements newly passed, and add follows the remaining steps from each and stores the
 * values. Progress carries over between calls, so contexts should come in document order with the
 * same document and plan, and under one parent for preceding-sibling.
 */
#include "preceding_window.hpp"

#include <algorithm>
#include <functional>

namespace xpath::detail {

namespace {

bool first_step(const Expr& step) {
  return step.kind == ExprKind::step && step.kids.empty() &&
         (step.axis == Axis::preceding || step.axis == Axis::preceding_sibling) &&
         step.test.kind == KindTest::element && step.test.match == NameMatch::exact;
}

std::optional<WindowPlan::Step> later_step(const Expr& e) {
  using Kind = WindowPlan::Step::Kind;
  if (e.kind == ExprKind::context_item) return WindowPlan::Step{Kind::self, 0};
  // Steps with kids are refused, since a plan step has room only for a kind and a name.
  if (e.kind != ExprKind::step || !e.kids.empty()) return std::nullopt;
  if (e.axis == Axis::self && e.test.kind == KindTest::any) return WindowPlan::Step{Kind::self, 0};
  // From here on test.name is used as an index into the program's names, which needs an exact name
  // test.
  if (e.test.match != NameMatch::exact) return std::nullopt;
  if (e.axis == Axis::child && e.test.kind == KindTest::element)
    return WindowPlan::Step{Kind::child, e.test.name};
  if (e.axis == Axis::attribute && e.test.kind == KindTest::attribute)
    return WindowPlan::Step{Kind::attribute, e.test.name};
  return std::nullopt;
}

std::optional<WindowPlan> plan_of(const Expr& operand) {
  // A lone step is accepted as well as a path: its plan has no further steps, so the window holds
  // the values of the first-step elements themselves.
  const Expr* first = &operand;
  if (operand.kind == ExprKind::path) first = operand.kids[0].get();
  if (!first_step(*first)) return std::nullopt;
  WindowPlan plan;
  plan.axis = first->axis;
  plan.name = first->test.name;
  if (operand.kind == ExprKind::path) {
    for (std::size_t k = 1; k < operand.kids.size(); ++k) {
      auto step = later_step(*operand.kids[k]);
      if (!step) return std::nullopt;
      plan.steps.push_back(*step);
    }
  }
  return plan;
}

}  // namespace

// Looser than window_plan: name tests, kids and later steps go unchecked, so false rules a window
// out but true does not promise a plan.
bool may_be_window(const Expr& operand) {
  const Expr* first = &operand;
  if (operand.kind == ExprKind::path) first = operand.kids[0].get();
  return first->kind == ExprKind::step &&
         (first->axis == Axis::preceding || first->axis == Axis::preceding_sibling);
}

std::optional<WindowPlan> window_plan(const Expr& compare) {
  if (compare.kind != ExprKind::general_cmp || static_cast<CmpOp>(compare.op) != CmpOp::eq)
    return std::nullopt;
  for (std::size_t side = 0; side < 2; ++side) {
    if (auto plan = plan_of(*compare.kids[side])) {
      plan->window_left = side == 0;
      return plan;
    }
  }
  return std::nullopt;
}

// context_ and the scratch vectors can stay as they are: move_to sets the one right after, and add
// refills the others.
void PrecedingWindow::reset() {
  next_ = 0;
  open_.clear();
  nodes_ = 0;
  values_.clear();
}

// The path's nodes from one node of the first step, and their values.
void PrecedingWindow::add(const Document& d, NodeId start, const WindowPlan& plan,
                          const std::uint32_t* names) {
  using Kind = WindowPlan::Step::Kind;
  scratch_.assign(1, start);
  for (const WindowPlan::Step& step : plan.steps) {
    if (step.kind == Kind::self) continue;
    const std::uint32_t want = names[step.name];
    scratch_next_.clear();
    if (want != kMissing) {
      for (NodeId n : scratch_) {
        if (step.kind == Kind::child) {
          for (const Document::ElementChild& c : d.element_children(n)) {
            if (c.name == want) scratch_next_.push_back(c.id);
          }
        } else if (d.kind(n) == NodeKind::element) {
          for (NodeId a = d.attributes_begin(n), e = d.attributes_end(n); a < e; ++a) {
            if (d.name(a) == want) scratch_next_.push_back(a);
          }
        }
      }
    }
    scratch_.swap(scratch_next_);
    // Also the way out when the document lacks the step's name.
    if (scratch_.empty()) return;
  }
  // Counts nodes, not distinct values: two nodes with the value "a" add 2 here but one entry to
  // the set.
  nodes_ += scratch_.size();
  // The set keeps views, so the text behind them must outlive the window's contents.
  for (NodeId n : scratch_) values_.insert(d.string_value(n));
}

void PrecedingWindow::move_to(const Document& d, NodeId context, const WindowPlan& plan,
                              const std::uint32_t* names) {
  // Repeating the same context needs no reset; the loops below then find nothing new.
  if (context_ == kNoNode || context < context_) reset();
  context_ = context;
  const std::uint32_t want = names[plan.name];
  if (want == kMissing) return;
  if (plan.axis == Axis::preceding_sibling) {
    const NodeId parent = d.parent(context);
    if (parent == kNoNode) return;
    const auto siblings = d.element_children(parent);
    // With siblings 4, 9 and 12, context 9 adds 4, and context 12 then adds only 9.
    for (; next_ < siblings.size() && siblings[next_].id < context; ++next_) {
      if (siblings[next_].name == want) add(d, siblings[next_].id, plan, names);
    }
    return;
  }
  // preceding: the elements before the context that are not its ancestors. One that contains
  // the context waits until a later context lies after its end.
  const auto named = d.elements_named(want);
  // The reversed order puts the smallest subtree end at the front of the heap, so the first
  // element to close is the first one out.
  auto later_end = [](const auto& a, const auto& b) { return a.first > b.first; };
  while (!open_.empty() && open_.front().first <= context) {
    std::pop_heap(open_.begin(), open_.end(), later_end);
    add(d, open_.back().second, plan, names);
    open_.pop_back();
  }
  for (; next_ < named.size() && named[next_] < context; ++next_) {
    const NodeId x = named[next_];
    // The end is exclusive: an element 3 with end 10 is held back at context 5 and added at
    // context 10.
    if (d.subtree_end(x) <= context) {
      add(d, x, plan, names);
    } else {
      open_.emplace_back(d.subtree_end(x), x);
      std::push_heap(open_.begin(), open_.end(), later_end);
    }
  }
}

// An estimate: each value counts as its view plus two pointers for the hash node, without buckets,
// scratch vectors or the text itself.
std::size_t PrecedingWindow::bytes() const {
  return values_.size() * (sizeof(std::string_view) + 2 * sizeof(void*)) +
         open_.capacity() * sizeof(open_[0]);
}

}  // namespace xpath::detail
