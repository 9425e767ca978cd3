// The fragment algebra of the content-model compiler.
#include <utility>

#include "corvel/compiler/content_model.hpp"

namespace corvel {
namespace {

// Epsilon and Consume transitions are stored with counter 0, which names no counter, so
// renumbering must leave them alone.
bool has_counter(TransitionKind kind) {
  return kind != TransitionKind::Epsilon && kind != TransitionKind::Consume;
}

std::uint32_t u32(std::size_t n) { return static_cast<std::uint32_t>(n); }

void add(Fragment& f, std::size_t from, TransitionKind kind, std::size_t target,
         std::uint16_t counter = 0) {
  f.states[from].transitions.push_back(Transition::make(kind, u32(target), counter));
}

std::size_t add_state(Fragment& f) {
  FragmentState s;
  s.number = u32(f.states.size());
  f.states.push_back(std::move(s));
  return f.states.size() - 1;
}

// Appends b's states and counters to a, renumbered; returns the shift of b's state numbers.
std::size_t shift_after(Fragment& a, Fragment&& b) {
  const std::size_t offset = a.states.size();
  const auto counter_offset = static_cast<std::uint16_t>(a.counters.size());
  a.states.reserve(offset + b.states.size());
  for (FragmentState& s : b.states) {
    s.number += u32(offset);
    // Targets move with the states and counter indices with the counters: if a has 3 states and 1
    // counter, b's CounterEnter to state 1 on counter 0 becomes one to state 4 on counter 1.
    for (Transition& t : s.transitions) {
      const TransitionKind kind = t.kind();
      const std::uint16_t counter =
          has_counter(kind) ? static_cast<std::uint16_t>(t.counter() + counter_offset) : 0;
      t = Transition::make(kind, t.target() + u32(offset), counter);
    }
    a.states.push_back(std::move(s));
  }
  a.counters.insert(a.counters.end(), b.counters.begin(), b.counters.end());
  return offset;
}

}  // namespace

Fragment term_fragment(TermLabel label, std::optional<SourceRef> position) {
  Fragment f;
  add_state(f);
  add_state(f);
  f.states[0].label = std::move(label);
  f.states[0].position = position;
  add(f, 0, TransitionKind::Consume, 1);
  f.start = 0;
  f.end = 1;
  f.nullable = false;
  return f;
}

Fragment empty_fragment() {
  Fragment f;
  add_state(f);
  f.start = f.end = 0;
  f.nullable = true;
  return f;
}

Fragment concatenate(Fragment a, Fragment b) {
  // b is moved from below, so its start and end are read first. Joining two term fragments gives
  // states 0 to 3, an epsilon edge from 1 to 2 and the end 3.
  const std::size_t b_start = b.start;
  const std::size_t b_end = b.end;
  const bool nullable = a.nullable && b.nullable;
  const std::size_t offset = shift_after(a, std::move(b));
  add(a, a.end, TransitionKind::Epsilon, b_start + offset);
  a.end = b_end + offset;
  a.nullable = nullable;
  return a;
}

Fragment alternate(Fragment a, Fragment b) {
  const std::size_t b_start = b.start;
  const std::size_t b_end = b.end;
  const bool nullable = a.nullable || b.nullable;
  const std::size_t offset = shift_after(a, std::move(b));
  // A fresh start branches to both sides and a fresh end collects them, so no edge leads from one
  // alternative into the other.
  const std::size_t g = add_state(a);
  add(a, g, TransitionKind::Epsilon, a.start);
  add(a, g, TransitionKind::Epsilon, b_start + offset);
  const std::size_t h = add_state(a);
  add(a, a.end, TransitionKind::Epsilon, h);
  add(a, b_end + offset, TransitionKind::Epsilon, h);
  a.start = g;
  a.end = h;
  a.nullable = nullable;
  return a;
}

Fragment plus(Fragment f) {
  // The new start gets index n and the new end n + 1, which is used as a target before that state
  // exists. For a body of two states the edges are 2 to 0, 1 to 0 (the loop) and 1 to 3.
  const std::size_t n = f.states.size();
  const std::size_t s = add_state(f);
  add(f, s, TransitionKind::Epsilon, f.start);
  add(f, f.end, TransitionKind::Epsilon, f.start);
  add(f, f.end, TransitionKind::Epsilon, n + 1);
  add_state(f);
  f.start = s;
  f.end = n + 1;
  return f;
}

Fragment star(Fragment f) {
  f = plus(std::move(f));
  add(f, f.start, TransitionKind::Epsilon, f.end);
  f.nullable = true;
  return f;
}

Fragment optional(Fragment f) {
  add(f, f.start, TransitionKind::Epsilon, f.end);
  f.nullable = true;
  return f;
}

Fragment clone(const Fragment& f) { return f; }

Fragment repeat_exact(Fragment f, std::uint32_t n) {
  if (n == 0) return empty_fragment();
  // Chains n copies, the last by moving f: for n = 3 the first is cloned here, the loop adds the
  // second and the final move the third.
  Fragment result = clone(f);
  for (std::uint32_t i = 2; i < n; ++i) result = concatenate(std::move(result), clone(f));
  if (n > 1) result = concatenate(std::move(result), std::move(f));
  return result;
}

Fragment unrolled_repetition(Fragment f, std::uint32_t min, MaxOccurs max) {
  if (!max.bounded) {
    if (min == 0) return star(std::move(f));
    if (min == 1) return plus(std::move(f));
    Fragment copies = repeat_exact(clone(f), min);
    return concatenate(std::move(copies), star(std::move(f)));
  }
  if (min == 0 && max.value == 0) return empty_fragment();
  if (min == 0 && max.value == 1) return optional(std::move(f));
  if (min == 1 && max.value == 1) return f;
  if (max.value == min) return repeat_exact(std::move(f), min);
  // The required copies come first, then one optional copy for each occurrence up to max: {2,4}
  // becomes x x x? x?, and {0,3} starts from the empty fragment.
  Fragment result = repeat_exact(clone(f), min);
  for (std::uint32_t i = min; i < max.value; ++i) {
    result = concatenate(std::move(result), optional(clone(f)));
  }
  return result;
}

Fragment counted_repetition(Fragment f, std::uint32_t min, std::uint32_t max) {
  // The new states are x = n, y = n + 1 and the end n + 2. x enters the counter, the body's end
  // counts one pass on the way to y, and y either goes round again or leaves.
  const std::size_t n = f.states.size();
  const auto k = static_cast<std::uint16_t>(f.counters.size());
  // Must run before f.nullable changes below: the counter records whether the body alone can match
  // nothing, not whether the repetition can.
  f.counters.push_back(OccurrenceCounter{min, max, f.nullable});
  const std::size_t x = add_state(f);
  add(f, x, TransitionKind::CounterEnter, f.start, k);
  if (min == 0) add(f, x, TransitionKind::Epsilon, n + 2);
  add(f, f.end, TransitionKind::CounterIncrement, n + 1, k);
  const std::size_t y = add_state(f);
  add(f, y, TransitionKind::CounterRepeat, f.start, k);
  add(f, y, TransitionKind::CounterExit, n + 2, k);
  add_state(f);
  f.nullable = min == 0 || f.nullable;
  f.start = x;
  f.end = n + 2;
  return f;
}

Fragment apply_occurrence(Fragment f, std::uint32_t min, MaxOccurs max) {
  constexpr std::uint32_t kMax = kMaxUnrolledOccurrences;
  if (max.bounded) {
    if (max.value <= kMax) return unrolled_repetition(std::move(f), min, max);
    if (min == 0 || min > kMax) return counted_repetition(std::move(f), min, max.value);
    // Here min <= kMax < max.value, so the difference cannot wrap. The required copies are
    // unrolled and only the rest is counted, from 0 to max.value - min.
    Fragment copies = repeat_exact(clone(f), min);
    return concatenate(std::move(copies), counted_repetition(std::move(f), 0, max.value - min));
  }
  if (min <= kMax) return unrolled_repetition(std::move(f), min, max);
  // An unbounded range has no max to count to, so exactly min passes are counted and the star
  // takes the rest.
  Fragment counted = counted_repetition(clone(f), min, min);
  return concatenate(std::move(counted), star(std::move(f)));
}

}  // namespace corvel
