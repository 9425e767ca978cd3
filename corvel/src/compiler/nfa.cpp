// Content automata: state sets, closures under the execution limits, the configuration forms
// and the preparation of a schema set's content models.
#include <algorithm>
#include <deque>
#include <stdexcept>

#include "base/bytes.hpp"
#include "base/checksum.hpp"
#include "corvel/compiler/content_automaton.hpp"

namespace corvel {
namespace {

// Up to this many states a StateSet lives in four inline 64-bit words; above it the words go to
// the heap.
constexpr std::size_t kInlineStates = 256;

ExecutionLimitExceeded work_limit() {
  return {kMaxEpsilonClosureWork + 1, kMaxEpsilonClosureWork,
          ExecutionLimitKind::EpsilonClosureWork};
}

ExecutionLimitExceeded configuration_limit(std::size_t count) {
  return {count, kMaxActiveCounterConfigurations, ExecutionLimitKind::ActiveCounterConfigurations};
}

// The closure work stack of this thread, reused by every closure; a closure never starts
// another while it holds the stack.
std::vector<std::uint32_t>& closure_stack() {
  thread_local std::vector<std::uint32_t> stack;
  // Clearing keeps the capacity, so a later closure on the same thread can start without
  // allocating. It also drops anything pushed before, so callers fetch the stack first and push
  // their seeds afterwards.
  stack.clear();
  return stack;
}

// Depth-first walk over the epsilon edges from the seeds on the stack, which end up in the result
// themselves. Counter transitions are not followed, so this serves automata without counters; the
// other forms have their own expansions.
StateSet close_from(const AutomatonCore& core, std::vector<std::uint32_t>& stack) {
  const Fragment& a = core.automaton();
  StateSet result(a.states.size());
  while (!stack.empty()) {
    const std::uint32_t s = stack.back();
    stack.pop_back();
    if (!result.insert(s)) continue;
    for (const Transition& t : a.states[s].transitions) {
      if (t.kind() == TransitionKind::Epsilon && !result.contains(t.target())) {
        stack.push_back(t.target());
      }
    }
  }
  return result;
}

using Kind = TransitionKind;

// The successor of a counter-vector configuration over one transition; false for none.
bool vector_successor(const std::vector<OccurrenceCounter>& counters, const Transition& t,
                      std::vector<std::uint32_t>& values) {
  // values is changed in place and stays untouched when the answer is false. Epsilon and Consume
  // do not use k.
  const std::uint16_t k = t.counter();
  switch (t.kind()) {
    case Kind::Epsilon:
      return true;
    case Kind::Consume:
      return false;
    case Kind::CounterEnter:
      values[k] = 0;
      return true;
    case Kind::CounterIncrement:
      if (values[k] == 0xFFFFFFFFu) return false;
      values[k] += 1;
      return true;
    case Kind::CounterRepeat:
      return values[k] < counters[k].max;
    case Kind::CounterExit:
      if (values[k] < counters[k].min) return false;
      // A finished counter goes back to 0, so configurations that differ only in how often a
      // finished repetition ran fall together. With min 2 and max 3, a value of 2 may take both
      // the repeat and the exit.
      values[k] = 0;
      return true;
  }
  return false;
}

// The interval of the target over one transition of the interval's counter.
std::optional<CounterInterval> interval_successor(const OccurrenceCounter& c, Kind kind,
                                                  CounterInterval in) {
  switch (kind) {
    case Kind::Epsilon:
      return in;
    case Kind::Consume:
      return std::nullopt;
    case Kind::CounterEnter:
      return CounterInterval{0, 0};
    case Kind::CounterIncrement:
      // The upper end goes straight to max, not to hi + 1: these intervals stand for counters
      // whose body can match nothing, so further passes need no input. With max 20, [0,0] becomes
      // [1,20].
      if (in.lo < c.max) return CounterInterval{in.lo + 1, c.max};
      return std::nullopt;
    case Kind::CounterRepeat:
      // A value of max may not go round again, so the interval is cut to max - 1; lo < max keeps
      // that from wrapping below zero. With max 20, [1,20] becomes [1,19].
      if (in.lo < c.max) return CounterInterval{in.lo, std::min(in.hi, c.max - 1)};
      return std::nullopt;
    case Kind::CounterExit:
      // One value in the interval at or above min is enough to leave, hence the test on the upper
      // end.
      if (in.hi >= c.min) return CounterInterval{0, 0};
      return std::nullopt;
  }
  return std::nullopt;
}

bool contains_interval(CounterInterval outer, CounterInterval inner) {
  return outer.lo <= inner.lo && inner.hi <= outer.hi;
}

CounterInterval hull(CounterInterval a, CounterInterval b) {
  return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}

// w dominates v: every counter equal or, at or above its min, lower; and not all equal.
bool dominates(const std::vector<OccurrenceCounter>& counters, const std::vector<std::uint32_t>& w,
               const std::vector<std::uint32_t>& v) {
  // The lower count has already met min and leaves more passes before max, so it can do all that
  // the higher one can. With min 2, 2 dominates 5, but 1 does not dominate 2. Equal vectors do not
  // dominate each other.
  bool differs = false;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] == v[i]) continue;
    if (!(counters[i].min <= w[i] && w[i] < v[i])) return false;
    differs = true;
  }
  return differs;
}

