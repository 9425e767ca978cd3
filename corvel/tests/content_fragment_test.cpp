// The fragment algebra: occurrence ranges unrolled or counted, and the bookkeeping of
// states and counters when fragments are combined.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "corvel/compiler/content_model.hpp"

namespace corvel {
namespace {

// Builds automaton fragments from one required element, combines them, and checks the states,
// transitions, counters and nullable flag that result. The operand from term() has two states, one
// of them labelled, so the size of a larger fragment can be worked out by hand from it. The table
// of occurrence ranges fixes those sizes, while the single tests look at where transitions lead
// and which counter they carry once fragments are joined. The last two tests cover the packed
// transition word and the list that stores transitions.
Fragment term() { return term_fragment(ElementTerm{QName{std::nullopt, 20}, {}, {}}, {}); }

// Looks only at transitions leaving the given state, and ignores their counter. The from argument
// indexes the state vector directly, so it must be a valid state.
bool has_transition(const Fragment& f, std::size_t from, TransitionKind kind, std::size_t to) {
  const auto& ts = f.states[from].transitions;
  return std::any_of(ts.begin(), ts.end(),
                     [&](const Transition& t) { return t.kind() == kind && t.target() == to; });
}

std::size_t labelled(const Fragment& f) {
  return static_cast<std::size_t>(
      std::count_if(f.states.begin(), f.states.end(), [](const auto& s) { return s.label; }));
}

// Transitions name their target by number and the tests index the vector with it, so a combined
// fragment must leave each state's number equal to its position.
void expect_numbered(const Fragment& f) {
  for (std::size_t i = 0; i < f.states.size(); ++i) EXPECT_EQ(f.states[i].number, i);
}

struct RangeCase {
  // Becomes the suffix of the gtest name, so it must be unique in the suite and hold only letters,
  // digits and underscores.
  const char* name;
  std::uint32_t min;
  MaxOccurs max;
  std::size_t states;
  std::size_t terms;  // labelled states: copies of the operand
  // Written as minimum, maximum and whether the body is nullable. Empty when the range is
  // unrolled.
  std::vector<OccurrenceCounter> counters;
  bool nullable;
};

class OccurrenceRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(OccurrenceRanges, ShapeOfTheRepetition) {
  const RangeCase& c = GetParam();
  Fragment f = apply_occurrence(term(), c.min, c.max);
  EXPECT_EQ(f.states.size(), c.states);
  EXPECT_EQ(labelled(f), c.terms);
  EXPECT_EQ(f.counters, c.counters);
  EXPECT_EQ(f.nullable, c.nullable);
  expect_numbered(f);
}

// Up to 16 copies are unrolled: 3..5 gives 5 * 2 = 10 states, and 0..4 gives 4 * 2 + 1 = 9. From
// 17 on a counted loop takes the operand's 2 states plus 3. 5..100 joins five copies and a loop
// for the remaining 95, so 10 + 5 = 15 states and 6 labels. An unbounded tail costs 4 states: 16
// copies before it give 32 + 4 = 36, and a 17-fold loop before it gives 5 + 4 = 9.
INSTANTIATE_TEST_SUITE_P(
    Fragments, OccurrenceRanges,
    ::testing::Values(
        RangeCase{"one_one_is_the_operand", 1, MaxOccurs::of(1), 2, 1, {}, false},
        RangeCase{"zero_zero_is_the_empty_fragment", 0, MaxOccurs::of(0), 1, 0, {}, true},
        RangeCase{"zero_one_adds_no_state", 0, MaxOccurs::of(1), 2, 1, {}, true},
        RangeCase{"three_five_unrolled", 3, MaxOccurs::of(5), 10, 5, {}, false},
        RangeCase{"zero_four_unrolled", 0, MaxOccurs::of(4), 9, 4, {}, true},
        RangeCase{"sixteen_sixteen_unrolled", 16, MaxOccurs::of(16), 32, 16, {}, false},
        RangeCase{
            "seventeen_seventeen_counted", 17, MaxOccurs::of(17), 5, 1, {{17, 17, false}}, false},
        RangeCase{"zero_seventeen_counted", 0, MaxOccurs::of(17), 5, 1, {{0, 17, false}}, true},
        RangeCase{"five_hundred_copies_and_a_loop",
                  5,
                  MaxOccurs::of(100),
                  15,
                  6,
                  {{0, 95, false}},
                  false},
        RangeCase{"zero_unbounded_is_star", 0, MaxOccurs::unbounded(), 4, 1, {}, true},
        RangeCase{"one_unbounded_is_plus", 1, MaxOccurs::unbounded(), 4, 1, {}, false},
        RangeCase{
            "sixteen_unbounded_copies_and_star", 16, MaxOccurs::unbounded(), 36, 17, {}, false},
        RangeCase{"seventeen_unbounded_loop_and_star",
                  17,
                  MaxOccurs::unbounded(),
                  9,
                  2,
                  {{17, 17, false}},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fragments, OptionalIsOneEpsilonFromStartToEnd) {
  Fragment f = apply_occurrence(term(), 0, MaxOccurs::of(1));
  EXPECT_TRUE(has_transition(f, f.start, TransitionKind::Epsilon, f.end));
  // The range 1..1 has the same two states, so the epsilon transition alone tells the optional
  // form from the required one.
  Fragment one = apply_occurrence(term(), 1, MaxOccurs::of(1));
  EXPECT_EQ(one.states.size(), 2u);
  EXPECT_FALSE(has_transition(one, one.start, TransitionKind::Epsilon, one.end));
}

TEST(Fragments, CountedLoopWithoutMinimumHasADirectWayOut) {
  Fragment f = apply_occurrence(term(), 0, MaxOccurs::of(17));
  EXPECT_TRUE(has_transition(f, f.start, TransitionKind::CounterEnter, 0));
  EXPECT_TRUE(has_transition(f, f.start, TransitionKind::Epsilon, f.end));
  // With a minimum of 17 a way round the loop would accept too few elements, so the epsilon
  // transition must be absent.
  Fragment g = apply_occurrence(term(), 17, MaxOccurs::of(17));
  EXPECT_FALSE(has_transition(g, g.start, TransitionKind::Epsilon, g.end));
}

TEST(Fragments, CounterIndexesFollowTheCountersOfTheLeftOperand) {
  Fragment a = counted_repetition(term(), 0, 20);
  Fragment b = counted_repetition(term(), 1, 30);
  // Taken before the move below, because the size of a is not to be relied on afterwards.
  const std::size_t a_states = a.states.size();
  Fragment seq = concatenate(std::move(a), std::move(b));
  ASSERT_EQ(seq.counters.size(), 2u);
  EXPECT_EQ(seq.counters[1].max, 30u);
  for (std::size_t s = a_states; s < seq.states.size(); ++s) {
    for (const Transition& t : seq.states[s].transitions) {
      // Relies on the order of the enumerators: the kinds from CounterEnter on are the ones that
      // carry a counter. The right operand numbered its counter 0, and it becomes 1 behind the
      // left operand's.
      if (t.kind() >= TransitionKind::CounterEnter) {
        EXPECT_EQ(t.counter(), 1) << "state " << s;
      }
      // Targets of the right operand must be shifted by the size of the left one. An unshifted
      // target would lead back into the left operand.
      EXPECT_GE(t.target(), a_states);
    }
  }
  // The inner alternative already holds counters 0 and 1, and the outer one must move them to 1
  // and 2.
  Fragment alt =
      alternate(counted_repetition(term(), 0, 20),
                alternate(counted_repetition(term(), 0, 40), counted_repetition(term(), 0, 50)));
  ASSERT_EQ(alt.counters.size(), 3u);
  std::vector<std::uint16_t> seen;
  for (const auto& s : alt.states) {
    for (const Transition& t : s.transitions) {
      if (t.kind() == TransitionKind::CounterEnter) seen.push_back(t.counter());
    }
  }
  // Sorted because the order of the states need not follow the order of the counters. A counter
  // used by two loops would show as a duplicate.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::uint16_t>{0, 1, 2}));
  expect_numbered(alt);
}

TEST(Fragments, CountedLoopOverANullableBodyIsNullable) {
  // Three iterations over an empty body consume nothing, so the minimum of 3 does not stop the
  // loop from matching empty input.
  Fragment f = counted_repetition(optional(term()), 3, 20);
  EXPECT_TRUE(f.nullable);
  EXPECT_TRUE(f.counters[0].body_nullable);
  EXPECT_FALSE(counted_repetition(term(), 3, 20).nullable);
}

TEST(Fragments, ExactRepetitionOfZeroDropsTheOperand) {
  Fragment f = repeat_exact(term(), 0);
  EXPECT_EQ(f.states.size(), 1u);
  EXPECT_TRUE(f.nullable);
  Fragment three = repeat_exact(term(), 3);
  EXPECT_EQ(labelled(three), 3u);
  EXPECT_FALSE(three.nullable);
}

TEST(Fragments, TransitionWordPacksKindCounterAndTarget) {
  // The target fills the upper 32 bits, the counter bits 16 to 31, and the kind the low bits,
  // giving 0xABCDEF0112340004. The target has its top bit set, so a sign extension or a narrow
  // shift would show.
  const Transition t = Transition::make(TransitionKind::CounterRepeat, 0xABCDEF01u, 0x1234);
  EXPECT_EQ(t.word, (std::uint64_t{0xABCDEF01u} << 32) | (0x1234u << 16) | 4u);
  EXPECT_EQ(t.kind(), TransitionKind::CounterRepeat);
  EXPECT_EQ(t.counter(), 0x1234);
  EXPECT_EQ(t.target(), 0xABCDEF01u);
}

// The inline room holds two; lists of every length around it keep their order through copies
// and moves, and a moved-from list is empty and usable.
TEST(Fragments, TransitionListsKeepTheirOrderInlineAndBeyond) {
  // Lengths 0 to 2 fit inline, 3 is the first that does not, and 9 goes well past it.
  for (std::uint32_t n : {0u, 1u, 2u, 3u, 9u}) {
    TransitionList list;
    std::vector<Transition> want;
    for (std::uint32_t i = 0; i < n; ++i) {
      const Transition t = Transition::make(TransitionKind::Epsilon, 100 + i);
      list.push_back(t);
      want.push_back(t);
    }
    const std::vector<Transition> got(list.begin(), list.end());
    EXPECT_EQ(got, want) << n;
    TransitionList copy = list;
    EXPECT_EQ(copy, list) << n;
    // With n = 2 this push takes the copy beyond the inline room while the original stays inside
    // it.
    copy.push_back(Transition::make(TransitionKind::Consume, 7));
    EXPECT_EQ(std::vector<Transition>(list.begin(), list.end()), want) << "the copy shares " << n;
    TransitionList moved = std::move(list);
    EXPECT_EQ(std::vector<Transition>(moved.begin(), moved.end()), want) << n;
    EXPECT_TRUE(list.empty()) << n;  // NOLINT(bugprone-use-after-move): moved-from is empty
    list.push_back(Transition::make(TransitionKind::Consume, 8));
    ASSERT_EQ(list.size(), 1u) << n;
    EXPECT_EQ(list[0].target(), 8u) << n;
    // The copy holds n + 1 entries here, so the assignment must also drop the surplus one. With n
    // = 2 it goes from three entries back to two.
    copy = moved;
    EXPECT_EQ(copy, moved) << n;
  }
}

}  // namespace
}  // namespace corvel
