/*
 * Exercises the schema set build on sets assembled by hand, so that the lifting of anonymous
 * types, nesting limits, cycle detection and error texts are tested without parsing a schema
 * document. Small helpers make particles and groups; a test registers its components, adjusts the
 * set's depth limit if needed, runs build_schema_set and compares either the statistics and
 * records or the complete error text. Components refer to each other by name and are resolved
 * during the build, so a reference may precede its target. The last tests call the description
 * functions directly, without a build.
 */
#include "corvel/pipeline/schema_build.hpp"

#include <gtest/gtest.h>

#include "schema_helpers.hpp"

namespace corvel {
namespace {

using testing::SchemaBuilder;

// Folds both outcomes into one string, so a case can expect 'ok' or the full error text with the
// same comparison. The build changes the set, so each expectation needs a set of its own.
std::string build_error(SchemaSet& set) {
  auto r = build_schema_set(set);
  return r ? std::string("ok") : display_schema_error(r.error());
}

Particle element_particle(LocalElement e, std::uint32_t min = 1, MaxOccurs max = MaxOccurs::of(1)) {
  return Particle{std::move(e), min, max, std::nullopt};
}

Particle group_ref(QName name) {
  ModelGroupTerm g;
  g.ref = name;
  return Particle{std::move(g), 1, MaxOccurs::of(1), std::nullopt};
}

Particle sequence(std::vector<Particle> children) {
  ModelGroupTerm g;
  g.compositor = Compositor::Sequence;
  g.particles = std::move(children);
  return Particle{std::move(g), 1, MaxOccurs::of(1), std::nullopt};
}

// Arena insertion alone would leave the group unreachable: group_ref goes by name, so the key is
// entered in globals too. Adding the same name again replaces the earlier entry there.
ModelGroupKey add_group(SchemaBuilder& sb, std::string_view name, std::vector<Particle> particles,
                        std::optional<SourceRef> source = std::nullopt) {
  ModelGroupDef g;
  g.name = sb.name(name);
  g.target_namespace = sb.ns();
  g.compositor = Compositor::Sequence;
  g.particles = std::move(particles);
  g.source = source;
  ModelGroupKey k = sb.set().model_groups.insert(std::move(g));
  sb.set().globals[sb.ns()].model_groups[sb.name(name)] = k;
  return k;
}

// Errors collected by the parser end the build ahead of the unreadable directives. The first one
// is returned, the whole list is emptied, so the second is dropped, and the unreadable a.xsd is
// not appended to the text.
TEST(BuildPendingErrors, FirstParserErrorWinsWithoutSuffix) {
  SchemaBuilder sb;
  SchemaSet& set = sb.set();
  set.pending_errors.push_back(schema_error::Structural{"first", std::nullopt, "src-resolve"});
  set.pending_errors.push_back(schema_error::Structural{"second", std::nullopt, "src-resolve"});
  UnreadableDirective unreadable;
  unreadable.schema_location = "a.xsd";
  set.unreadable_directives.push_back(unreadable);
  EXPECT_EQ(build_error(set), "Schema structural error: first (constraint: src-resolve)");
  EXPECT_TRUE(set.pending_errors.empty());
}

// A nested anonymous type is picked up only once its owner has become a record: round one lifts
// e's complex type, round two finds the simple type of a inside it. That gives 1 + 1 = 2 in the
// statistics.
TEST(BuildLifting, AnonymousTypesBecomeArenaRecordsInRounds) {
  SchemaBuilder sb("urn:t");
  SchemaSet& set = sb.set();
  // <element name="e"><complexType><sequence>
  //   <element name="ref-first" ref=.../> <element name="a"><simpleType>...</simpleType></element>
  //   <element name="b" type="xs:string"/>
  // </sequence></complexType></element>
  SimpleTypeDef inner;
  inner.base_ref = sb.xs("token");
  LocalElement ref;
  ref.ref = sb.q("other");
  LocalElement a;
  a.name = sb.name("a");
  a.type_ref = Box<SimpleTypeDef>(inner);
  LocalElement b;
  b.name = sb.name("b");
  b.type_ref = sb.xs("string");
  ComplexContent content;
  content.particle = sequence({element_particle(ref), element_particle(a), element_particle(b)});
  ComplexTypeDef anonymous;
  anonymous.content = std::move(content);
  ElementDecl e;
  e.name = sb.name("e");
  e.target_namespace = sb.ns();
  e.type_ref = Box<ComplexTypeDef>(anonymous);
  // Goes straight into the arena with no entry in globals, and its type is lifted all the same.
  ElementKey ek = set.elements.insert(std::move(e));
  sb.element("other", sb.xs("string"));
  std::size_t simple_before = set.simple_types.size();

  auto stats = build_schema_set(set);
  ASSERT_TRUE(stats) << display_schema_error(stats.error());
  EXPECT_EQ(stats->element_types_lifted, 1u);
  EXPECT_EQ(stats->complex_type_parts_lifted, 1u);  // found in the second round
  EXPECT_EQ(stats->anonymous_types_lifted, 2u);

  const ElementDecl* decl = set.elements.get(ek);
  ASSERT_TRUE(decl->type && decl->type->is_complex());
  const ComplexTypeDef* lifted = set.complex_types.get(decl->type->complex_key());
  ASSERT_NE(lifted, nullptr);
  EXPECT_FALSE(lifted->name.has_value());
  EXPECT_EQ(lifted->target_namespace, sb.ns());  // the owner's namespace
  // Ordinals count references too: the anonymous type of a sits at 1.
  ASSERT_EQ(lifted->local_element_types.size(), 2u);
  // The reference leaves slot 0 empty. b, at ordinal 2, has a named type and no slot, so three
  // particles give two slots.
  EXPECT_FALSE(lifted->local_element_types[0]);
  ASSERT_TRUE(lifted->local_element_types[1]);
  EXPECT_EQ(set.simple_types.size(), simple_before + 1);
  const SimpleTypeDef* s = set.simple_types.get(lifted->local_element_types[1]->simple_key());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->target_namespace, sb.ns());
  // The owner keeps the definition as written.
  EXPECT_TRUE(std::holds_alternative<Box<ComplexTypeDef>>(decl->type_ref));
}

// In the second case g reaches itself through h, whose reference sits one sequence deeper; the
// error names g both times, not h.
TEST(BuildNesting, CircularModelGroupsNameTheGroupReachedAgain) {
  struct Case {
    const char* name;
    bool through_other;
  };
  for (Case c : {Case{"direct", false}, Case{"through another group", true}}) {
    SchemaBuilder sb;
    if (c.through_other) {
      add_group(sb, "g", {group_ref(sb.q("h"))});
      add_group(sb, "h", {sequence({group_ref(sb.q("g"))})});
    } else {
      add_group(sb, "g", {sequence({group_ref(sb.q("g"))})});
    }
    EXPECT_EQ(build_error(sb.set()),
              "Schema structural error: model group 'g' contains itself; Model Group Correct "
              "(§3.8.6.1) clause 2: \"There are no circular groups. That is, within the "
              "{particles} of a group there is no particle at any depth whose {term} is the "
              "group itself.\" (constraint: mg-props-correct.2)")
        << c.name;
  }
}

// The chain counts its end: A, B, C and xs:string are 4 levels, so a limit of 4 passes, 3 fails,
// and 0 switches the check off.
TEST(BuildNesting, DepthOfReferenceChains) {
  struct Case {
    const char* name;
    std::size_t max_depth;
    const char* expected;
  };
  const Case cases[] = {
      {"no limit", 0, "ok"},
      {"limit 4", 4, "ok"},
      {"limit 3", 3,
       "Schema limit SchemaSet::max_depth exceeded: simple type 'A' nests components 4 levels deep "
       "(model groups, base, item and member types, attribute groups, substitution group heads), "
       "the limit is 3"},
  };
  for (const Case& c : cases) {
    SchemaBuilder sb;
    // A restricts B, B restricts C, C restricts xs:string; A registered first.
    auto named = [&](const char* name, QName base) {
      SimpleTypeDef d;
      d.base_ref = base;
      sb.simple(name, std::move(d));
    };
    named("A", sb.q("B"));
    named("B", sb.q("C"));
    named("C", sb.xs("string"));
    sb.set().max_depth = c.max_depth;
    EXPECT_EQ(build_error(sb.set()), c.expected) << c.name;
  }
}

// The limit is what ends the walk round the circle: A, B and C already make 3 levels against 2.
// The result is still a limit error, but its text says that the definition is circular instead of
// giving a plain depth.
TEST(BuildNesting, DeepGroupsThroughACycleOfTypesAreReportedAsCircular) {
  SchemaBuilder sb;
  // A, B and C restrict each other in a circle; the built-in lists already nest 2 deep.
  SimpleTypeDef a, b, c;
  a.base_ref = sb.q("B");
  b.base_ref = sb.q("C");
  c.base_ref = sb.q("A");
  sb.simple("A", std::move(a));
  sb.simple("B", std::move(b));
  sb.simple("C", std::move(c));
  sb.set().max_depth = 2;
  EXPECT_EQ(build_error(sb.set()),
            "Schema limit SchemaSet::max_depth exceeded: simple type 'A' is part of a circular "
            "definition: it nests components 3 levels deep through a reference cycle (base, item "
            "or member types, attribute groups, substitution group heads), the limit is 2");
}

TEST(DescribeComponent, NamesAndAnonymousComponents) {
  SchemaBuilder sb("urn:t");
  SimpleTypeKey t = sb.restriction("T", sb.builtin("string"));
  SchemaSet& set = sb.set();
  EXPECT_EQ(describe_component(set, ComponentRef::simple_type(t)), "simple type '{urn:t}T'");
  // A made-up key is described by its kind alone, like a type without a name, instead of failing.
  EXPECT_EQ(describe_component(set, ComponentRef::complex_type(ComplexTypeKey{99, 1})),
            "an anonymous complex type");
  EXPECT_EQ(
      describe_component(set, ComponentRef::simple_type(builtin_types(set).schema_location_type)),
      "an anonymous simple type");
  EXPECT_FALSE(component_source(set, ComponentRef::element(ElementKey{})));
}

// Each document is named by its resolved URI, else by its schema location, else by '?', and the
// referring position follows in brackets when known. After three names the rest is a count: four
// directives end in 'and 1 more'.
TEST(UnreadableDocuments, NamesUpToThreeDocuments) {
  SchemaBuilder sb;
  SchemaSet& set = sb.set();
  // With nothing unreadable the result is an empty optional, not an empty string.
  EXPECT_FALSE(append_unreadable_documents(set));
  auto add = [&](std::optional<std::string> uri, std::optional<std::string> location,
                 std::optional<SourceLocation> at) {
    UnreadableDirective d;
    d.resolved_uri = std::move(uri);
    d.schema_location = std::move(location);
    d.location = std::move(at);
    set.unreadable_directives.push_back(std::move(d));
  };
  add("quor-xsd://a.xsd", "a.xsd", SourceLocation{"root.xsd", 3, 5});
  add(std::nullopt, "b.xsd", std::nullopt);
  add(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(*append_unreadable_documents(set),
            "; schema documents that could not be read: 'quor-xsd://a.xsd' (root.xsd:3:5), "
            "'b.xsd', '?'");
  add(std::nullopt, "d.xsd", std::nullopt);
  EXPECT_EQ(*append_unreadable_documents(set),
            "; schema documents that could not be read: 'quor-xsd://a.xsd' (root.xsd:3:5), "
            "'b.xsd', '?', and 1 more");
}

}  // namespace
}  // namespace corvel