base::Result<AutomatonConfiguration, ExecutionLimitExceeded> expand_vectors(
    VectorsConfiguration seed, const AutomatonCore& core) {
  const Fragment& a = core.automaton();
  VectorsConfiguration closure;
  std::vector<VectorConfiguration> stack(seed.entries.begin(), seed.entries.end());
  std::uint64_t work = 0;
  while (!stack.empty()) {
    // Each popped configuration costs one unit, duplicates included. The test comes before the
    // pop, so a closure that needs exactly the limit still succeeds.
    if (work == kMaxEpsilonClosureWork) return base::Err(work_limit());
    VectorConfiguration c = std::move(stack.back());
    stack.pop_back();
    ++work;
    auto [it, inserted] = closure.entries.insert(std::move(c));
    if (!inserted) continue;
    if (closure.entries.size() > kMaxActiveCounterConfigurations) {
      return base::Err(configuration_limit(closure.entries.size()));
    }
    const VectorConfiguration& from = *it;
    for (const Transition& t : a.states[from.state].transitions) {
      VectorConfiguration next{from.values, t.target()};
      if (!vector_successor(a.counters, t, next.values)) continue;
      if (closure.entries.contains(next)) continue;
      stack.push_back(std::move(next));
    }
  }
  if (closure.entries.size() < 2) return AutomatonConfiguration{std::move(closure)};
  // Dominance pruning: a configuration that another one of the same state dominates can
  // never accept where the other cannot.
  std::unordered_map<std::uint32_t, std::vector<std::vector<std::uint32_t>>> groups;
  // kept holds vectors of one state of which none dominates another. Dominance is transitive, so
  // the outcome does not depend on the order of the walk, even when a vector that ruled out others
  // is itself removed. With min 2, the values 3, 2 and 1 leave 2 and 1.
  for (const VectorConfiguration& c : closure.entries) {
    auto& kept = groups[c.state];
    const bool dominated = std::any_of(kept.begin(), kept.end(), [&](const auto& w) {
      return dominates(a.counters, w, c.values);
    });
    if (dominated) continue;
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&](const auto& v) { return dominates(a.counters, c.values, v); }),
               kept.end());
    kept.push_back(c.values);
  }
  VectorsConfiguration pruned;
  for (auto& [state, kept] : groups) {
    for (auto& v : kept) pruned.entries.insert(VectorConfiguration{std::move(v), state});
  }
  return AutomatonConfiguration{std::move(pruned)};
}

base::Result<AutomatonConfiguration, ExecutionLimitExceeded> expand_single(
    SingleRangeConfiguration seed, const AutomatonCore& core) {
  const Fragment& a = core.automaton();
  const OccurrenceCounter counter{seed.min, seed.max, seed.body_nullable};
  SingleRangeConfiguration closure;
  closure.min = seed.min;
  closure.max = seed.max;
  closure.body_nullable = seed.body_nullable;
  std::deque<std::pair<std::uint32_t, CounterInterval>> queue(seed.entries.begin(),
                                                              seed.entries.end());
  // There is at most one entry for each state, so the work limit is the only bound tested here.
  // With min 2 and max 20, the body's start first holds [0,0]; a pass through the nullable body
  // gives [1,20] at the repeat state, whose repeat edge brings back [1,19], and the start ends up
  // with [0,19].
  std::uint64_t work = 0;
  while (!queue.empty()) {
    if (work == kMaxEpsilonClosureWork) return base::Err(work_limit());
    const auto [s, in] = queue.front();
    queue.pop_front();
    ++work;
    auto it = closure.entries.find(s);
    // An interval already covered brings nothing new; since stored intervals only widen, loops
    // come to an end here.
    if (it != closure.entries.end() && contains_interval(it->second, in)) continue;
    if (it == closure.entries.end()) {
      closure.entries.emplace(s, in);
    } else {
      it->second = hull(it->second, in);
    }
    for (const Transition& t : a.states[s].transitions) {
      // The interval just taken from the queue is passed on, not the widened hull: the intervals
      // stored earlier have had their turn.
      auto next = interval_successor(counter, t.kind(), in);
      if (!next) continue;
      auto known = closure.entries.find(t.target());
      if (known != closure.entries.end() && contains_interval(known->second, *next)) continue;
      queue.emplace_back(t.target(), *next);
    }
  }
  return AutomatonConfiguration{std::move(closure)};
}

