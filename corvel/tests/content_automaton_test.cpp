// Content automata: configuration forms, closures under the execution limits, the step and
// the preparation of a schema set.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "base/bytes.hpp"
#include "content_helpers.hpp"

namespace corvel::testing {
namespace {

using M = ModelBuilder;
using Kind = WildcardNamespaces::Kind;

// Compiles the content model of type k and turns it into an automaton. k must name a type for
// which both steps succeed, since each result is unwrapped right after its check.
ContentAutomaton automaton_of(ModelBuilder& b, ComplexTypeKey k) {
  auto model = compile_content_model(b.set(), b.def(k), false);
  EXPECT_TRUE(model);
  auto a = build_content_automaton(std::move(*model));
  EXPECT_TRUE(a);
  return std::move(*a);
}

// Goes by the form of the initial configuration, before any child is read. std::get throws unless
// the content holds an AutomatonContent.
ConfigurationForm form_of(ModelBuilder& b, ComplexTypeKey k) {
  return configuration_form(std::get<AutomatonContent>(automaton_of(b, k)).initial);
}

// The form follows from how many counters the automaton has and whether the loop bodies they count
// can be empty. An unbounded element needs no counter, so it stays Plain; a lone counter over an
// emptiable body is kept as a range, while a body that must take a child leads to counter vectors.
TEST(Automaton, FormIsChosenFromTheCounters) {
  ModelBuilder b;
  struct Row {
    const char* name;
    Particle particle;
    ConfigurationForm form;
  };
  // The inner a is optional, so a pass through the body may take no child and the closure alone
  // can raise the count.
  auto nullable_loop = [&](std::uint32_t max) {
    return M::seq({b.local("a", 0)}, 0, MaxOccurs::of(max));
  };
  // Here each pass has to take an a, so the count rises only as children are read.
  auto solid_loop = [&](std::uint32_t max) {
    return M::seq({b.local("a")}, 0, MaxOccurs::of(max));
  };
  Row rows[] = {
      {"no_counters", M::seq({b.local("a", 0, unbounded())}), ConfigurationForm::Plain},
      {"one_solid", solid_loop(40), ConfigurationForm::CounterVectors},
      {"one_nullable", nullable_loop(17), ConfigurationForm::SingleCounterRange},
      {"nullable_40_and_solid_20", M::seq({nullable_loop(40), solid_loop(20)}),
       ConfigurationForm::PinnedCounterRange},
      {"two_solid", M::seq({solid_loop(40), solid_loop(20)}), ConfigurationForm::CounterVectors},
  };
  // The particle is moved out of its row, so a row serves once; the row names keep the types in
  // the one set apart.
  for (Row& r : rows) {
    ComplexTypeKey k = b.type(r.name, std::move(r.particle));
    EXPECT_EQ(form_of(b, k), r.form) << r.name;
  }
}

// Builds a core from a hand-made fragment: one counter per entry of `counters`.
std::shared_ptr<const AutomatonCore> core_with(std::size_t states,
                                               std::vector<OccurrenceCounter> counters,
                                               std::vector<std::vector<Transition>> transitions,
                                               std::size_t start = 0, std::size_t end = 0) {
  // State i gets number i, which is what the targets in the transitions refer to. With the default
  // start and end, state 0 is both the start and the accepting state.
  Fragment f;
  for (std::size_t i = 0; i < states; ++i) {
    FragmentState s;
    s.number = static_cast<std::uint32_t>(i);
    // States past the end of the transitions list get no edges, so a caller may pass a shorter
    // list, or an empty one for isolated states.
    if (i < transitions.size()) {
      for (const Transition t : transitions[i]) s.transitions.push_back(t);
    }
    f.states.push_back(std::move(s));
  }
  f.counters = std::move(counters);
  f.start = start;
  f.end = end;
  return std::make_shared<const AutomatonCore>(std::move(f));
}

// An edge followed without taking a child and without touching a counter.
Transition eps(std::uint32_t to) { return Transition::make(TransitionKind::Epsilon, to); }

// Each counter is written as its minimum, its maximum and whether its body can be empty. Of two
// emptiable counters the one with maximum 40 is pinned and the one with 16 is not; where both stop
// at 16, or neither body can be empty, the vectors stay. Two equal candidates go to the lower
// index.
TEST(Automaton, PinnedCounterChoice) {
  struct Row {
    const char* name;
    std::vector<OccurrenceCounter> counters;
    std::optional<std::uint32_t> pinned;
  };
  const Row rows[] = {
      {"max_16_and_40", {{0, 16, true}, {0, 40, true}}, 1},
      {"max_16_and_16", {{0, 16, true}, {0, 16, true}}, std::nullopt},
      {"not_nullable", {{0, 40, false}, {0, 50, false}}, std::nullopt},
      {"equal_30_first", {{0, 30, true}, {0, 30, true}}, 0},
  };
  for (const Row& r : rows) {
    auto core = core_with(1, r.counters, {});
    auto initial = build_nfa(*core);
    ASSERT_TRUE(initial);
    // Tests whether an index is expected at all, not its value: the row equal_30_first expects
    // index 0 and still belongs in this branch.
    if (r.pinned) {
      ASSERT_EQ(configuration_form(*initial), ConfigurationForm::PinnedCounterRange) << r.name;
      EXPECT_EQ(std::get<PinnedRangeConfiguration>(*initial).pinned, *r.pinned) << r.name;
    } else {
      EXPECT_EQ(configuration_form(*initial), ConfigurationForm::CounterVectors) << r.name;
    }
  }
  // A lone emptiable counter takes the range form even with a maximum of 9, although 16 was too
  // small to be pinned beside another counter.
  auto single = core_with(1, {{5, 9, true}}, {});
  EXPECT_EQ(configuration_form(*build_nfa(*single)), ConfigurationForm::SingleCounterRange);
}

// The boundary is four 64-bit words: 256 states still fit inline, and state 257 forces the other
// form. State 0 is the start, so the initial closure has to contain it in both.
TEST(Automaton, PlainStateSetsAreInlineUpTo256States) {
  for (const auto& [states, inline_form] : {std::pair{256u, true}, std::pair{257u, false}}) {
    auto core = core_with(states, {}, {});
    auto initial = build_nfa(*core);
    ASSERT_TRUE(initial);
    const StateSet& s = std::get<PlainConfiguration>(*initial).states;
    EXPECT_EQ(s.is_inline(), inline_form) << states;
    EXPECT_TRUE(s.contains(0));
  }
  // A set made without a size starts inline and moves out of line once a number does not fit. The
  // 3 inserted before the move must still be there after it.
  StateSet grows;
  EXPECT_TRUE(grows.insert(3));
  EXPECT_TRUE(grows.is_inline());
  EXPECT_TRUE(grows.insert(700));
  EXPECT_FALSE(grows.is_inline());
  EXPECT_TRUE(grows.contains(3) && grows.contains(700) && !grows.contains(699));
  // Asking for a number far beyond the storage answers false and does not grow or overrun the set.
  EXPECT_FALSE(grows.contains(100000));
}

// A core read from an image takes each state's successor closure from the words laid out for
// it, where they lie, and makes the closure afresh where the words do not fit its automaton.
TEST(Automaton, LaidSuccessorClosuresAreUsedWhereTheyFit) {
  // Two rounds per model: the words as written must give back the automaton's own closures, then
  // deliberately wrong words reveal whether a closure was read from them or computed.
  ModelBuilder b;
  // A sequence of optional elements: since each can be skipped, the closure after one element
  // reaches on to later ones, which gives closures of many states.
  auto optional_names = [&](int count) {
    std::vector<Particle> members;
    for (int i = 0; i < count; ++i) {
      std::string name = std::to_string(i);
      // The prefix gives e0, e1 and so on, because an XML name may not begin with a digit.
      name.insert(name.begin(), 'e');
      members.push_back(b.local(name, 0));
    }
    return M::seq(std::move(members));
  };
  struct Model {
    const char* name;
    int names;
  };
  // One word of closure, two to four inline words, and the heap form past 256 states.
  const Model models[] = {{"three", 3}, {"forty", 40}, {"ninety", 90}, {"two_hundred", 200}};
  // Which states the damage leaves to be made afresh: none, one, or all.
  enum class Made { None, StateOne, All };
  // The function alters the laid bytes in place, given the number of states and of words per
  // closure; made says which closures the core must then compute itself.
  struct Damage {
    const char* name;
    void (*apply)(std::string& laid, std::size_t states, std::size_t words);
    Made made;
  };
  const Damage damages[] = {
      {"as_laid", [](std::string&, std::size_t, std::size_t) {}, Made::None},
      {"bit_past_the_last_state_of_state_one",
       [](std::string& laid, std::size_t states, std::size_t words) {
         // Closure one fills words `words` to `2 * words - 1`, and the bit set is the first one
         // past the last state in its final word. With 70 states a closure has 2 words, so this is
         // word 3, byte 24, bit 6, which would stand for state 70 while the last state is 69.
         const std::size_t at = (words + words - 1) * 8 + (states % 64) / 8;
         laid[at] = static_cast<char>(laid[at] | (1 << (states % 8)));
       },
       Made::StateOne},
      {"a_word_short",
       [](std::string& laid, std::size_t, std::size_t) { laid.resize(laid.size() - 8); },
       Made::All},
      {"none_laid", [](std::string& laid, std::size_t, std::size_t) { laid.clear(); }, Made::All},
  };
  // Confirms at the end that a model really had more than 256 states; otherwise the heap form
  // could drop out of the test unnoticed.
  bool heap_form_seen = false;
  for (const Model& m : models) {
    const ComplexTypeKey k = b.type(m.name, optional_names(m.names));
    const ContentAutomaton content = automaton_of(b, k);
    // Refers into content, which therefore has to live as long as made and fragment are used.
    const AutomatonCore& made = *std::get<AutomatonContent>(content).core;
    const Fragment& fragment = made.automaton();
    const std::size_t n = made.state_count();
    // Rounds up to whole words: 256 states take 4 words and 257 take 5.
    const std::size_t words = (n + 63) / 64;
    heap_form_seen = heap_form_seen || n > 256;
    // The core gets a function that supplies a clone of the fragment, so made keeps its own. The
    // string passed in must outlive the core, which reads the words where they lie.
    const auto from = [&](const std::string& laid) {
      return AutomatonCore(
          n, made.accept_state(), [&fragment] { return clone(fragment); }, laid);
    };
    // The writer's words are the closures the automaton makes.
    const std::string written = laid_successor_words(made);
    // One closure per state, each of the same number of words at 8 bytes a word, so state s begins
    // at byte s * words * 8.
    ASSERT_EQ(written.size(), n * words * 8) << m.name;
    const AutomatonCore read_back = from(written);
    for (std::uint32_t s = 0; s < n; ++s) {
      EXPECT_EQ(successor_closure(read_back, s), consume_closure(made, s)) << m.name << " " << s;
    }
    // Words that differ from the closures show where they were used: each state's own bit.
    for (const Damage& d : damages) {
      if (d.made == Made::StateOne && n % 64 == 0) continue;  // no bit past the last state
      std::string laid;
      // Lays a closure for each state that holds only the state itself. For state 70 that is bit 6
      // of word 1, with the other words zero.
      for (std::uint32_t s = 0; s < n; ++s) {
        for (std::size_t w = 0; w < words; ++w) {
          base::append_le64(laid, w == s / 64 ? std::uint64_t{1} << (s % 64) : 0);
        }
      }
      d.apply(laid, n, words);
      const AutomatonCore core = from(laid);
      for (std::uint32_t s = 0; s < n; ++s) {
        // Damage to one closure must cost only that closure, whereas a wrong total length makes
        // all of them unusable, even those whose words are still there.
        const bool afresh = d.made == Made::All || (d.made == Made::StateOne && s == 1);
        // A set holding just s can only have come from the laid words; the computed closure is the
        // one the undamaged automaton gives.
        const StateSet expected = afresh ? consume_closure(made, s) : StateSet::single(n, s);
        EXPECT_EQ(successor_closure(core, s), expected) << m.name << " " << d.name << " " << s;
        // The target already holds state 0, so an implementation that overwrote the set instead of
        // uniting with it would lose that state and fail the comparison.
        StateSet added = StateSet::single(n, 0);
        add_successor_closure(core, s, added);
        StateSet united = StateSet::single(n, 0);
        united.unite(expected);
        EXPECT_EQ(added, united) << m.name << " " << d.name << " added " << s;
      }
    }
  }
  EXPECT_TRUE(heap_form_seen);
}

// Children run through a plain state set as the validator runs them, read out as text.
std::string step_transcript(ModelBuilder& b, ComplexTypeKey k,
                            std::shared_ptr<const AutomatonCore> core,
                            const AutomatonConfiguration& initial,
                            std::initializer_list<std::string_view> children) {
  // The matcher starts from the given configuration and moves on with each accepted child, so the
  // order of the children matters.
  ContentState state{ContentMatcher{AutomatonMatcher{std::move(core), initial, std::nullopt}}};
  std::string out;
  for (const std::string_view text : children) {
    const Child c = child(b, text);
    const StepOutcome o =
        step_automaton(state, c.local, c.ns, b.def(k).target_namespace, XsdVersion::V1_0, nullptr);
    const auto* m = std::get_if<StepMatch>(&o);
    // Any outcome other than a match ends the transcript here, so what was accepted before stays
    // readable in front of the word refused.
    if (!m) return out + "refused";
    // process_contents is set only when a wildcard took the child, which is how the two kinds of
    // match are told apart.
    if (m->process_contents) {
      out += "wildcard;";
    } else {
      out += "element " + (m->element ? debug_string(*m->element) : std::string("-")) + ' ' +
             (m->type ? debug_string(*m->type) : std::string("-")) + ';';
    }
  }
  // Tells whether the children could end here, so two runs with equal steps but different final
  // states still differ as text.
  return out + (matcher_is_accepting(state) ? "complete" : "incomplete");
}

// A plain state set steps over the labels the image lays out, where they lie: as the
// automaton would with the labels it was written from, after the laid ones where they differ,
// and after the automaton's own where a record marks a wildcard or fields no element term has.
TEST(Automaton, LaidLabelsStepWhereTheyLie) {
  // The transcript of the built automaton is the reference. Each row damages a copy of the label
  // records and runs the children again on a core that reads those records.
  ModelBuilder b;
  const ComplexTypeKey k =
      b.type("T", M::seq({b.local("a", 0, unbounded()), M::any(Kind::Any, ProcessContents::Lax, 0),
                          b.local("b")}));
  const ContentAutomaton content = automaton_of(b, k);
  const auto& built = std::get<AutomatonContent>(content);
  const Fragment& fragment = built.core->automaton();
  // Laid labels are used by plain state sets, so the model must have no counters; that is why a is
  // unbounded and not limited to a number.
  ASSERT_TRUE(std::holds_alternative<PlainConfiguration>(built.initial));
  const std::string written = laid_label_records(fragment);
  // One record of fixed size per state, in the order of the state numbers, which is what lets the
  // damage below address a record by multiplication.
  ASSERT_EQ(written.size(), fragment.states.size() * kLaidLabelSize);
  // Looks up the state labelled with element b, since its number depends on how the automaton was
  // built.
  std::optional<std::size_t> b_state;
  for (const FragmentState& s : fragment.states) {
    const auto* e = s.label ? std::get_if<ElementTerm>(&*s.label) : nullptr;
    if (e && e->name.local == b.name("b")) b_state = s.number;
  }
  ASSERT_TRUE(b_state);
  const std::initializer_list<std::string_view> children = {"a", "a", "{urn:x}w", "b"};
  const std::string expected = step_transcript(b, k, built.core, built.initial, children);
  // These two checks keep the reference meaningful: it must get through all the children and step
  // from the wildcard to an element. Transcripts that were all refused would otherwise agree
  // without proving anything.
  ASSERT_EQ(expected.find("refused"), std::string::npos) << expected;
  ASSERT_NE(expected.find("wildcard;element"), std::string::npos) << expected;
  const NameId c_name = b.name("c");
  // The damage is a std::function because some rows capture b_at or c_name, which a plain function
  // pointer could not do.
  struct Row {
    const char* name;
    std::function<void(std::string& laid)> damage;
    std::initializer_list<std::string_view> children;
    bool as_built;  // else the transcript of `children` with c where b was
  };
  const std::size_t b_at = *b_state * kLaidLabelSize;
  const Row rows[] = {
      {"as_laid", [](std::string&) {}, children, true},
      {"labelled_records_marked_wildcards",
       [](std::string& laid) {
         for (std::size_t at = 0; at < laid.size(); at += kLaidLabelSize) {
           // Records with a zero first byte carry no label and are left alone. The others now all
           // claim to be wildcards, so the elements a and b show that the automaton's own labels
           // were used.
           if (laid[at] != 0) laid[at] = 2;
         }
       },
       children, true},
      {"complex_type_without_type",
       [](std::string& laid) {
         for (std::size_t at = 0; at < laid.size(); at += kLaidLabelSize) {
           if (laid[at] == 1) laid[at + 1] = 8;
         }
       },
       children, true},
      {"kind_out_of_range", [&](std::string& laid) { laid[b_at] = 7; }, children, true},
      {"another_name_laid",
       [&](std::string& laid) {
         std::string local;
         // The name is written as four little-endian bytes over the four at offset 4, so the
         // record keeps its size and later records stay in place.
         base::append_le32(local, c_name);
         laid.replace(b_at + 4, 4, local);
       },
       {"a", "{urn:x}w", "c"},
       false},
  };
  for (const Row& r : rows) {
    // A fresh copy for each row, so damage does not add up. It is declared before the core, which
    // goes on reading from it during the steps.
    std::string laid = written;
    r.damage(laid);
    // The empty view means that no successor closures are laid; they are computed, and only the
    // labels come from the image.
    const auto core = std::make_shared<const AutomatonCore>(
        fragment.states.size(), built.core->accept_state(), [&fragment] { return clone(fragment); },
        std::string_view{}, laid);
    const std::string seen = step_transcript(b, k, core, built.initial, r.children);
    if (r.as_built) {
      EXPECT_EQ(seen, expected) << r.name;
      continue;
    }
    // The laid name is followed, not the automaton's, and the child it names is governed as b
    // was.
    std::string renamed = step_transcript(b, k, built.core, built.initial, {"a", "{urn:x}w", "b"});
    // Compares the child c on the damaged core with the child b on the built one. Equal
    // transcripts mean that only the name changed, not the element and type reported.
    EXPECT_EQ(seen, renamed) << r.name;
    // The reverse case: b is no longer accepted. The eight characters skipped are "element ", and
    // the text up to the first semicolon is what a reported, so the expected transcript is a, the
    // wildcard, then a refusal.
    EXPECT_EQ(step_transcript(b, k, core, built.initial, {"a", "{urn:x}w", "b"}),
              "element " + renamed.substr(8, renamed.find(';') - 8) + ";wildcard;refused")
        << r.name;
  }
}

// Two counters of up to 1000 give about a million pairs, far more than the limit. The count
// reported is 262,144 + 1, so the work stops at the first configuration too many.
TEST(Automaton, ThreeNestedLargeLoopsPassTheConfigurationLimit) {
  ModelBuilder b;
  ComplexTypeKey k = b.type(
      "T",
      M::seq({M::seq({M::seq({b.local("a", 0)}, 0, MaxOccurs::of(1000))}, 0, MaxOccurs::of(1000))},
             0, MaxOccurs::of(1000)));
  // Pinned on the innermost counter, the other two take every pair of values.
  PreparedContentModels prepared = prepare_content_models(b.set());
  EXPECT_EQ(prepared.failures.at(k),
            "content-model execution limit exceeded: 262145 active counter configurations > "
            "262144 allowed");
  // A type that fails has its message in failures and no entry in automata.
  EXPECT_FALSE(prepared.automata.contains(k));
}

// The work limit has to strike before the configuration limit. By the estimate below, 256 * 256 /
// 2 = 32,768 units per counter value use up 4,194,304 units after about 128 values, when there are
// only some 128 * 257 = 32,896 configurations.
TEST(Automaton, ClosureWorkStopsOneUnitPastTheLimit) {
  // State 0 increments the counter and comes back; states 1..d reach every lower state, so
  // each counter value costs about d*d/2 units of work over d + 1 configurations.
  constexpr std::uint32_t d = 256;
  std::vector<std::vector<Transition>> t(d + 1);
  // A loop on state 0 that raises counter 0 without taking a child. The maximum of 100,000 is far
  // enough away that the counter's own bound does not end the closure first.
  t[0].push_back(Transition::make(TransitionKind::CounterIncrement, 0, 0));
  for (std::uint32_t i = 1; i <= d; ++i) t[0].push_back(eps(i));
  // State i gets i - 1 edges to lower states and state 1 gets none, so nearly all edges lead to
  // states already reached: much work, few new configurations.
  for (std::uint32_t i = 2; i <= d; ++i) {
    for (std::uint32_t j = 1; j < i; ++j) t[i].push_back(eps(j));
  }
  auto core = core_with(d + 1, {{0, 100000, false}}, t);
  auto initial = build_nfa(*core);
  ASSERT_FALSE(initial);
  EXPECT_EQ(initial.error().kind, ExecutionLimitKind::EpsilonClosureWork);
  EXPECT_EQ(initial.error().observed, 4'194'305u);
  EXPECT_EQ(initial.error().limit, 4'194'304u);
}

// Of two entries that differ only in one count, the lower is enough once both have reached the
// minimum, since it may leave the loop just as well and has more passes left. With minimum 2,
// (4,5) is dropped. With minimum 4, a count of 3 may not leave yet while 4 may, so both stay.
TEST(Automaton, DominatedCounterVectorsArePruned) {
  // Seeds (3,5) and (4,5) at one state without transitions.
  for (const auto& [min, kept] : {std::pair{2u, 1u}, std::pair{4u, 2u}}) {
    auto core = core_with(1, {{min, 10, false}, {0, 10, false}}, {});
    // An entry is the counts of both counters followed by the state. The state has no edges, so
    // the closure adds nothing and a change in size comes from pruning alone.
    VectorsConfiguration seed;
    seed.entries.insert({{3, 5}, 0});
    seed.entries.insert({{4, 5}, 0});
    auto closed = expand_configurations(AutomatonConfiguration{seed}, *core);
    ASSERT_TRUE(closed);
    const auto& entries = std::get<VectorsConfiguration>(*closed).entries;
    EXPECT_EQ(entries.size(), kept) << min;
    EXPECT_TRUE(entries.contains(VectorConfiguration{{3, 5}, 0}));
  }
}

// An interval can stand for 3, 4, 5 as [3, 5] and so fold three entries into one. For 3 and 5 it
// would also admit 4, which was never reached, so the pin has to stay where it was.
TEST(Automaton, RepinningOntoAGapFreeCounter) {
  // Counter 0 is pinned; counter 1 (nullable body, max 40) takes 3, 4, 5 (or 3 and 5) in
  // otherwise equal entries whose intervals are all [0, 0].
  for (const auto& [values, repinned] : {std::pair{std::vector<std::uint32_t>{3, 4, 5}, true},
                                         std::pair{std::vector<std::uint32_t>{3, 5}, false}}) {
    auto core = core_with(1, {{0, 20, true}, {0, 40, true}}, {});
    PinnedRangeConfiguration seed;
    seed.pinned = 0;
    seed.counter_count = 2;
    // The count of the pinned counter lives in the interval, and its slot in the vector is 0. Only
    // v in slot 1 makes the keys differ.
    for (std::uint32_t v : values)
      seed.entries.emplace(VectorConfiguration{{0, v}, 0}, CounterInterval{0, 0});
    auto closed = expand_configurations(AutomatonConfiguration{seed}, *core);
    ASSERT_TRUE(closed);
    const auto& c = std::get<PinnedRangeConfiguration>(*closed);
    if (repinned) {
      // After the change the interval describes counter 1, and the three entries have become one.
      EXPECT_EQ(c.pinned, 1u);
      ASSERT_EQ(c.entries.size(), 1u);
      EXPECT_EQ(c.entries.begin()->second, (CounterInterval{3, 5}));
    } else {
      EXPECT_EQ(c.pinned, 0u);
      EXPECT_EQ(c.entries.size(), 2u);
    }
  }
}

// State 0 enters the body at state 1 and each increment arrives at state 2, with counts 1 to 5 in
// turn. They must end up in one widening interval for the state, not in an entry for each count.
TEST(Automaton, SingleCounterIntervalsWiden) {
  // X enter-> body(1) -inc-> Y; Y repeat-> body, exit-> Z; body also eps to its end.
  auto core = core_with(4, {{2, 5, true}},
                        {{Transition::make(TransitionKind::CounterEnter, 1, 0)},
                         {Transition::make(TransitionKind::CounterIncrement, 2, 0)},
                         {Transition::make(TransitionKind::CounterRepeat, 1, 0),
                          Transition::make(TransitionKind::CounterExit, 3, 0)}},
                        0, 3);
  auto initial = build_nfa(*core);
  ASSERT_TRUE(initial);
  const auto& c = std::get<SingleRangeConfiguration>(*initial);
  // The count is 1 on first arrival and stops at the maximum of 5, where no further repeat is
  // allowed.
  EXPECT_EQ(c.entries.at(2), (CounterInterval{1, 5}));
  // The minimum of 2 lies inside [1, 5], so the exit to the end state 3 is open before a child is
  // read.
  EXPECT_TRUE(state_set_contains(*initial, *core));
}

// --- the step ---

TEST(Automaton, ElementTermBeatsWildcardUnderXsd11Only) {
  // XSD 1.0 keeps both branches alive after a, so c may follow through the wildcard's branch. XSD
  // 1.1 gives a to the element and drops that branch, so c is refused. refused_at counts children
  // from one, and 0 means that none was refused.
  for (const XsdVersion v : {XsdVersion::V1_0, XsdVersion::V1_1}) {
    ModelBuilder b;
    b.set().xsd_version = v;
    // (a, b) | (any, c): "a" matches both branches.
    ComplexTypeKey k =
        b.type("T", M::choice({M::seq({b.local("a"), b.local("b")}),
                               M::seq({M::any(Kind::Any, ProcessContents::Skip), b.local("c")})}));
    const bool c_allowed = v == XsdVersion::V1_0;
    EXPECT_EQ(run_model(b, k, {"a", "c"}).refused_at, c_allowed ? 0u : 2u);
    EXPECT_TRUE(run_model(b, k, {"a", "b"}).accepting);
  }
}

// A member of the substitution group takes the place of its head in the model. The match then
// leaves element and type unset, so the caller has to find the member's declaration itself; only
// the head's own name reports a key.
TEST(Automaton, SubstitutionMemberAdvancesAsItsHead) {
  ModelBuilder b("urn:t");
  ComplexTypeKey t = b.type("HT", std::nullopt);
  ElementKey head = b.global("head", TypeKey::complex(t));
  ElementKey member = b.global("member", TypeKey::complex(t));
  b.decl(member).substitution_groups = {head};
  ComplexTypeKey k = b.type("T", M::seq({b.ref("head"), b.ref("head", 0)}));
  RunResult r = run_model(b, k, {"t:member", "t:head"});
  // Stops here on a refusal, because the lines below index into matches.
  ASSERT_EQ(r.refused_at, 0u) << r.error;
  EXPECT_TRUE(r.accepting);
  EXPECT_FALSE(r.matches[0].element);
  EXPECT_FALSE(r.matches[0].type);
  EXPECT_EQ(r.matches[1].element, head);
}

// Without a target namespace, Other means every qualified name and TargetNamespace means
// unqualified ones, just as Local does. An empty list admits nothing.
TEST(Automaton, WildcardNamespaceConstraintsAgainstAnAbsentTargetNamespace) {
  ModelBuilder b;  // no target namespace
  struct Row {
    const char* name;
    Kind kind;
    const char* child;
    bool admitted;
  };
  const Row rows[] = {{"other_qualified", Kind::Other, "{urn:x}a", true},
                      {"other_unqualified", Kind::Other, "a", false},
                      {"target_unqualified", Kind::TargetNamespace, "a", true},
                      {"target_qualified", Kind::TargetNamespace, "{urn:x}a", false},
                      {"local_unqualified", Kind::Local, "a", true},
                      {"empty_list", Kind::List, "a", false}};
  for (const Row& r : rows) {
    ComplexTypeKey k = b.type(r.name, M::seq({M::any(r.kind)}));
    EXPECT_EQ(run_model(b, k, {r.child}).refused_at == 0, r.admitted) << r.name;
  }
  // A Not test built from an empty value excludes nothing here: it admits an unqualified name,
  // which Kind::Other refused in the table.
  WildcardTerm not_none{{TermNamespaceTest::Code::Not, {}}, {}, ProcessContents::Lax};
  EXPECT_TRUE(wildcard_admits(not_none, b.name("x"), std::nullopt, std::nullopt));
}

TEST(Automaton, OpenContentInterleaveAndSuffix) {
  ModelBuilder b("urn:t");
  b.set().xsd_version = XsdVersion::V1_1;
  // Builds the sequence a, b with open content that admits names from other namespaces. The open
  // content is set on the definition after the type is added, so it must be in place before the
  // model is run.
  auto with_open = [&](const char* name, std::uint8_t mode) {
    ComplexTypeKey k = b.type(name, M::seq({b.local("a"), b.local("b")}));
    OpenContentDecl oc;
    oc.mode = mode;
    WildcardDecl w;
    w.namespace_constraint.kind = Kind::Other;
    oc.wildcard = w;
    b.def(k).open_content = oc;
    return k;
  };
  ComplexTypeKey interleave = with_open("I", OpenContent::Interleave);
  // The foreign element is accepted both between a and b and after b, without disturbing the place
  // reached in the sequence.
  RunResult r = run_model(b, interleave, {"a", "{urn:x}z", "b", "{urn:x}z"});
  EXPECT_EQ(r.refused_at, 0u);
  EXPECT_TRUE(r.accepting);
  // The wildcard was left at its default for process contents, which is Strict.
  EXPECT_EQ(r.matches[1].process_contents, ProcessContents::Strict);

  ComplexTypeKey suffix = with_open("S", OpenContent::Suffix);
  EXPECT_EQ(run_model(b, suffix, {"a", "{urn:x}z"}).refused_at, 2u);  // not complete yet
  EXPECT_TRUE(run_model(b, suffix, {"a", "b", "{urn:x}z", "{urn:x}y"}).accepting);
  // After the first suffix element nothing of the model is accepted any more.
  ComplexTypeKey opt = b.type("S2", M::seq({b.local("a"), b.local("b", 0)}));
  OpenContentDecl oc;
  oc.mode = OpenContent::Suffix;
  WildcardDecl w;
  w.namespace_constraint.kind = Kind::Other;
  oc.wildcard = w;
  b.def(opt).open_content = oc;
  EXPECT_EQ(run_model(b, opt, {"a", "{urn:x}z", "b"}).refused_at, 3u);
}

// The wildcard is listed before the element, so taking the first member that fits would give a to
// the wildcard. The element has to win regardless of the order.
TEST(Automaton, AllGroupPrefersElementMembersAndHonoursMax) {
  ModelBuilder b;
  ComplexTypeKey k =
      b.type("T", M::all({M::any(Kind::Any, ProcessContents::Skip, 0), b.local("a")}));
  RunResult r = run_model(b, k, {"a"});
  ASSERT_EQ(r.refused_at, 0u);
  EXPECT_FALSE(r.matches[0].process_contents);                 // the element member took it
  EXPECT_EQ(run_model(b, k, {"a", "a", "a"}).refused_at, 3u);  // a, then the wildcard, then none
}

// The second a is refused because b is due. That b is still accepted afterwards shows that the
// refusal neither moved the matcher nor emptied it.
TEST(Automaton, RefusedStepLeavesTheMatcherUnchanged) {
  ModelBuilder b;
  ComplexTypeKey k = b.type("T", M::seq({b.local("a"), b.local("b")}));
  ContentState state{start_content_matcher(automaton_of(b, k))};
  const NameId a = b.name("a");
  const NameId bn = b.name("b");
  EXPECT_TRUE(std::holds_alternative<StepMatch>(
      step_automaton(state, a, std::nullopt, std::nullopt, XsdVersion::V1_0, nullptr)));
  EXPECT_TRUE(std::holds_alternative<NoMatch>(
      step_automaton(state, a, std::nullopt, std::nullopt, XsdVersion::V1_0, nullptr)));
  EXPECT_TRUE(std::holds_alternative<StepMatch>(
      step_automaton(state, bn, std::nullopt, std::nullopt, XsdVersion::V1_0, nullptr)));
  EXPECT_TRUE(matcher_is_accepting(state));
  // Empty content refuses a child but is complete from the start, and a refusal does not change
  // that.
  ContentState empty{ContentState::EmptyContent{}};
  EXPECT_TRUE(std::holds_alternative<NoMatch>(
      step_automaton(empty, a, std::nullopt, std::nullopt, XsdVersion::V1_0, nullptr)));
  EXPECT_TRUE(matcher_is_accepting(empty));
}

// Reaching a limit during a step must be as harmless to the matcher as a refusal: the new
// configuration is given up and the old one stays.
TEST(Automaton, StepPastTheLimitKeepsTheConfiguration) {
  // A loop whose closure after one child passes the configuration limit: two unbounded
  // nested counters over an element that the closure can run through freely.
  ModelBuilder b;
  ComplexTypeKey k = b.type(
      "T", M::seq({b.local("x"), M::seq({M::seq({M::seq({b.local("a", 0)}, 0, MaxOccurs::of(1000))},
                                                0, MaxOccurs::of(1000))},
                                        0, MaxOccurs::of(1000))}));
  auto model = compile_content_model(b.set(), b.def(k), false);
  ASSERT_TRUE(model);
  auto a = build_content_automaton(std::move(*model));
  ASSERT_TRUE(a);  // the start state reaches no counter before x
  ContentState state{start_content_matcher(*a)};
  StepOutcome o =
      step_automaton(state, b.name("x"), std::nullopt, std::nullopt, XsdVersion::V1_0, nullptr);
  // The limit has an outcome of its own, so a caller can tell it from a child that the model does
  // not allow.
  ASSERT_TRUE(std::holds_alternative<ExecutionLimitExceeded>(o));
  // Still before x: the configuration is the one from before the step.
  EXPECT_FALSE(matcher_is_accepting(state));
  const auto& m = std::get<AutomatonMatcher>(std::get<ContentMatcher>(state.value));
  // Had the step been kept in part, the loops after x would have left many configurations here and
  // not the single one before x.
  EXPECT_EQ(configuration_size(m.configuration), 1u);
}

// Simple content and a type without a particle have no child sequence to match, so they appear in
// neither map. A model that cannot be compiled appears in failures alone, and it does not keep the
// other types from being prepared.
TEST(Automaton, PreparationSkipsEmptyAndSimpleContent) {
  ModelBuilder b("urn:t");
  ComplexTypeDef simple;
  simple.content = SimpleContent{};
  ComplexTypeKey s = b.complex("S", std::move(simple));
  ComplexTypeKey e = b.type("E", std::nullopt);
  ComplexTypeKey ok = b.type("O", M::seq({b.local("a")}));
  ComplexTypeKey bad = b.type("B", M::seq({b.group_ref("missing")}));
  PreparedContentModels p = prepare_content_models(b.set());
  EXPECT_FALSE(p.automata.contains(s) || p.failures.contains(s));
  EXPECT_FALSE(p.automata.contains(e) || p.failures.contains(e));
  EXPECT_TRUE(p.automata.contains(ok));
  EXPECT_EQ(p.failures.at(bad), "unresolved group reference: {urn:t}missing");
  EXPECT_FALSE(p.automata.contains(bad));
  // The result points at the schema set and does not copy it, so the set has to stay alive while
  // that pointer is used.
  EXPECT_EQ(p.set, &b.set());
}

// Whatever order types are added in, and added again, each key finds the automaton it was
// given last and no other key (of another index or another version) finds one.
TEST(Automaton, TableFindsEachTypeWhateverTheOrderOfInsertion) {
  ModelBuilder b;
  const ComplexTypeKey models[] = {b.type("One", M::seq({b.local("a")})),
                                   b.type("Two", M::seq({b.local("a"), b.local("b")}))};
  // The number of states serves as a mark of which model an automaton came from. A missing entry
  // counts as 0, so a failed lookup shows up as a mismatch and not as a null dereference.
  const auto states = [](const ContentAutomaton* a) -> std::size_t {
    return a ? std::get<AutomatonContent>(*a).core->state_count() : 0;
  };
  std::size_t model_states[2];
  for (int m = 0; m < 2; ++m) {
    const ContentAutomaton a = automaton_of(b, models[m]);
    model_states[m] = states(&a);
  }
  // If both models had the same number of states, a lookup that returned the wrong automaton would
  // pass unnoticed.
  ASSERT_NE(model_states[0], model_states[1]);
  // The row added_again gives keys 3 and 1 a second time with the other model. It ends with three
  // keys, where 3 holds model 1 and 1 holds model 0.
  struct Row {
    const char* name;
    std::vector<std::pair<std::uint32_t, int>> added;  // key index, model, in order
  };
  const Row rows[] = {
      {"ascending", {{1, 0}, {2, 1}, {3, 0}, {7, 1}, {9, 0}}},
      {"descending", {{9, 0}, {7, 1}, {3, 0}, {2, 1}, {1, 0}}},
      {"middle_last", {{1, 0}, {9, 1}, {3, 1}, {7, 0}, {2, 1}}},
      {"added_again", {{3, 0}, {1, 1}, {3, 1}, {9, 0}, {1, 0}}},
  };
  for (const Row& r : rows) {
    AutomatonTable table;
    // Keeps the expected final state: a repeated key overwrites its model, so the size counts
    // distinct keys and not insertions.
    std::map<std::uint32_t, int> last;
    for (const auto& [index, model] : r.added) {
      table.insert_or_assign(ComplexTypeKey{index, 1}, automaton_of(b, models[model]));
      last[index] = model;
    }
    EXPECT_EQ(table.size(), last.size()) << r.name;
    for (const auto& [index, model] : last) {
      EXPECT_EQ(states(table.find(ComplexTypeKey{index, 1})), model_states[model])
          << r.name << " " << index;
      // The same index under version 3 must not be found, so both parts of the key take part in
      // the comparison.
      EXPECT_FALSE(table.contains(ComplexTypeKey{index, 3})) << r.name << " " << index;
    }
    // None of the rows adds these indexes. They lie below, between and above the ones in use,
    // where an ordered search could stop at a neighbour.
    for (const std::uint32_t absent : {0u, 4u, 8u, 10u}) {
      EXPECT_EQ(table.find(ComplexTypeKey{absent, 1}), nullptr) << r.name << " " << absent;
    }
    // at throws for an absent key, where find returns null; index 5 is in no row.
    EXPECT_THROW(table.at(ComplexTypeKey{5, 1}), std::out_of_range) << r.name;
  }
}

}  // namespace
}  // namespace corvel::testing
