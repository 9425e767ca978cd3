// Complex type derivation, attribute restriction and the declaration rules.

#include <gtest/gtest.h>

// The type specifications below name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "corvel/pipeline/schema_build.hpp"
#include "schema_helpers.hpp"

namespace corvel {
namespace {

using testing::SchemaBuilder;

std::string build_error(SchemaSet& set) {
  auto r = build_schema_set(set);
  return r ? std::string("ok") : display_schema_error(r.error());
}

Particle local_element(SchemaBuilder& sb, const char* name, std::uint32_t min = 1) {
  LocalElement e;
  e.name = sb.name(name);
  e.type_ref = sb.xs("string");
  return Particle{std::move(e), min, MaxOccurs::of(1), std::nullopt};
}

// The bounds are stored twice, on the group term and on the particle around it, and have to agree.
// An empty child list with bounds 0 and 0 is how the cases write content that is explicitly empty,
// as opposed to leaving the particle out.
Particle group(Compositor c, std::vector<Particle> children, std::uint32_t min = 1,
               std::uint32_t max = 1) {
  ModelGroupTerm g;
  g.compositor = c;
  g.particles = std::move(children);
  g.min_occurs = min;
  g.max_occurs = MaxOccurs::of(max);
  return Particle{std::move(g), min, MaxOccurs::of(max), std::nullopt};
}

AttributeUse attribute(SchemaBuilder& sb, const char* name, const char* type = "string",
                       AttributeUseKind use = AttributeUseKind::Optional) {
  AttributeUse u;
  u.name = sb.name(name);
  u.type_ref = sb.xs(type);
  u.use = use;
  return u;
}

// Short form of a complex type for add_type. An empty spec means complex content without a
// particle, restricting anyType. The cases use designated initializers, which have to follow the
// order of declaration here, so reordering the fields breaks them.
struct TypeSpec {
  std::optional<const char*> base;  // a user type name, or "xs:NAME"
  DerivationMethod method = DerivationMethod::Restriction;
  // None leaves the type's content at its default, which the build treats as empty content;
  // Complex without a particle still creates a content record.
  enum Content { None, Complex, Simple } content = Complex;
  std::optional<Particle> particle;
  bool mixed = false;
  std::vector<AttributeUse> attributes;
  DerivationSet final;
};

// Turns a spec into a registered type. The base is stored as a name and resolved during the build,
// so it has to exist by then, not at this call.
ComplexTypeKey add_type(SchemaBuilder& sb, const char* name, TypeSpec spec) {
  ComplexTypeDef t;
  // Without a base the type restricts anyType. Otherwise the first three characters decide:
  // 'xs:string' loses them and becomes the built-in string, while 'B' goes to q whole. substr
  // shortens its count for names under three characters, so 'B' needs no special handling.
  QName base = !spec.base ? sb.xs("anyType")
               : std::string_view(*spec.base).substr(0, 3) == "xs:"
                   ? sb.xs(std::string_view(*spec.base).substr(3))
                   : sb.q(*spec.base);
  t.base_ref = base;
  t.derivation_method = spec.method;
  if (spec.content == TypeSpec::Complex) {
    ComplexContent c;
    c.derivation_method = spec.method;
    c.particle = spec.particle;
    t.content = std::move(c);
  } else if (spec.content == TypeSpec::Simple) {
    SimpleContent c;
    c.derivation_method = spec.method;
    t.content = std::move(c);
  }
  t.mixed = spec.mixed;
  t.attribute_uses = std::move(spec.attributes);
  t.final = spec.final;
  return sb.complex(name, std::move(t));
}

using Builder = void (*)(SchemaBuilder&);
// One schema and the outcome of building it. build is a plain function pointer, so its lambda
// cannot capture: what it needs comes from the builder argument. version is last and has a
// default, so cases about XSD 1.0 leave it out.
struct Case {
  const char* name;
  Builder build;
  const char* expected;
  XsdVersion version = XsdVersion::V1_0;
};

// Each case gets a new builder, so names such as B and D can be reused without clashing. The
// version is set before the components are added. EXPECT_EQ does not stop the loop, so one failing
// case does not hide the next.
void run(const Case* cases, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    SchemaBuilder sb;
    sb.set().xsd_version = cases[i].version;
    cases[i].build(sb);
    EXPECT_EQ(build_error(sb.set()), cases[i].expected) << cases[i].name;
  }
}

TEST(ComplexTypeRules, Extensions) {
  static const Case cases[] = {
      {"final base",
       [](SchemaBuilder& sb) {
         // B is final for every derivation and also has no simple content, so D breaks two rules.
         // The expected text fixes that final is checked first.
         add_type(sb, "B", {.particle = local_element(sb, "a"), .final = {DerivationSet::kAll}});
         add_type(
             sb, "D",
             {.base = "B", .method = DerivationMethod::Extension, .content = TypeSpec::Simple});
       },
       "Schema structural error: Complex type 'D' cannot extend 'B' because base type is final "
       "for extension (constraint: cos-ct-extends)"},
      {"simpleContent over element-only",
       [](SchemaBuilder& sb) {
         add_type(sb, "B", {.particle = group(Compositor::Sequence, {local_element(sb, "a")})});
         add_type(
             sb, "D",
             {.base = "B", .method = DerivationMethod::Extension, .content = TypeSpec::Simple});
       },
       "Schema structural error: Complex type 'D' uses xs:simpleContent extension but base 'B' "
       "does not have a simple {content type} (src-ct.2.1.1) (constraint: src-ct)"},
      {"complexContent without particle over simple content, 1.0",
       [](SchemaBuilder& sb) {
         add_type(sb, "B",
                  {.base = "xs:string",
                   .method = DerivationMethod::Extension,
                   .content = TypeSpec::Simple});
         // content keeps its default, Complex, and no particle is given, so D adds nothing to B's
         // simple content. XSD 1.0 lets this pass.
         add_type(sb, "D", {.base = "B", .method = DerivationMethod::Extension});
       },
       "ok"},
      {"complexContent without particle over simple content, 1.1",
       [](SchemaBuilder& sb) {
         add_type(sb, "B",
                  {.base = "xs:string",
                   .method = DerivationMethod::Extension,
                   .content = TypeSpec::Simple});
         // The same two types as in the case above; only the version differs, and clause 1.4 of
         // XSD 1.1 now rejects complexContent over simple content.
         add_type(sb, "D", {.base = "B", .method = DerivationMethod::Extension});
       },
       "Schema structural error: Complex type 'D' cannot use complexContent to extend 'B' which "
       "has simpleContent (XSD 1.1 cos-ct-extends clause 1.4) (constraint: cos-ct-extends)",
       XsdVersion::V1_1},
      {"element-only extension adding nothing to a mixed base",
       [](SchemaBuilder& sb) {
         add_type(
             sb, "B",
             {.particle = group(Compositor::Sequence, {local_element(sb, "a")}), .mixed = true});
         // D is not marked mixed, yet this is accepted: without a particle it has no element-only
         // content of its own that could conflict with the mixed B.
         add_type(sb, "D", {.base = "B", .method = DerivationMethod::Extension});
       },
       "ok"},
      {"element-only extension with particle of a mixed base",
       [](SchemaBuilder& sb) {
         add_type(
             sb, "B",
             {.particle = group(Compositor::Sequence, {local_element(sb, "a")}), .mixed = true});
         // The added b gives D element-only content of its own, which cannot be joined to mixed
         // content.
         add_type(sb, "D",
                  {.base = "B",
                   .method = DerivationMethod::Extension,
                   .particle = group(Compositor::Sequence, {local_element(sb, "b")})});
       },
       "Schema structural error: Complex type 'D' cannot extend 'B' — derived is element-only "
       "but base is mixed (cos-ct-extends clause 1.4.3.2.2.4.1) (constraint: cos-ct-extends)"},
      {"choice over a base xs:all",
       [](SchemaBuilder& sb) {
         add_type(sb, "B", {.particle = group(Compositor::All, {local_element(sb, "a")})});
         // Extension places the base's content and the new particle in one sequence, so B's xs:all
         // would end up inside that sequence, where it is not allowed.
         add_type(sb, "D",
                  {.base = "B",
                   .method = DerivationMethod::Extension,
                   .particle = group(Compositor::Choice, {local_element(sb, "b")})});
       },
       "Schema structural error: Complex type 'D' cannot extend 'B' with an xs:choice compositor "
       "because the base type has non-empty content; the base type's xs:all particle would be "
       "nested inside a sequence, violating cos-all-limited.1 (constraint: cos-ct-extends)"},
      {"all over all, 1.1",
       [](SchemaBuilder& sb) {
         add_type(sb, "B", {.particle = group(Compositor::All, {local_element(sb, "a")})});
         add_type(sb, "D",
                  {.base = "B",
                   .method = DerivationMethod::Extension,
                   .particle = group(Compositor::All, {local_element(sb, "b")})});
       },
       "ok", XsdVersion::V1_1},
      {"complexContent extension of a simple type",
       [](SchemaBuilder& sb) {
         add_type(sb, "D", {.base = "xs:string", .method = DerivationMethod::Extension});
       },
       "Schema structural error: Complex type 'D' cannot use complexContent extension from a "
       "simple type (constraint: cos-ct-extends)"},
  };
  run(cases, std::size(cases));
}

TEST(ComplexTypeRules, Restrictions) {
  static const Case cases[] = {
      {"of a simple type", [](SchemaBuilder& sb) { add_type(sb, "D", {.base = "xs:string"}); },
       "Schema structural error: Complex type 'D' cannot restrict simple type "
       "'{http://www.w3.org/2001/XMLSchema}string'; derivation from a simple type must use "
       "extension (constraint: ct-props-correct)"},
      {"element-only base to mixed",
       [](SchemaBuilder& sb) {
         add_type(sb, "B", {.particle = group(Compositor::Sequence, {local_element(sb, "a")})});
         add_type(sb, "D",
                  {.base = "B",
                   .particle = group(Compositor::Sequence, {local_element(sb, "a")}),
                   .mixed = true});
       },
       "Schema structural error: Complex type 'D' cannot restrict element-only base 'B' to mixed "
       "content (§3.4.6.4 clause 5.4.1) (constraint: derivation-ok-restriction)"},
      {"required content removed",
       [](SchemaBuilder& sb) {
         add_type(sb, "B", {.particle = group(Compositor::Sequence, {local_element(sb, "a")})});
         // A group with bounds 0 and 0 admits nothing. B's a has min 1, so an empty instance is
         // invalid for B but valid for D, and the restriction fails.
         add_type(sb, "D", {.base = "B", .particle = group(Compositor::Sequence, {}, 0, 0)});
       },
       "Schema structural error: Complex type 'D' removes required particle content from base "
       "type 'B' (constraint: derivation-ok-restriction)"},
      {"emptiable content removed",
       [](SchemaBuilder& sb) {
         // With min 0 on a, B itself accepts empty content, so the same D is a valid restriction.
         add_type(sb, "B", {.particle = group(Compositor::Sequence, {local_element(sb, "a", 0)})});
         add_type(sb, "D", {.base = "B", .particle = group(Compositor::Sequence, {}, 0, 0)});
       },
       "ok"},
      {"content added to empty content",
       [](SchemaBuilder& sb) {
         add_type(sb, "B", {.content = TypeSpec::None});
         add_type(sb, "D",
                  {.base = "B", .particle = group(Compositor::Sequence, {local_element(sb, "a")})});
       },
       "Schema structural error: Complex type 'D' adds particle content while restricting 'B' "
       "which has empty content (constraint: derivation-ok-restriction)"},
      {"particle error before attribute error",
       [](SchemaBuilder& sb) {
         add_type(sb, "B",
                  {.particle = group(Compositor::Sequence, {local_element(sb, "a")}),
                   .attributes = {attribute(sb, "x", "string", AttributeUseKind::Required)}});
         // D is wrong twice: b takes the place of a, and x goes from required to optional. The
         // content model error has to win, which fixes the order of the two checks.
         add_type(sb, "D",
                  {.base = "B",
                   .particle = group(Compositor::Sequence, {local_element(sb, "b")}),
                   .attributes = {attribute(sb, "x")}});
       },
       "Schema structural error: Content model of 'D' is not a valid restriction of base type 'B' "
       "(constraint: derivation-ok-restriction)"},
  };
  run(cases, std::size(cases));
}

// Attribute uses are matched by name: one that D repeats is checked against B's, one that D omits
// is inherited, and one that is new in D needs a wildcard in the base that admits it.
TEST(AttributeRestriction, UsesTypesAndWildcards) {
  static const Case cases[] = {
      {"required weakened",
       [](SchemaBuilder& sb) {
         add_type(sb, "B",
                  {.attributes = {attribute(sb, "x", "string", AttributeUseKind::Required)}});
         add_type(sb, "D", {.base = "B", .attributes = {attribute(sb, "x")}});
       },
       "Schema structural error: Complex type 'D' restricting 'B': base type requires attribute "
       "'x' but the derived type weakens it to optional or prohibited (constraint: "
       "derivation-ok-restriction)"},
      {"required not mentioned",
       [](SchemaBuilder& sb) {
         add_type(sb, "B",
                  {.attributes = {attribute(sb, "x", "string", AttributeUseKind::Required)}});
         // Leaving x out does not drop it: D inherits the use, still required.
         add_type(sb, "D", {.base = "B"});
       },
       "ok"},
      {"type not derived",
       [](SchemaBuilder& sb) {
         add_type(sb, "B", {.attributes = {attribute(sb, "x", "int")}});
         // The restricted type has to derive from the base's. string does not derive from int, so
         // narrowing int to string fails.
         add_type(sb, "D", {.base = "B", .attributes = {attribute(sb, "x", "string")}});
       },
       "Schema structural error: Complex type 'D' restricting 'B': attribute 'x' has a type that "
       "is not validly derived from the base attribute type (constraint: "
       "derivation-ok-restriction)"},
      {"new attribute without a base wildcard",
       [](SchemaBuilder& sb) {
         add_type(sb, "B", {.attributes = {attribute(sb, "x")}});
         // B carries no attribute wildcard although it restricts anyType, because a restriction
         // does not take over its base's wildcard. y therefore matches nothing.
         add_type(sb, "D", {.base = "B", .attributes = {attribute(sb, "y")}});
       },
       "Schema structural error: Complex type 'D' restricting 'B': attribute 'y' matches no "
       "attribute use of the base and is not admitted by the base's attribute wildcard "
       "(derivation-ok-restriction.2) (constraint: derivation-ok-restriction)"},
      {"anyType admits any attribute",
       [](SchemaBuilder& sb) { add_type(sb, "D", {.attributes = {attribute(sb, "y")}}); }, "ok"},
      {"fixed kept by value",
       [](SchemaBuilder& sb) {
         AttributeUse b = attribute(sb, "x", "integer");
         b.fixed_value = "1";
         AttributeUse d = attribute(sb, "x", "integer");
         // '01' and '1' differ as text but are the same integer. Fixed values are compared in the
         // value space of the type, so D keeps B's value.
         d.fixed_value = "01";
         add_type(sb, "B", {.attributes = {b}});
         add_type(sb, "D", {.base = "B", .attributes = {d}});
       },
       "ok"},
      {"default against base fixed",
       [](SchemaBuilder& sb) {
         AttributeUse b = attribute(sb, "x", "integer");
         b.fixed_value = "1";
         AttributeUse d = attribute(sb, "x", "integer");
         // The default equals the fixed value, but a default lets an instance supply a different
         // one, so it is weaker and is refused even for equal values.
         d.default_value = "1";
         add_type(sb, "B", {.attributes = {b}});
         add_type(sb, "D", {.base = "B", .attributes = {d}});
       },
       "Schema structural error: Complex type 'D' restricting 'B': attribute 'x' uses 'default' "
       "(cannot weaken base 'fixed') (constraint: derivation-ok-restriction)"},
  };
  run(cases, std::size(cases));
}

// Entered under the null namespace, which matches the builders that run creates without a target
// namespace, so a reference made with sb.q finds the group.
AttributeGroupKey attribute_group(SchemaBuilder& sb, const char* name,
                                  std::vector<AttributeUse> uses) {
  AttributeGroupDef g;
  g.name = sb.name(name);
  g.attribute_uses = std::move(uses);
  AttributeGroupKey k = sb.set().attribute_groups.insert(std::move(g));
  sb.set().globals[std::nullopt].attribute_groups[sb.name(name)] = k;
  return k;
}

// Two declarations of one name are an error whether they come from the type itself, its attribute
// groups or, for an extension, its base. Prohibited uses and repeated references to one group do
// not add to the count.
TEST(DeclarationRules, AttributesOfAComplexType) {
  static const Case cases[] = {
      {"same name in the type and its group",
       [](SchemaBuilder& sb) {
         attribute_group(sb, "G", {attribute(sb, "a")});
         ComplexTypeDef t;
         t.attribute_uses = {attribute(sb, "a")};
         t.attribute_group_refs = {sb.q("G")};
         sb.complex("T", std::move(t));
       },
       "Schema structural error: Complex type 'T': two distinct attribute declarations with the "
       "same expanded name 'a' (ct-props-correct clause 4 / ag-props-correct clause 2) "
       "(constraint: ct-props-correct)"},
      {"one group referenced twice",
       [](SchemaBuilder& sb) {
         attribute_group(sb, "G", {attribute(sb, "a")});
         ComplexTypeDef t;
         // Both references lead to the same declaration in G, and the rule is about distinct
         // declarations, so nothing clashes.
         t.attribute_group_refs = {sb.q("G"), sb.q("G")};
         sb.complex("T", std::move(t));
       },
       "ok"},
      {"prohibited does not count",
       [](SchemaBuilder& sb) {
         attribute_group(sb, "G", {attribute(sb, "a")});
         ComplexTypeDef t;
         // A prohibited use declares no attribute, so the a from G is the single one left.
         t.attribute_uses = {attribute(sb, "a", "string", AttributeUseKind::Prohibited)};
         t.attribute_group_refs = {sb.q("G")};
         sb.complex("T", std::move(t));
       },
       "ok"},
      {"extension repeating the base's attribute",
       [](SchemaBuilder& sb) {
         add_type(sb, "B", {.attributes = {attribute(sb, "a")}});
         // An extension adds to the inherited attributes, so this a stands beside B's. Under
         // restriction a repeated a would take the place of the inherited one.
         add_type(sb, "D",
                  {.base = "B",
                   .method = DerivationMethod::Extension,
                   .attributes = {attribute(sb, "a")}});
       },
       "Schema structural error: Complex type 'D': two distinct attribute declarations with the "
       "same expanded name 'a' (ct-props-correct clause 4 / ag-props-correct clause 2) "
       "(constraint: ct-props-correct)"},
      {"two ID attributes, 1.0",
       [](SchemaBuilder& sb) {
         // a and b have different names, so the duplicate rule is met; the clash is that XSD 1.0
         // allows one ID-typed attribute per type.
         add_type(sb, "T", {.attributes = {attribute(sb, "a", "ID"), attribute(sb, "b", "ID")}});
       },
       "Schema structural error: Complex type 'T': attributes 'a' and 'b' both have xs:ID-derived "
       "types (ct-props-correct clause 4; XSD 1.0 only) (constraint: ct-props-correct)"},
      {"two ID attributes, 1.1",
       [](SchemaBuilder& sb) {
         add_type(sb, "T", {.attributes = {attribute(sb, "a", "ID"), attribute(sb, "b", "ID")}});
       },
       "ok", XsdVersion::V1_1},
      {"global attribute in the instance namespace",
       [](SchemaBuilder& sb) {
         // The attribute needs a document to point at: its source is what puts 'at x.xsd:1:1' into
         // the message.
         DocumentId d = sb.document("x.xsd", "http://www.w3.org/2001/XMLSchema-instance", "<s/>");
         AttributeDecl a;
         a.name = sb.name("foo");
         a.target_namespace = well_known(WellKnownName::XsiNamespace);
         a.type_ref = sb.xs("string");
         a.source = SchemaBuilder::at(d);
         sb.set().attributes.insert(std::move(a));
       },
       "Schema structural error at x.xsd:1:1: Attribute declaration 'foo' has target namespace "
       "'http://www.w3.org/2001/XMLSchema-instance', which is reserved (no-xsi, §3.2.6.4) "
       "(constraint: no-xsi)"},
  };
  run(cases, std::size(cases));
}

// A member's type has to derive from the head's type by methods that the head's final does not
// exclude, and the heads may not form a circle. The references are set on the stored elements
// after creation, before run starts the build.
TEST(DeclarationRules, SubstitutionGroups) {
  static const Case cases[] = {
      {"member derived by blocked extension",
       [](SchemaBuilder& sb) {
         add_type(sb, "B", {.particle = local_element(sb, "a")});
         add_type(sb, "D", {.base = "B", .method = DerivationMethod::Extension});
         ElementKey head = sb.element("head", sb.q("B"));
         // D adds nothing to B, but its method is still Extension, and that alone is what final on
         // the head refuses.
         sb.set().elements.get(head)->final.bits = DerivationSet::kExtension;
         ElementKey m = sb.element("member", sb.q("D"));
         sb.set().elements.get(m)->substitution_group_refs = {sb.q("head")};
       },
       "Schema structural error: Element 'member' is not a valid member of the substitution group "
       "headed by 'head': type derivation is blocked by 'final' constraint (constraint: "
       "e-props-correct.4)"},
      {"untyped member of a simple head",
       [](SchemaBuilder& sb) {
         sb.element("head", sb.xs("int"));
         ElementKey m = sb.element("member", {});
         sb.set().elements.get(m)->substitution_group_refs = {sb.q("head")};
         // The member has no type reference, so its resolved type is set here by hand. anyType
         // does not derive from int, and the message is the same 'blocked' text as for final.
         sb.set().elements.get(m)->type = TypeKey::complex(builtin_types(sb.set()).any_type);
       },
       "Schema structural error: Element 'member' is not a valid member of the substitution group "
       "headed by 'head': type derivation is blocked by 'final' constraint (constraint: "
       "e-props-correct.4)"},
      {"cycle",
       [](SchemaBuilder& sb) {
         // Both elements have the same type, so derivation is no obstacle and the circle from A to
         // B and back is the fault left to find.
         ElementKey a = sb.element("A", sb.xs("string"));
         ElementKey b = sb.element("B", sb.xs("string"));
         sb.set().elements.get(a)->substitution_group_refs = {sb.q("B")};
         sb.set().elements.get(b)->substitution_group_refs = {sb.q("A")};
       },
       "Schema structural error: Substitution group cycle detected involving element 'A' "
       "(§3.3.6.1.5) (constraint: e-props-correct)"},
  };
  run(cases, std::size(cases));
}

}  // namespace
}  // namespace corvel