// When every interval is [0, 0], another nullable counter with max >= 17 whose values form
// gap-free runs is represented by intervals instead.
PinnedRangeConfiguration repin(PinnedRangeConfiguration m, const Fragment& a) {
  if (m.entries.empty()) return m;
  // The old pinned counter can return to exact values only if its value is known, which here means
  // 0 in every entry.
  for (const auto& [key, in] : m.entries) {
    if (!(in.lo == 0 && in.hi == 0)) return m;
  }
  const std::size_t n = m.counter_count;
  std::vector<std::uint32_t> lo(n, 0xFFFFFFFFu), hi(n, 0);
  for (const auto& [key, in] : m.entries) {
    for (std::size_t c = 0; c < n; ++c) {
      lo[c] = std::min(lo[c], key.values[c]);
      hi[c] = std::max(hi[c], key.values[c]);
    }
  }
  std::optional<std::size_t> chosen;
  for (std::size_t c = 0; c < n; ++c) {
    const OccurrenceCounter& oc = a.counters[c];
    if (c == m.pinned || !oc.body_nullable || oc.max < 17 || lo[c] == hi[c]) continue;
    if (!chosen) {
      chosen = c;
      continue;
    }
    // The widest span wins, then the larger max, then the lower index. The arithmetic is done in
    // 64 bits because a span from 0 to 0xFFFFFFFF has more values than 32 bits can count.
    const std::uint64_t spread = std::uint64_t{hi[c]} - lo[c] + 1;
    const std::uint64_t best = std::uint64_t{hi[*chosen]} - lo[*chosen] + 1;
    if (spread > best || (spread == best && oc.max > a.counters[*chosen].max)) chosen = c;
  }
  if (!chosen) return m;
  const std::size_t nc = *chosen;
  struct Group {
    CounterInterval interval;
    std::uint64_t count = 0;
  };
  std::unordered_map<VectorConfiguration, Group, VectorConfigurationHash> groups;
  for (const auto& [key, in] : m.entries) {
    // Entries that differ only in the new counter share a group, so its slot is set to 0 in the
    // key. Clearing the old pinned slot loses nothing, since its interval is [0,0].
    VectorConfiguration g{key.values, key.state};
    g.values[m.pinned] = 0;
    g.values[nc] = 0;
    const std::uint32_t v = key.values[nc];
    auto [it, fresh] = groups.try_emplace(std::move(g), Group{{v, v}, 0});
    if (!fresh) it->second.interval = hull(it->second.interval, {v, v});
    it->second.count += 1;
  }
  for (const auto& [key, g] : groups) {
    // The keys in a group are distinct, so the count equals the interval's width just when no
    // value is missing: 3, 4 and 5 give [3,5] with count 3, while 3 and 5 give width 3 with count
    // 2. One gap anywhere leaves the configuration as it was.
    if (g.count != std::uint64_t{g.interval.hi} - g.interval.lo + 1) return m;
  }
  PinnedRangeConfiguration result;
  result.pinned = static_cast<std::uint32_t>(nc);
  result.counter_count = m.counter_count;
  for (auto& [key, g] : groups) result.entries.emplace(key, g.interval);
  return result;
}

