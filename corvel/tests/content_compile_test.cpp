// Content-model compilation: what the compiled models accept, their errors, the content
// kinds, extension, UPA mode, wildcards and open content.
#include <gtest/gtest.h>

#include <functional>

#include "content_helpers.hpp"

namespace corvel::testing {
namespace {

using Kind = WildcardNamespaces::Kind;

// --- what compiled models accept ---

struct AcceptCase {
  // Appended to the test name by the generator at the end of the suite, so it must be unique among
  // the rows and contain just letters, digits and underscores, as GoogleTest requires.
  const char* name;
  // A factory rather than a finished particle, because the table is built before the test creates
  // the ModelBuilder that the particle belongs to.
  std::function<Particle(ModelBuilder&)> particle;
  std::vector<std::string_view> children;
  // Counts from 1: for a range of 2 to 3, four children give 4, because the fourth is the first
  // one that does not fit.
  std::size_t refused_at;  // 0: every child accepted
  // Whether the model may end after the last child. It is compared just for rows with refused_at
  // 0, so its value in a refusal row has no effect.
  bool accepting;
};

class CompiledModels : public ::testing::TestWithParam<AcceptCase> {};

// Compiles the type without UPA mode, builds the automaton and feeds it the children one at a
// time. A failure in either build step returns early with its text in error, so a caller that sees
// compiled unset can print the reason.
RunResult run(ModelBuilder& b, ComplexTypeKey k, const std::vector<std::string_view>& children) {
  RunResult r;
  // run_model takes an initializer list; feed it through a vector-backed loop instead.
  const SchemaSet& set = b.set();
  const ComplexTypeDef& type = *set.complex_types.get(k);
  auto model = compile_content_model(set, type, false);
  if (!model) {
    r.error = to_string(model.error());
    return r;
  }
  // The model is moved into the automaton, so nothing after this point may read it again.
  auto automaton = build_content_automaton(std::move(*model));
  if (!automaton) {
    r.error = to_string(automaton.error());
    return r;
  }
  r.compiled = true;
  // Built from the set as it stands now, so elements and substitution groups must be declared
  // before run is called.
  SubstitutionMap subs = build_substitution_map(set, set.xsd_version);
  ContentState state{start_content_matcher(*automaton)};
  for (std::size_t i = 0; i < children.size(); ++i) {
    Child c = child(b, children[i]);
    // The namespace passed in is that of the type under test, even when its content comes from a
    // base. InheritedOtherWildcardKeepsTheBaseNamespace depends on this to tell the two namespaces
    // apart.
    StepOutcome o =
        step_automaton(state, c.local, c.ns, type.target_namespace, set.xsd_version, &subs);
    if (!std::holds_alternative<StepMatch>(o)) {
      // The first refusal ends the run. matches then holds just the earlier children, and
      // accepting is not computed.
      r.refused_at = i + 1;
      return r;
    }
    // One match is stored per accepted child, so matches[i] belongs to children[i].
    r.matches.push_back(std::get<StepMatch>(o));
  }
  // Asked after the last child, since a prefix can be free of refusals and still be incomplete:
  // "a" alone against the sequence a, b gives refused_at 0 and accepting false.
  r.accepting = matcher_is_accepting(state);
  return r;
}

// The result holds n views of the same characters, not copies, so name must refer to storage that
// outlives the vector. The string literals used here do.
std::vector<std::string_view> repeated(std::string_view name, std::size_t n) {
  return std::vector<std::string_view>(n, name);
}

TEST_P(CompiledModels, AcceptAndRefuseChildSequences) {
  const AcceptCase& c = GetParam();
  ModelBuilder b;
  ComplexTypeKey k = b.type("T", c.particle(b));
  RunResult r = run(b, k, c.children);
  // Stops here on a failed build, because refused_at and accepting mean nothing without an
  // automaton.
  ASSERT_TRUE(r.compiled) << r.error;
  EXPECT_EQ(r.refused_at, c.refused_at);
  if (c.refused_at == 0) {
    EXPECT_EQ(r.accepting, c.accepting);
  }
}

using M = ModelBuilder;

// Occurrence ranges are probed on both sides of their limits. For 17 to 20, sixteen children fit
// but are too few, seventeen and twenty are complete, and the 21st is refused.
INSTANTIATE_TEST_SUITE_P(
    Compiler, CompiledModels,
    ::testing::Values(
        AcceptCase{"sequence_in_order",
                   [](M& b) {
                     return M::seq({b.local("a"), b.local("b")});
                   },
                   {"a", "b"},
                   0,
                   true},
        AcceptCase{"sequence_out_of_order",
                   [](M& b) {
                     return M::seq({b.local("a"), b.local("b")});
                   },
                   {"b"},
                   1,
                   false},
        AcceptCase{"sequence_incomplete",
                   [](M& b) {
                     return M::seq({b.local("a"), b.local("b")});
                   },
                   {"a"},
                   0,
                   false},
        AcceptCase{"choice_one_member",
                   [](M& b) {
                     return M::choice({b.local("a"), b.local("b")});
                   },
                   {"b"},
                   0,
                   true},
        AcceptCase{"choice_two_members",
                   [](M& b) {
                     // Taking "a" uses up the single pick, so "b" is refused as child 2 although
                     // it is a member of the choice.
                     return M::choice({b.local("a"), b.local("b")});
                   },
                   {"a", "b"},
                   2,
                   false},
        AcceptCase{"range_two_three_below",
                   [](M& b) { return b.local("a", 2, MaxOccurs::of(3)); },
                   {"a"},
                   0,
                   false},
        AcceptCase{"range_two_three_at_max",
                   [](M& b) { return b.local("a", 2, MaxOccurs::of(3)); },
                   {"a", "a", "a"},
                   0,
                   true},
        AcceptCase{"range_two_three_beyond",
                   [](M& b) { return b.local("a", 2, MaxOccurs::of(3)); },
                   {"a", "a", "a", "a"},
                   4,
                   false},
        AcceptCase{"counted_below_min", [](M& b) { return b.local("a", 17, MaxOccurs::of(20)); },
                   repeated("a", 16), 0, false},
        AcceptCase{"counted_at_min", [](M& b) { return b.local("a", 17, MaxOccurs::of(20)); },
                   repeated("a", 17), 0, true},
        AcceptCase{"counted_at_max", [](M& b) { return b.local("a", 17, MaxOccurs::of(20)); },
                   repeated("a", 20), 0, true},
        AcceptCase{"counted_beyond_max", [](M& b) { return b.local("a", 17, MaxOccurs::of(20)); },
                   repeated("a", 21), 21, false},
        AcceptCase{"counted_from_zero",
                   [](M& b) { return b.local("a", 0, MaxOccurs::of(30)); },
                   {},
                   0,
                   true},
        AcceptCase{"counted_sequence_body",
                   [](M& b) {
                     return M::seq({b.local("a"), b.local("b")}, 0, MaxOccurs::of(20));
                   },
                   {"a", "b", "a", "b"},
                   0,
                   true},
        AcceptCase{"counted_sequence_body_cut",
                   [](M& b) {
                     // The third child starts a second round of the body and leaves it without its
                     // "b". The range allows two rounds, but not a half-finished one.
                     return M::seq({b.local("a"), b.local("b")}, 0, MaxOccurs::of(20));
                   },
                   {"a", "b", "a"},
                   0,
                   false},
        AcceptCase{"counted_nullable_body_empty",
                   [](M& b) {
                     // No children still satisfy a minimum of 18, because both members are
                     // optional and a round can therefore be empty.
                     return M::seq({b.local("a", 0), b.local("b", 0)}, 18, MaxOccurs::of(20));
                   },
                   {},
                   0,
                   true},
        AcceptCase{"two_counters_nested",
                   [](M& b) {
                     // Both the inner and the outer repetition can be left at zero or more, so
                     // three "a" children can be split between rounds in several ways. The matcher
                     // must still reach "b" whichever split it follows.
                     return M::seq(
                         {M::seq({b.local("a", 0, MaxOccurs::of(40))}, 0, MaxOccurs::of(30)),
                          b.local("b")});
                   },
                   {"a", "a", "a", "b"},
                   0,
                   true},
        AcceptCase{"choice_of_zero_members_accepts_nothing",
                   [](M& b) {
                     // Members with maxOccurs 0 drop out, which leaves a choice with nothing to
                     // pick. Unlike the empty sequence in the next row, that is not satisfied by
                     // an empty child list.
                     return M::choice(
                         {b.local("a", 0, MaxOccurs::of(0)), b.local("b", 0, MaxOccurs::of(0))});
                   },
                   {},
                   0,
                   false},
        AcceptCase{"empty_sequence_accepts_empty", [](M&) { return M::seq({}); }, {}, 0, true},
        AcceptCase{"all_any_order",
                   [](M& b) {
                     return M::all({b.local("a"), b.local("b", 0)});
                   },
                   {"b", "a"},
                   0,
                   true},
        AcceptCase{"all_member_twice",
                   [](M& b) {
                     return M::all({b.local("a"), b.local("b", 0)});
                   },
                   {"a", "a"},
                   2,
                   false},
        AcceptCase{"all_missing_required",
                   [](M& b) {
                     return M::all({b.local("a"), b.local("b", 0)});
                   },
                   {},
                   0,
                   false},
        AcceptCase{"all_inside_sequence_approximated",
                   [](M& b) {
                     // Checks just an order that xs:all itself permits. ExtensionOfAnAllGroup
                     // shows what an all group followed by a sequence accepts beyond that.
                     return M::seq({M::all({b.local("a"), b.local("b")}), b.local("c")});
                   },
                   {"b", "a", "c"},
                   0,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Compiler, EmptyAllGroupWithEmptiableFlagAcceptsNothingButIsComplete) {
  ModelBuilder b;
  // The zero is the minOccurs of the group, not of its members, so "a" and "b" both remain
  // required members.
  ComplexTypeKey k = b.type("T", M::all({b.local("a"), b.local("b")}, 0));
  EXPECT_TRUE(run(b, k, {}).accepting);      // emptiable: nothing occurred
  EXPECT_FALSE(run(b, k, {"a"}).accepting);  // once begun, every min counts
  EXPECT_TRUE(run(b, k, {"a", "b"}).accepting);
}

TEST(Compiler, MixedTypeWithoutParticleCompilesToTheEmptyFragment) {
  ModelBuilder b;
  ComplexTypeKey k = b.type("T", std::nullopt, /*mixed=*/true);
  EXPECT_EQ(effective_content_kind(b.set(), b.def(k)), ContentKind::Mixed);
  auto model = compile_content_model(b.set(), b.def(k), false);
  ASSERT_TRUE(model);
  const Fragment* f = std::get_if<Fragment>(&*model);
  ASSERT_NE(f, nullptr);
  // A single state that is both start and end accepts an empty child list. Mixed text adds no
  // state, so the mixed flag shows in the content kind and not in the fragment.
  EXPECT_EQ(f->states.size(), 1u);
  EXPECT_TRUE(f->nullable);
}

// --- errors ---

struct ErrorCase {
  const char* name;
  // Registers whatever the case needs and returns the key of the type to compile. It runs after
  // the schema version has been set.
  std::function<ComplexTypeKey(ModelBuilder&)> setup;
  // Compared with the whole message, so a change of wording in the compiler must be repeated here.
  std::string text;
  bool xsd11 = false;
};

class CompileErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CompileErrors, FailWithTheirDisplayText) {
  const ErrorCase& c = GetParam();
  // The namespace matters for the unresolved reference rows: it appears in their messages, and an
  // unresolved element reference without a namespace compiles, as a later test shows.
  ModelBuilder b("urn:t");
  if (c.xsd11) b.set().xsd_version = XsdVersion::V1_1;
  ComplexTypeKey k = c.setup(b);
  auto model = compile_content_model(b.set(), b.def(k), false);
  // Must stop the test on success, since there is no error to read from a model that compiled.
  ASSERT_FALSE(model);
  EXPECT_EQ(to_string(model.error()), c.text);
}

// The limit on maxOccurs of an all group depends on the version. The 1.0 row refuses 0 under one
// rule, while the 1.1 row refuses 2 with a message that lists 0 and 1 as allowed.
INSTANTIATE_TEST_SUITE_P(
    Compiler, CompileErrors,
    ::testing::Values(
        ErrorCase{"unresolved_group", [](M& b) { return b.type("T", M::seq({b.group_ref("g")})); },
                  "unresolved group reference: {urn:t}g"},
        ErrorCase{"unresolved_element_in_namespace",
                  [](M& b) { return b.type("T", M::seq({b.ref("x")})); },
                  "unresolved element reference: {urn:t}x"},
        ErrorCase{"occurrence", [](M& b) { return b.type("T", b.local("a", 3, MaxOccurs::of(2))); },
                  "invalid occurrence: minOccurs (3) > maxOccurs (2)"},
        ErrorCase{"group_in_all",
                  [](M& b) { return b.type("T", M::all({M::seq({b.local("a")})})); },
                  "xs:all group can only contain element particles in XSD 1.0"},
        ErrorCase{"group_in_all_xsd11",
                  [](M& b) { return b.type("T", M::all({M::seq({b.local("a")})})); },
                  "xs:all group can only contain element particles in XSD 1.0", true},
        ErrorCase{"all_max_zero_xsd10",
                  [](M& b) { return b.type("T", M::all({b.local("a")}, 0, MaxOccurs::of(0))); },
                  "invalid xs:all occurrence constraint: cos-all-limited.2: maxOccurs must be 1 "
                  "for xs:all group, found 0"},
        ErrorCase{"all_min_two",
                  [](M& b) { return b.type("T", M::all({b.local("a")}, 2, MaxOccurs::of(2))); },
                  "invalid xs:all occurrence constraint: cos-all-limited.2: minOccurs must be 0 "
                  "or 1 for xs:all group, found 2"},
        ErrorCase{"all_unbounded",
                  [](M& b) { return b.type("T", M::all({b.local("a")}, 1, unbounded())); },
                  "invalid xs:all occurrence constraint: cos-all-limited.2: "
                  "maxOccurs='unbounded' not allowed for xs:all group"},
        ErrorCase{"all_max_two_xsd11",
                  [](M& b) { return b.type("T", M::all({b.local("a")}, 1, MaxOccurs::of(2))); },
                  "invalid xs:all occurrence constraint: cos-all-limited.1.2: an xs:all group "
                  "that is the particle of a content type must have maxOccurs 0 or 1, found 2",
                  true},
        ErrorCase{"anonymous_element",
                  [](M& b) {
                    // Starts from an ordinary local element and clears its name, which leaves a
                    // term with neither a name nor a reference to report.
                    Particle p = b.local("a");
                    std::get<LocalElement>(p.term).name.reset();
                    return b.type("T", std::move(p));
                  },
                  "unresolved element reference: anonymous element without name or ref"},
        ErrorCase{"stale_group_key",
                  [](M& b) {
                    // The group is removed from the table before the reference is made, so the
                    // name still leads to a key but the key leads to no group. That is why the
                    // message shows the key and not a qualified name as in the unresolved_group
                    // row.
                    ModelGroupKey g = b.named_group("g", Compositor::Sequence, {b.local("a")});
                    b.set().model_groups.remove(g);
                    return b.type("T", b.group_ref("g"));
                  },
                  "unresolved group reference: group key ModelGroupKey(0v1)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Compiler, NamedAllGroupWithZeroRangeIsTheEmptyModel) {
  ModelBuilder b("urn:t");
  b.named_group("g", Compositor::All, {b.local("a")});
  // A zero range on the reference removes the group before the all-group limits apply. The same
  // range written directly on an all particle is an error in the all_max_zero_xsd10 row.
  ComplexTypeKey k = b.type("T", b.group_ref("g", 0, MaxOccurs::of(0)));
  auto model = compile_content_model(b.set(), b.def(k), false);
  ASSERT_TRUE(model) << to_string(model.error());
  EXPECT_TRUE(std::get<Fragment>(*model).nullable);
}

TEST(Compiler, UnresolvedReferenceWithoutNamespaceCompilesWithoutDeclaration) {
  ModelBuilder b;  // no target namespace
  ComplexTypeKey k = b.type("T", b.ref("x"));
  RunResult r = run(b, k, {"x"});
  ASSERT_TRUE(r.compiled) << r.error;
  EXPECT_TRUE(r.accepting);
  // The element is matched by name alone, so the match carries no declaration.
  EXPECT_FALSE(r.matches[0].element);
}

// Builds a chain g1, g2 and so on, in which each group just refers to the next and the last one
// holds the element. A chain of 99 groups compiles and one of 100 hits the recursion limit.
TEST(Compiler, GroupReferenceNestingStopsAtTheBound) {
  for (const auto& [depth, fails] : {std::pair{99, false}, std::pair{100, true}}) {
    ModelBuilder b("urn:t");
    // Zero keeps the bound at its floor of 100, the first row of NestingBoundGrowsWithMaxDepth.
    b.set().max_depth = 0;
    auto g = [](int i) { return std::string("g").append(std::to_string(i)); };
    b.named_group(g(depth), Compositor::Sequence, {b.local("a")});
    // Runs from the deepest group up to g1, so that each reference names a group that already
    // exists.
    for (int i = depth - 1; i >= 1; --i) {
      b.named_group(g(i), Compositor::Sequence, {b.group_ref(g(i + 1))});
    }
    ComplexTypeKey k = b.type("T", b.group_ref("g1"));
    auto model = compile_content_model(b.set(), b.def(k), false);
    EXPECT_EQ(!model, fails) << depth;
    if (!model) {
      EXPECT_EQ(to_string(model.error()), "recursion limit exceeded while compiling content model");
      EXPECT_EQ(model.error().kind, ContentModelCompileError::Kind::RecursionLimit);
    }
  }
}

TEST(Compiler, NestingBoundGrowsWithMaxDepth) {
  struct Row {
    std::size_t max_depth;
    std::size_t limit;
  };
  // The rows fit the larger of 100 and 2 * max_depth + 16. A depth of 42 gives exactly 100, 43
  // gives 102 and 1000 gives 2016, so 42 and 43 mark the point where the floor stops mattering.
  for (Row r : {Row{0, 100}, Row{1, 100}, Row{42, 100}, Row{43, 102}, Row{1000, 2016}}) {
    SchemaSet set;
    set.max_depth = r.max_depth;
    EXPECT_EQ(walk_bound(set, 100), r.limit) << r.max_depth;
  }
}

// --- content kinds ---

TEST(Compiler, EffectiveContentKinds) {
  ModelBuilder b;
  // Sets the content variant directly, because the rows must tell EmptyContent, SimpleContent and
  // a ComplexContent without a particle apart.
  auto with_content = [&](std::string_view name, ContentDef content, bool mixed = false) {
    ComplexTypeDef def;
    def.content = std::move(content);
    def.mixed = mixed;
    return b.complex(name, std::move(def));
  };
  ComplexContent zero;
  zero.particle = b.local("a", 0, MaxOccurs::of(0));
  // A choice with no members and minOccurs 0. This is the one row whose kind differs by version:
  // element-only in 1.0 and empty in 1.1.
  ComplexContent empty_choice;
  empty_choice.particle = M::choice({}, 0);
  ComplexContent required_choice;
  required_choice.particle = M::choice({}, 1);
  // Sets the flag on the content, whereas the empty_mixed row sets it on the type. Either place is
  // enough to make the kind Mixed.
  ComplexContent mixed_only;
  mixed_only.mixed = true;
  // Created ahead of the table because it serves as a row of its own and as the base of the
  // extension_inherits row.
  const ComplexTypeKey element_only = b.type("E", M::seq({b.local("a")}));
  struct Row {
    const char* name;
    ComplexTypeKey key;
    ContentKind kind10;
    ContentKind kind11;
  };
  const Row rows[] = {
      {"empty", with_content("a", EmptyContent{}), ContentKind::Empty, ContentKind::Empty},
      {"empty_mixed", with_content("b", EmptyContent{}, true), ContentKind::Mixed,
       ContentKind::Mixed},
      {"simple", with_content("c", SimpleContent{}), ContentKind::Simple, ContentKind::Simple},
      {"no_particle", with_content("d", ComplexContent{}), ContentKind::Empty, ContentKind::Empty},
      {"content_mixed", with_content("e", mixed_only), ContentKind::Mixed, ContentKind::Mixed},
      {"zero_range", with_content("f", zero), ContentKind::Empty, ContentKind::Empty},
      {"element_only", element_only, ContentKind::ElementOnly, ContentKind::ElementOnly},
      {"mixed_particle", b.type("M", M::seq({b.local("a")}), true), ContentKind::Mixed,
       ContentKind::Mixed},
      {"empty_choice_min0", with_content("g", empty_choice), ContentKind::ElementOnly,
       ContentKind::Empty},
      {"empty_choice_min1", with_content("h", required_choice), ContentKind::ElementOnly,
       ContentKind::ElementOnly},
      {"extension_inherits", b.extension("X", element_only, std::nullopt), ContentKind::ElementOnly,
       ContentKind::ElementOnly},
  };
  for (const Row& r : rows) {
    // The same definitions are asked twice with just the version changed, so the answer must
    // follow the version of the set at the time of the call.
    b.set().xsd_version = XsdVersion::V1_0;
    EXPECT_EQ(effective_content_kind(b.set(), b.def(r.key)), r.kind10) << r.name;
    b.set().xsd_version = XsdVersion::V1_1;
    EXPECT_EQ(effective_content_kind(b.set(), b.def(r.key)), r.kind11) << r.name << " 1.1";
  }
}

// --- UPA mode ---

std::string shape(const CompiledContentModel& m) {
  const Fragment& f = std::get<Fragment>(m);
  std::string s = std::to_string(f.states.size()) + "/" + std::to_string(f.counters.size()) + ":";
  for (const auto& st : f.states) {
    for (const Transition& t : st.transitions) s += std::to_string(t.word) + ",";
    s += st.label ? "L;" : ";";
  }
  return s;
}

TEST(Compiler, UpaModeCompressesOccurrenceRanges) {
  struct Row {
    std::uint32_t min;
    MaxOccurs max;
    // The range that, compiled without UPA mode, must give the same shape as min and max compiled
    // with it.
    std::uint32_t as_min;
    MaxOccurs as_max;
  };
  // The expected ranges keep the distinctions between zero, one and more, and between fixed and
  // variable counts. So 5 to 1000 becomes 1 to 2, the fixed 3 to 3 becomes 2 to 2, and 0 to 1 is
  // small enough to stay as it is.
  const Row rows[] = {{5, MaxOccurs::of(1000), 1, MaxOccurs::of(2)},
                      {0, unbounded(), 0, MaxOccurs::of(2)},
                      {3, MaxOccurs::of(3), 2, MaxOccurs::of(2)},
                      {0, MaxOccurs::of(1), 0, MaxOccurs::of(1)},
                      {1, unbounded(), 1, MaxOccurs::of(2)}};
  for (const Row& r : rows) {
    ModelBuilder b;
    ComplexTypeKey upa = b.type("U", b.local("a", r.min, r.max));
    ComplexTypeKey plain = b.type("P", b.local("a", r.as_min, r.as_max));
    // The last argument turns UPA mode on. The comparison model below is compiled with it off, so
    // its smaller range is taken literally.
    auto u = compile_content_model(b.set(), b.def(upa), true);
    auto p = compile_content_model(b.set(), b.def(plain), false);
    ASSERT_TRUE(u && p);
    EXPECT_EQ(shape(*u), shape(*p)) << r.min;
  }
}

// --- extension ---

TEST(Compiler, ExtensionOfAnAllGroup) {
  ModelBuilder b;
  ComplexTypeKey base = b.type("B", M::all({b.local("a"), b.local("b")}));
  // An extension that adds nothing keeps the dedicated all-group model of its base, with its exact
  // rules for required members.
  ComplexTypeKey bare = b.extension("D1", base, std::nullopt);
  auto inherited = compile_content_model(b.set(), b.def(bare), false);
  ASSERT_TRUE(inherited);
  EXPECT_TRUE(std::holds_alternative<AllGroupModel>(*inherited));

  // Adding a sequence forces the all group into a larger model, where a missing "a" or "b" is no
  // longer noticed. The order of the two parts still holds: after "c", a child from the base is
  // refused.
  ComplexTypeKey with_own = b.extension("D2", base, M::seq({b.local("c")}));
  EXPECT_TRUE(run(b, with_own, {"b", "a", "c"}).accepting);
  EXPECT_TRUE(run(b, with_own, {"c"}).accepting);  // the base part is over-approximated
  EXPECT_EQ(run(b, with_own, {"c", "a"}).refused_at, 2u);
}

TEST(Compiler, ExtensionOfAnEmptyBaseMayUseTheAllPath) {
  ModelBuilder b;
  ComplexTypeKey base = b.type("B", std::nullopt);
  // The all group can keep its dedicated model here because the base contributes no content that
  // would have to come before it.
  ComplexTypeKey derived = b.extension("D", base, M::all({b.local("a"), b.local("b")}));
  auto model = compile_content_model(b.set(), b.def(derived), false);
  ASSERT_TRUE(model);
  EXPECT_TRUE(std::holds_alternative<AllGroupModel>(*model));
  EXPECT_TRUE(run(b, derived, {"b", "a"}).accepting);
}

TEST(Compiler, ExtensionConcatenatesBaseThenOwnContent) {
  ModelBuilder b;
  ComplexTypeKey base = b.type("B", M::seq({b.local("a")}));
  ComplexTypeKey derived = b.extension("D", base, M::seq({b.local("b")}));
  EXPECT_TRUE(run(b, derived, {"a", "b"}).accepting);
  // Base content comes first, so "b" is refused as the first child although it is valid later.
  EXPECT_EQ(run(b, derived, {"b", "a"}).refused_at, 1u);
}

TEST(Compiler, InheritedOtherWildcardKeepsTheBaseNamespace) {
  ModelBuilder b("urn:d");
  ComplexTypeKey base = b.type("B", M::seq({M::any(Kind::Other)}));
  // Gives the base a namespace different from the builder's, which the derived type keeps. Without
  // this the test could not tell whose namespace the wildcard excludes.
  b.def(base).target_namespace = b.name("urn:b");
  ComplexTypeKey derived = b.extension("D", base, std::nullopt);
  // The wildcard excludes urn:b, the namespace of the type that declared it, so a name in the
  // derived type's own namespace passes. Names without a namespace are refused as well.
  EXPECT_TRUE(run(b, derived, {"{urn:d}x"}).accepting);
  EXPECT_EQ(run(b, derived, {"{urn:b}x"}).refused_at, 1u);
  EXPECT_EQ(run(b, derived, {"x"}).refused_at, 1u);
}

// --- wildcards and open content ---

const WildcardTerm& first_wildcard(const CompiledContentModel& m) {
  const Fragment* f = std::get_if<Fragment>(&m);
  if (!f) f = &std::get<OpenFragment>(m).fragment;
  for (const auto& s : f->states) {
    if (s.label && std::holds_alternative<WildcardTerm>(*s.label)) {
      return std::get<WildcardTerm>(*s.label);
    }
  }
  // Static so that the returned reference stays valid. ADD_FAILURE marks the test as failed but
  // lets it continue, so a caller still needs something to read.
  static const WildcardTerm none;
  ADD_FAILURE() << "no wildcard";
  return none;
}

TEST(Compiler, WildcardNamespaceTests) {
  using Code = TermNamespaceTest::Code;
  ModelBuilder b("urn:t");
  SchemaDocument same;
  same.target_namespace = b.ns();
  SchemaDocument none;  // a document without target namespace
  // The order matters: the first number of each SourceRef below selects document 0, which has the
  // namespace, or document 1, which has none.
  b.set().documents = {same, none};
  // Returns the namespace test by value, because the model it comes from is destroyed when the
  // lambda ends. EXPECT is used since ASSERT cannot return from a function that yields a value.
  auto compile_any = [&](Particle p) {
    ComplexTypeKey k = b.type("T", M::seq({std::move(p)}));
    auto m = compile_content_model(b.set(), b.def(k), false);
    EXPECT_TRUE(m);
    return first_wildcard(*m).namespace_test;
  };
  Particle other_here = M::any(Kind::Other);
  // The declaring document shares the type's namespace, so the test can stay in its symbolic form
  // and be resolved against the type later.
  std::get<WildcardDecl>(other_here.term).source = SourceRef{0, 0, 0};
  EXPECT_EQ(compile_any(other_here).code, Code::Other);

  Particle other_elsewhere = M::any(Kind::Other);
  // Here the declaring document has no namespace while the type has one. Keeping the symbolic form
  // would exclude the wrong namespace, so it is resolved at once to everything except names
  // without a namespace.
  std::get<WildcardDecl>(other_elsewhere.term).source = SourceRef{1, 0, 0};
  EXPECT_EQ(compile_any(other_elsewhere), (TermNamespaceTest{Code::Not, {std::nullopt}}));

  Particle target_elsewhere = M::any(Kind::TargetNamespace);
  // The target namespace of this document is absent, so the wildcard is reduced to a list whose
  // one entry, nullopt, stands for no namespace.
  std::get<WildcardDecl>(target_elsewhere.term).source = SourceRef{1, 0, 0};
  EXPECT_EQ(compile_any(target_elsewhere), (TermNamespaceTest{Code::Enumeration, {std::nullopt}}));

  Particle not_local = M::any();
  std::get<WildcardDecl>(not_local.term).not_namespace = {
      NamespaceToken{NamespaceToken::Kind::Local, 0}};
  EXPECT_EQ(compile_any(not_local), (TermNamespaceTest{Code::Not, {std::nullopt}}));

  Particle list = M::any(Kind::List);
  // One token of each sort. The target token is replaced by the document's namespace and the local
  // token by nullopt, and the order of the list is kept.
  std::get<WildcardDecl>(list.term).namespace_constraint.list = {
      NamespaceToken{NamespaceToken::Kind::Namespace, b.name("urn:x")},
      NamespaceToken{NamespaceToken::Kind::TargetNamespace, 0},
      NamespaceToken{NamespaceToken::Kind::Local, 0}};
  std::get<WildcardDecl>(list.term).source = SourceRef{0, 0, 0};
  EXPECT_EQ(compile_any(list),
            (TermNamespaceTest{Code::Enumeration, {b.name("urn:x"), b.ns(), std::nullopt}}));

  // Anchoring replaces a test that depends on the target namespace with an explicit one. Other
  // becomes "neither this namespace nor none", while Local does not depend on the target and comes
  // back unchanged.
  EXPECT_EQ(anchor_namespace_test({Code::Other, {}}, b.ns()),
            (TermNamespaceTest{Code::Not, {b.ns(), std::nullopt}}));
  EXPECT_EQ(anchor_namespace_test({Code::Local, {}}, b.ns()), (TermNamespaceTest{Code::Local, {}}));
}

TEST(Compiler, DisallowedNamesExpandDefinedAndDefinedSibling) {
  ModelBuilder b("urn:t");
  b.set().xsd_version = XsdVersion::V1_1;
  ElementKey head = b.global("head");
  ElementKey member = b.global("member");
  // Makes "member" able to stand in for "head", so a reference to "head" must bring both names
  // into the sibling list.
  b.decl(member).substitution_groups = {head};
  b.global("other");
  b.named_group("g", Compositor::Sequence, {b.local("in_group")});
  Particle sibling_any = M::any();
  std::get<WildcardDecl>(sibling_any.term).not_qname = {
      DisallowedName{DisallowedName::Kind::DefinedSibling, 0, 0}};
  // The siblings come from the wildcard's own sequence and from the group it references, with
  // "member" added through "head". The element in the nested sequence does not count, and neither
  // does the global "other", which this type does not use.
  ComplexTypeKey k = b.type("T", M::seq({b.local("a"), b.ref("head", 0), b.group_ref("g", 0),
                                         M::seq({b.local("nested")}, 0), std::move(sibling_any)}));
  auto m = compile_content_model(b.set(), b.def(k), false);
  ASSERT_TRUE(m) << to_string(m.error());
  const std::vector<QName> expected = {QName{std::nullopt, b.name("a")}, b.q("head"), b.q("member"),
                                       QName{std::nullopt, b.name("in_group")}};
  // Compared as a vector, so the order of discovery is part of the expectation.
  EXPECT_EQ(first_wildcard(*m).disallowed, expected);

  Particle defined_any = M::any();
  std::get<WildcardDecl>(defined_any.term).not_qname = {
      DisallowedName{DisallowedName::Kind::Defined, 0, 0}};
  ComplexTypeKey k2 = b.type("T2", M::seq({std::move(defined_any)}));
  auto m2 = compile_content_model(b.set(), b.def(k2), false);
  ASSERT_TRUE(m2);
  std::vector<QName> globals = first_wildcard(*m2).disallowed;
  // Sorted because the order in which the globals are collected is not what is being tested. The
  // expected names are both created and spelled in ascending order.
  std::sort(globals.begin(), globals.end(),
            [](const QName& x, const QName& y) { return x.local < y.local; });
  EXPECT_EQ(globals, (std::vector<QName>{b.q("head"), b.q("member"), b.q("other")}));
  // The name lies in a namespace the wildcard permits, so the refusal comes from the disallowed
  // list. The undeclared name in the next check passes for the same reason.
  EXPECT_EQ(run(b, k2, {"t:other"}).refused_at, 1u);
  EXPECT_TRUE(run(b, k2, {"t:undeclared"}).accepting);
}

TEST(Compiler, OpenContentOnlyUnderXsd11) {
  ModelBuilder b("urn:t");
  SchemaDocument doc;
  doc.target_namespace = b.ns();
  OpenContentDecl dflt;
  dflt.mode = OpenContent::Interleave;
  dflt.wildcard = WildcardDecl{};
  // Separates the two types without a particle: the default is withheld from the empty one but
  // still reaches the mixed one.
  dflt.applies_to_empty = false;
  doc.default_open_content = dflt;
  b.set().documents = {doc};
  ComplexTypeKey empty = b.type("E", std::nullopt);
  ComplexTypeKey mixed = b.type("M", std::nullopt);
  // With the flag set the content kind is Mixed instead of Empty, even though there is still no
  // particle.
  std::get<ComplexContent>(b.def(mixed).content).mixed = true;
  ComplexTypeKey own = b.type("O", M::seq({b.local("a")}));
  // Ties the types to document 0, the one that carries the default open content.
  for (ComplexTypeKey k : {empty, mixed, own}) b.def(k).source = SourceRef{0, 0, 0};
  // Compiles afresh on each call, so the same key can give a closed model before the version
  // changes and an open one afterwards.
  auto open_of = [&](ComplexTypeKey k) {
    auto m = compile_content_model(b.set(), b.def(k), false);
    EXPECT_TRUE(m);
    return std::holds_alternative<OpenFragment>(*m);
  };
  EXPECT_FALSE(open_of(own));  // XSD 1.0: never
  b.set().xsd_version = XsdVersion::V1_1;
  EXPECT_TRUE(open_of(own));
  EXPECT_FALSE(open_of(empty));  // the default does not apply to empty content
  EXPECT_TRUE(open_of(mixed));
}

}  // namespace
}  // namespace corvel::testing