base::Result<AutomatonConfiguration, ExecutionLimitExceeded> expand_pinned(
    PinnedRangeConfiguration seed, const AutomatonCore& core) {
  // The pinned counter is tracked as an interval and the others as exact values in the key. The
  // pinned counter's own slot in the key is not touched by the steps and stays as seeded.
  const Fragment& a = core.automaton();
  PinnedRangeConfiguration closure;
  closure.pinned = seed.pinned;
  closure.counter_count = seed.counter_count;
  const OccurrenceCounter& pinned = a.counters[seed.pinned];
  std::deque<std::pair<VectorConfiguration, CounterInterval>> queue(seed.entries.begin(),
                                                                    seed.entries.end());
  std::uint64_t work = 0;
  while (!queue.empty()) {
    if (work == kMaxEpsilonClosureWork) return base::Err(work_limit());
    auto [key, in] = std::move(queue.front());
    queue.pop_front();
    ++work;
    auto it = closure.entries.find(key);
    if (it != closure.entries.end() && contains_interval(it->second, in)) continue;
    if (it == closure.entries.end()) {
      it = closure.entries.emplace(key, in).first;
      // Exact values can multiply the entries beyond the number of states, so this form needs the
      // configuration limit as well. Widening an existing entry does not count.
      if (closure.entries.size() > kMaxActiveCounterConfigurations) {
        return base::Err(configuration_limit(closure.entries.size()));
      }
    } else {
      it->second = hull(it->second, in);
    }
    for (const Transition& t : a.states[key.state].transitions) {
      VectorConfiguration next{key.values, t.target()};
      CounterInterval next_in = in;
      const Kind kind = t.kind();
      if (kind == Kind::Consume) continue;
      // Epsilon carries counter 0, which can equal the pinned index, so the kind is tested first.
      // Steps of the other counters edit next.values and thereby choose the entry they lead to.
      if (kind != Kind::Epsilon && t.counter() == closure.pinned) {
        auto r = interval_successor(pinned, kind, in);
        if (!r) continue;
        next_in = *r;
      } else if (!vector_successor(a.counters, t, next.values)) {
        continue;
      }
      auto known = closure.entries.find(next);
      if (known != closure.entries.end() && contains_interval(known->second, next_in)) continue;
      queue.emplace_back(std::move(next), next_in);
    }
  }
  // Repinning waits for the finished closure, and the result may then name another pinned counter
  // than the seed; readers must take it from the result.
  return AutomatonConfiguration{repin(std::move(closure), a)};
}

}  // namespace

std::string to_string(const ExecutionLimitExceeded& e) {
  const char* kind = e.kind == ExecutionLimitKind::ActiveCounterConfigurations
                         ? "active counter configurations"
                         : "epsilon-closure work units";
  return "content-model execution limit exceeded: " + std::to_string(e.observed) + " " + kind +
         " > " + std::to_string(e.limit) + " allowed";
}

// --- StateSet ---

StateSet::StateSet(std::size_t states) {
  if (states > kInlineStates) {
    heap_form_ = true;
    heap_.assign((states + 63) / 64, 0);
  }
}

StateSet StateSet::single(std::size_t states, std::uint32_t state) {
  StateSet s(states);
  s.insert(state);
  return s;
}

// Gives the writable word w and makes room for it: the first word past the four inline ones moves
// the set to the heap. A later call may move the words again, so the pointer is for immediate use.
std::uint64_t* StateSet::word_ptr(std::size_t w) {
  if (!heap_form_) {
    if (w < 4) return &inline_[w];
    heap_form_ = true;
    heap_.assign(inline_.begin(), inline_.end());
    inline_ = {};
  }
  if (w >= heap_.size()) heap_.resize(w + 1, 0);
  return &heap_[w];
}

// The result tells whether the state was new, which close_from uses as its visited test. State 70
// is bit 6 of word 1.
bool StateSet::insert(std::uint32_t state) {
  std::uint64_t* w = word_ptr(state / 64);
  const std::uint64_t bit = std::uint64_t{1} << (state % 64);
  if (*w & bit) return false;
  *w |= bit;
  return true;
}

bool StateSet::contains(std::uint32_t state) const {
  return (word(state / 64) >> (state % 64)) & 1u;
}

void StateSet::unite(const StateSet& other) {
  const std::size_t n = other.word_count();
  // Going from the top word down lets the first nonempty word grow the set to its final size, so
  // the lower ones find room. Empty words are skipped and cause no growth.
  for (std::size_t w = n; w-- > 0;) {
    const std::uint64_t bits = other.word(w);
    if (bits) *word_ptr(w) |= bits;
  }
}

bool StateSet::empty() const {
  for (std::size_t w = 0; w < word_count(); ++w) {
    if (word(w)) return false;
  }
  return true;
}

bool operator==(const StateSet& a, const StateSet& b) {
  const std::size_t n = std::max(a.word_count(), b.word_count());
  for (std::size_t w = 0; w < n; ++w) {
    if (a.word(w) != b.word(w)) return false;
  }
  return true;
}

std::size_t VectorConfigurationHash::operator()(const VectorConfiguration& c) const {
  std::uint64_t h = base::hash_key() ^ base::mix64(c.state + 1);
  for (std::uint32_t v : c.values) h = base::mix64(h ^ (v + 0x9E3779B97F4A7C15ull));
  return static_cast<std::size_t>(h);
}

ConfigurationForm configuration_form(const AutomatonConfiguration& c) {
  // Relies on ConfigurationForm listing its values in the order of the variant's alternatives;
  // adding or moving one means changing both.
  return static_cast<ConfigurationForm>(c.index());
}

std::size_t configuration_size(const AutomatonConfiguration& c) {
  if (const auto* p = std::get_if<PlainConfiguration>(&c)) {
    std::size_t n = 0;
    p->states.for_each([&](std::uint32_t) { ++n; });
    return n;
  }
  if (const auto* v = std::get_if<VectorsConfiguration>(&c)) return v->entries.size();
  if (const auto* s = std::get_if<SingleRangeConfiguration>(&c)) return s->entries.size();
  return std::get<PinnedRangeConfiguration>(c).entries.size();
}

// --- closures ---

StateSet epsilon_closure(const AutomatonCore& core, std::uint32_t state) {
  std::vector<std::uint32_t>& stack = closure_stack();
  stack.push_back(state);
  return close_from(core, stack);
}

StateSet epsilon_closure(const AutomatonCore& core, const StateSet& seeds) {
  std::vector<std::uint32_t>& stack = closure_stack();
  seeds.for_each([&](std::uint32_t s) { stack.push_back(s); });
  return close_from(core, stack);
}

// Collects the states reached by one Consume edge and then epsilon edges. The state itself is in
// the result only if such a path leads back to it, and a state without Consume edges gives an
// empty set.
StateSet consume_closure(const AutomatonCore& core, std::uint32_t state) {
  std::vector<std::uint32_t>& stack = closure_stack();
  for (const Transition& t : core.automaton().states[state].transitions) {
    if (t.kind() == TransitionKind::Consume) stack.push_back(t.target());
  }
  return close_from(core, stack);
}

namespace {

std::size_t closure_words(std::size_t states) { return (states + 63) / 64; }

// Where a state's closure lies in the laid words; null when there are none, or when a bit past
// the last state shows that the words were not laid out for this automaton.
const char* laid_closure(const AutomatonCore& core, std::string_view laid, std::uint32_t state) {
  // The layout is one row for each state, made of closure_words(n) little-endian words. With 70
  // states a row has 2 words or 16 bytes, the whole has 1120 bytes and state 3 starts at byte 48.
  const std::size_t n = core.state_count();
  const std::size_t words = closure_words(n);
  if (laid.size() != n * words * 8 || state >= n) return nullptr;
  const char* p = laid.data() + std::size_t{state} * words * 8;
  // With 70 states, bits 6 to 63 of the last word must be clear. A multiple of 64 fills its last
  // word and needs the separate case, since a shift by 0 would mark every bit.
  const std::uint64_t past = n % 64 == 0 ? 0 : ~std::uint64_t{0} << (n % 64);
  if (base::load_le64(p + (words - 1) * 8) & past) return nullptr;
  return p;
}

void add_laid_words(const char* p, std::size_t states, StateSet& into) {
  const std::size_t words = closure_words(states);
  for (std::size_t w = 0; w < words; ++w) into.add_word(w, base::load_le64(p + w * 8));
}

bool read_laid_closure(const AutomatonCore& core, std::string_view laid, std::uint32_t state,
                       StateSet& out) {
  const char* p = laid_closure(core, laid, state);
  if (!p) return false;
  StateSet closure(core.state_count());
  add_laid_words(p, core.state_count(), closure);
  out = std::move(closure);
  return true;
}

}  // namespace

const StateSet& successor_closure(const AutomatonCore& core, std::uint32_t state) {
  base::call_once(core.successors_once_, [&] {
    core.successors_ = std::make_unique<AutomatonCore::Successors>(core.state_count());
  });
  AutomatonCore::Successors& table = *core.successors_;
  // Acquire pairs with the release store below: a thread that sees the flag set also sees the
  // finished closure and returns it without the lock. A ready closure is not written again, so the
  // reference stays good while the table lives.
  if (!table.ready[state].load(std::memory_order_acquire)) {
    const std::lock_guard<std::mutex> lock(table.mutex);
    // Another thread may have filled the entry while this one waited; the mutex already orders
    // that write, so a relaxed load is enough.
    if (!table.ready[state].load(std::memory_order_relaxed)) {
      if (core.laid_successors_.empty() ||
          !read_laid_closure(core, core.laid_successors_, state, table.closures[state])) {
        table.closures[state] = consume_closure(core, state);
      }
      table.ready[state].store(true, std::memory_order_release);
    }
  }
  return table.closures[state];
}

void add_successor_closure(const AutomatonCore& core, std::uint32_t state, StateSet& into) {
  // Laid words are merged straight into the set, without the lock and without filling the cache;
  // otherwise the cached closure is used.
  if (const char* p = laid_closure(core, core.laid_successors_, state)) {
    add_laid_words(p, core.state_count(), into);
    return;
  }
  into.unite(successor_closure(core, state));
}

std::string laid_successor_words(const AutomatonCore& core) {
  const Fragment& a = core.automaton();
  const std::size_t words = closure_words(a.states.size());
  std::string out;
  out.reserve(a.states.size() * words * 8);
  for (std::uint32_t s = 0; s < a.states.size(); ++s) {
    // The rows follow the layout that laid_closure reads, so the two must change together.
    const StateSet closure = consume_closure(core, s);
    for (std::size_t w = 0; w < words; ++w) base::append_le64(out, closure.word(w));
  }
  return out;
}

base::Result<AutomatonConfiguration, ExecutionLimitExceeded> expand_configurations(
    AutomatonConfiguration seed, const AutomatonCore& core) {
  if (auto* p = std::get_if<PlainConfiguration>(&seed)) {
    // The plain form cannot fail: close_from expands each state at most once and counts no work.
    return AutomatonConfiguration{PlainConfiguration{epsilon_closure(core, p->states)}};
  }
  if (auto* v = std::get_if<VectorsConfiguration>(&seed))
    return expand_vectors(std::move(*v), core);
  if (auto* s = std::get_if<SingleRangeConfiguration>(&seed)) {
    return expand_single(std::move(*s), core);
  }
  return expand_pinned(std::move(std::get<PinnedRangeConfiguration>(seed)), core);
}

base::Result<AutomatonConfiguration, ExecutionLimitExceeded> build_nfa(const AutomatonCore& core) {
  const Fragment& a = core.automaton();
  const auto start = static_cast<std::uint32_t>(a.start);
  const std::size_t n = a.counters.size();
  if (n == 0) return AutomatonConfiguration{PlainConfiguration{epsilon_closure(core, start)}};
  // A single counter with a nullable body gets the interval form; with a body that must consume,
  // it falls through to exact vectors below.
  if (n == 1 && a.counters[0].body_nullable) {
    SingleRangeConfiguration seed;
    seed.min = a.counters[0].min;
    seed.max = a.counters[0].max;
    seed.body_nullable = true;
    seed.entries.emplace(start, CounterInterval{0, 0});
    return expand_configurations(AutomatonConfiguration{std::move(seed)}, core);
  }
  std::optional<std::size_t> pinned;
  if (n >= 2) {
    for (std::size_t c = 0; c < n; ++c) {
      if (!a.counters[c].body_nullable) continue;
      // Among the nullable counters the largest max is pinned, the lowest index on a tie: for max
      // 20 nullable, 500 not nullable and 30 nullable, index 2 is chosen. Below 17, the bound that
      // repin uses too, exact vectors are kept.
      if (!pinned || a.counters[c].max > a.counters[*pinned].max) pinned = c;
    }
    if (pinned && a.counters[*pinned].max < 17) pinned.reset();
  }
  if (pinned) {
    PinnedRangeConfiguration seed;
    seed.pinned = static_cast<std::uint32_t>(*pinned);
    seed.counter_count = static_cast<std::uint32_t>(n);
    seed.entries.emplace(VectorConfiguration{std::vector<std::uint32_t>(n, 0), start},
                         CounterInterval{0, 0});
    return expand_configurations(AutomatonConfiguration{std::move(seed)}, core);
  }
  VectorsConfiguration seed;
  seed.entries.insert(VectorConfiguration{std::vector<std::uint32_t>(n, 0), start});
  return expand_configurations(AutomatonConfiguration{std::move(seed)}, core);
}

bool state_set_contains(const AutomatonConfiguration& c, const AutomatonCore& core) {
  // Counter values are not looked at: CounterExit has tested min before a path leaves a counter
  // through it.
  const std::uint32_t accept = core.accept_state();
  if (const auto* p = std::get_if<PlainConfiguration>(&c)) return p->states.contains(accept);
  if (const auto* v = std::get_if<VectorsConfiguration>(&c)) {
    return std::any_of(v->entries.begin(), v->entries.end(),
                       [&](const auto& e) { return e.state == accept; });
  }
  if (const auto* s = std::get_if<SingleRangeConfiguration>(&c)) {
    return s->entries.contains(accept);
  }
  const auto& p = std::get<PinnedRangeConfiguration>(c);
  return std::any_of(p.entries.begin(), p.entries.end(),
                     [&](const auto& e) { return e.first.state == accept; });
}

base::Result<ContentAutomaton, ExecutionLimitExceeded> build_content_automaton(
    CompiledContentModel model) {
  if (auto* all = std::get_if<AllGroupModel>(&model)) {
    return ContentAutomaton{
        AllGroupContent{std::make_shared<const AllGroupModel>(std::move(*all))}};
  }
  std::optional<OpenContent> open;
  Fragment fragment;
  if (auto* of = std::get_if<OpenFragment>(&model)) {
    open = std::move(of->open_content);
    fragment = std::move(of->fragment);
  } else {
    fragment = std::move(std::get<Fragment>(model));
  }
  auto core = std::make_shared<const AutomatonCore>(std::move(fragment));
  // A model that breaks a limit before any input is consumed yields an error here and no
  // automaton.
  auto initial = build_nfa(*core);
  if (!initial) return base::Err(initial.error());
  return ContentAutomaton{AutomatonContent{std::move(open), std::move(*initial), std::move(core)}};
}

AutomatonTable::~AutomatonTable() = default;

ComplexTypeKey AutomatonTable::laid_key(std::size_t row) const {
  const char* at = laid_->rows.data() + row * Laid::kRow;
  return ComplexTypeKey{base::load_le32(at), base::load_le32(at + 4)};
}

std::string_view AutomatonTable::laid_text(std::size_t row) const {
  const char* at = laid_->rows.data() + row * Laid::kRow;
  // A row stores only the end of its text, at offset 8; the start is the end in the row before.
  // Ends of 10 and 25 give row 1 the 15 characters from 10.
  const std::uint32_t start = row == 0 ? 0 : base::load_le32(at + 8 - Laid::kRow);
  return laid_->texts.substr(start, base::load_le32(at + 8) - start);
}

// Binary search, which needs the rows in ascending order(key). A missing key gives the row count,
// which callers test for.
std::size_t AutomatonTable::laid_row(ComplexTypeKey key) const {
  const std::uint64_t k = order(key);
  std::size_t lo = 0;
  std::size_t hi = laid_->size;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (order(laid_key(mid)) < k) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < laid_->size && laid_key(lo) == key ? lo : laid_->size;
}

// Turns the image into editable entries. Automata already read are moved over, so pointers from
// earlier find calls no longer hold and no other thread may be using the table. Unread rows keep
// their text and are read on demand.
void AutomatonTable::unlay() {
  if (!laid_) return;
  std::vector<Entry> entries;
  entries.reserve(laid_->size);
  for (std::size_t i = 0; i < laid_->size; ++i) {
    Entry& e = entries.emplace_back(laid_key(i));
    e.text = laid_text(i);
    Pending& p = laid_->pending[i];
    if (p.read.load(std::memory_order_acquire)) {
      e.read.store(true, std::memory_order_relaxed);
      e.automaton = std::move(p.automaton);
    }
  }
  entries_ = std::move(entries);
  laid_.reset();
}

bool AutomatonTable::contains(ComplexTypeKey key) const {
  // Only the key is looked up and nothing is read, so find can still give null for a key that is
  // contained.
  return laid_ ? laid_row(key) < laid_->size : entry(key) != nullptr;
}

std::size_t AutomatonTable::size() const { return laid_ ? laid_->size : entries_.size(); }

std::vector<ComplexTypeKey> AutomatonTable::keys() const {
  std::vector<ComplexTypeKey> out;
  out.reserve(size());
  if (laid_) {
    for (std::size_t i = 0; i < laid_->size; ++i) out.push_back(laid_key(i));
  } else {
    for (const Entry& e : entries_) out.push_back(e.key);
  }
  return out;
}

const AutomatonTable::Entry* AutomatonTable::entry(ComplexTypeKey key) const {
  const std::uint64_t k = order(key);
  const auto it =
      std::lower_bound(entries_.begin(), entries_.end(), k,
                       [](const Entry& e, std::uint64_t v) { return order(e.key) < v; });
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

const ContentAutomaton* AutomatonTable::find(ComplexTypeKey key) const {
  if (laid_) {
    const std::size_t row = laid_row(key);
    if (row == laid_->size) return nullptr;
    const Pending& p = laid_->pending[row];
    if (!p.read.load(std::memory_order_acquire)) {
      // One thread reads the text while others that ask for the row wait; the flag then spares
      // later calls the once check. An empty outcome is kept as well, so a text that gives no
      // automaton is not read again.
      base::call_once(p.once, [&] { p.automaton = (*read_)(laid_text(row)); });
      p.read.store(true, std::memory_order_release);
    }
    return p.automaton ? &*p.automaton : nullptr;
  }
  const Entry* found = entry(key);
  if (!found) return nullptr;
  const Entry& e = *found;
  if (read_ && !e.read.load(std::memory_order_acquire)) {
    base::call_once(e.once, [&] { e.automaton = (*read_)(e.text); });
    e.read.store(true, std::memory_order_release);
  }
  return e.automaton ? &*e.automaton : nullptr;
}

const ContentAutomaton& AutomatonTable::at(ComplexTypeKey key) const {
  const ContentAutomaton* automaton = find(key);
  // Covers both a missing key and a text that gave no automaton.
  if (!automaton) throw std::out_of_range("no automaton for this type");
  return *automaton;
}

void AutomatonTable::insert_or_assign(ComplexTypeKey key, ContentAutomaton automaton) {
  unlay();
  const std::uint64_t k = order(key);
  // Kept as an index, not an iterator, since entries_ may grow or be replaced before the last line
  // uses it.
  const auto at = static_cast<std::size_t>(
      std::lower_bound(entries_.begin(), entries_.end(), k,
                       [](const Entry& e, std::uint64_t v) { return order(e.key) < v; }) -
      entries_.begin());
  if (at == entries_.size()) {
    entries_.emplace_back(key);  // the common case: types come in key order
  } else if (entries_[at].key != key) {
    // Entries are moved into a new array, never assigned over: their once-flags stay theirs.
    std::vector<Entry> grown;
    grown.reserve(entries_.size() + 1);
    for (std::size_t i = 0; i < at; ++i) grown.emplace_back(std::move(entries_[i]));
    grown.emplace_back(key);
    for (std::size_t i = at; i < entries_.size(); ++i) grown.emplace_back(std::move(entries_[i]));
    entries_ = std::move(grown);
  }
  find(key);  // an entry still in an image is read before it is replaced
  // Where there is a reader, the entry's once-flag is now spent, so a later find returns this
  // automaton and does not read the old text over it.
  entries_[at].automaton = std::move(automaton);
}

PreparedContentModels prepare_content_models(const SchemaSet& set) {
  PreparedContentModels prepared;
  // Only a pointer is kept, so the set must outlive any use of it through the result.
  prepared.set = &set;
  prepared.substitutions = build_substitution_map(set, set.xsd_version);
  for (const auto& [key, type] : set.complex_types) {
    const ContentKind kind = effective_content_kind(set, type);
    // Skipped types appear in neither automata nor failures, so absence from both is not an error.
    if (kind == ContentKind::Empty || kind == ContentKind::Simple) continue;
    auto model = compile_content_model(set, type, false);
    if (!model) {
      // A failure is filed under its type and the loop goes on, so one failing model does not keep
      // the others from being prepared.
      prepared.failures[key] = to_string(model.error());
      continue;
    }
    auto automaton = build_content_automaton(std::move(*model));
    if (!automaton) {
      prepared.failures[key] = to_string(automaton.error());
      continue;
    }
    prepared.automata.insert_or_assign(key, std::move(*automaton));
  }
  return prepared;
}

}  // namespace corvel
