// Value constraints, Element Declarations Consistent and the content-model rules of the last
// phase.

#include <gtest/gtest.h>

#include "corvel/pipeline/schema_build.hpp"
#include "schema_helpers.hpp"

namespace corvel {
namespace {

using testing::SchemaBuilder;

// Runs the full build and folds both outcomes into one string, so a table needs a single column
// for success and failure. The whole displayed message is compared, so rewording an error, moving
// its location or renaming its constraint breaks the matching case.
std::string build_error(SchemaSet& set) {
  auto r = build_schema_set(set);
  return r ? std::string("ok") : display_schema_error(r.error());
}

using Builder = void (*)(SchemaBuilder&);
// A `build` without captures converts to a plain function pointer, which lets the tables be static
// and const; everything a case needs must therefore come from the builder it is given. A row that
// leaves out `version` runs under XSD 1.0.
struct Case {
  const char* name;
  Builder build;
  const char* expected;
  XsdVersion version = XsdVersion::V1_0;
};

// Gives each case a new builder, so declarations and keys from one case cannot affect the next. A
// mismatch is recorded with EXPECT, and the remaining rows still run.
void run(const Case* cases, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    SchemaBuilder sb;
    sb.set().xsd_version = cases[i].version;
    // Added before the case's own declarations because `at()` points at document 0. This is where
    // the "c.xsd:1:1" in the expected messages comes from.
    sb.document("c.xsd", std::nullopt, "<schema/>");
    cases[i].build(sb);
    EXPECT_EQ(build_error(sb.set()), cases[i].expected) << cases[i].name;
  }
}

SourceRef at() { return SchemaBuilder::at(0); }

// An absent optional leaves the constraint unset, which differs from setting it to an empty text.
// Rows may write `{}` for the same effect, and `{}` as the type leaves the declaration without
// one.
AttributeKey global_attribute(SchemaBuilder& sb, const char* name, TypeRef type,
                              std::optional<const char*> def, std::optional<const char*> fixed) {
  AttributeKey k = sb.attribute(name, std::move(type), at());
  // The declaration is already stored at this point, so both constraints are written through its
  // key. That works because the build, which checks them, runs only after the case's function
  // returns.
  if (def) sb.set().attributes.get(k)->default_value = *def;
  if (fixed) sb.set().attributes.get(k)->fixed_value = *fixed;
  return k;
}

// A complex type with one attribute use referring to the global attribute "g".
void type_referring(SchemaBuilder& sb, std::optional<const char*> def,
                    std::optional<const char*> fixed) {
  // The use has a reference but no type of its own, so its value can only be judged against the
  // type and value constraint of the declaration "g". Callers must add "g" themselves.
  AttributeUse u;
  u.ref = sb.q("g");
  if (def) u.default_value = *def;
  if (fixed) u.fixed_value = *fixed;
  // Errors about the use are expected to carry a position, so the use needs its own source besides
  // the one on the declaration.
  u.source = at();
  ComplexTypeDef t;
  t.attribute_uses = {u};
  sb.complex("T", std::move(t));
}

TEST(ValueConstraints, AttributesAndUses) {
  static const Case cases[] = {
      {"ID with default, 1.0",
       [](SchemaBuilder& sb) { global_attribute(sb, "a", sb.xs("ID"), "x", std::nullopt); },
       "Schema structural error at c.xsd:1:1: Attribute 'a' has type xs:ID (or derived) and must "
       "not have a default value constraint (constraint: cos-attribute-decl)"},
      {"ID with default, 1.1",
       [](SchemaBuilder& sb) { global_attribute(sb, "a", sb.xs("ID"), "x", std::nullopt); }, "ok",
       XsdVersion::V1_1},
      {"complex type",
       [](SchemaBuilder& sb) { global_attribute(sb, "a", sb.xs("anyType"), {}, {}); },
       "Schema structural error at c.xsd:1:1: Attribute 'a' references a complex type; the type "
       "definition of an attribute must be a simple type (constraint: a-props-correct)"},
      {"invalid fixed value",
       [](SchemaBuilder& sb) { global_attribute(sb, "a", sb.xs("integer"), std::nullopt, "abc"); },
       "Schema structural error at c.xsd:1:1: Attribute 'a' fixed value 'abc' is not valid for "
       "its declared type (constraint: a-props-correct)"},
      {"use fixed equal by value",
       [](SchemaBuilder& sb) {
         // The texts "01" and "1" differ, but both denote the integer 1. The case passes only if
         // fixed values are compared in the value space of the declared type.
         global_attribute(sb, "g", sb.xs("integer"), std::nullopt, "01");
         type_referring(sb, std::nullopt, "1");
       },
       "ok"},
      {"use fixed different",
       [](SchemaBuilder& sb) {
         // Here the values really differ, 1 against 2. The message quotes the texts as written, so
         // it shows '01' and not a normalized 1.
         global_attribute(sb, "g", sb.xs("integer"), std::nullopt, "01");
         type_referring(sb, std::nullopt, "2");
       },
       "Schema structural error at c.xsd:1:1: Attribute use 'fixed' value '2' on 'g' does not "
       "match the referenced attribute declaration's 'fixed' value '01' (constraint: "
       "au-props-correct)"},
      {"untyped declaration compares collapsed texts",
       [](SchemaBuilder& sb) {
         // With no type there is no value space to compare in, so the texts are compared after
         // whitespace collapsing. The double space in "a  b" shrinks to one and the outer spaces
         // of " a b " are dropped, which makes both "a b".
         global_attribute(sb, "g", {}, std::nullopt, "a  b");
         type_referring(sb, std::nullopt, " a b ");
       },
       "ok"},
      {"use default against declared fixed",
       [](SchemaBuilder& sb) {
         // The conflict is between the two kinds of constraint: a declaration with `fixed` rules
         // out a `default` on the use. The message therefore names the attribute but quotes
         // neither "x" nor "y".
         global_attribute(sb, "g", sb.xs("string"), std::nullopt, "y");
         type_referring(sb, "x", std::nullopt);
       },
       "Schema structural error at c.xsd:1:1: Attribute use cannot specify 'default' for 'g' "
       "because the referenced attribute declaration has 'fixed' (constraint: au-props-correct)"},
  };
  run(cases, std::size(cases));
}

// Builds a type whose content is a sequence holding one child element. The `mixed` flag is the
// only thing callers vary besides the name, so a different result between them must come from that
// flag.
ComplexTypeKey element_only(SchemaBuilder& sb, const char* name, bool mixed) {
  LocalElement e;
  e.name = sb.name("child");
  e.type_ref = sb.xs("string");
  ModelGroupTerm g;
  g.compositor = Compositor::Sequence;
  g.particles.push_back(Particle{e, 1, MaxOccurs::of(1), std::nullopt});
  ComplexContent content;
  content.particle = Particle{g, 1, MaxOccurs::of(1), std::nullopt};
  ComplexTypeDef t;
  t.content = std::move(content);
  // Restriction of xs:anyType is the derivation a complex type has when its schema names no base,
  // so the type stands for an ordinary definition.
  t.base_ref = sb.xs("anyType");
  t.derivation_method = DerivationMethod::Restriction;
  t.mixed = mixed;
  return sb.complex(name, std::move(t));
}

// The element is named "e" in every case, which the expected messages rely on. The default is set
// through the key after insertion, as `global_attribute` does for attributes.
void element_with_default(SchemaBuilder& sb, TypeRef type, const char* value) {
  ElementKey e = sb.element("e", std::move(type), at());
  sb.set().elements.get(e)->default_value = value;
}

TEST(ValueConstraints, Elements) {
  static const Case cases[] = {
      {"anyType", [](SchemaBuilder& sb) { element_with_default(sb, sb.xs("anyType"), "x"); }, "ok"},
      {"mixed type",
       [](SchemaBuilder& sb) {
         element_only(sb, "M", true);
         element_with_default(sb, sb.q("M"), "x");
       },
       "ok"},
      {"element-only type",
       [](SchemaBuilder& sb) {
         // Only the `mixed` argument differs from the previous case. The rejection is thus about
         // the kind of content, which leaves no place for character data, and not about the text
         // "x".
         element_only(sb, "E", false);
         element_with_default(sb, sb.q("E"), "x");
       },
       "Schema structural error at c.xsd:1:1: Element 'e' has 'default' value but its type is a "
       "complex type with non-mixed, non-simple content (constraint: src-element)"},
      {"invalid simple value",
       [](SchemaBuilder& sb) { element_with_default(sb, sb.xs("integer"), "x"); },
       "Schema structural error at c.xsd:1:1: Element 'e' default value 'x' is not valid for its "
       "declared type (constraint: e-props-correct.2)"},
  };
  run(cases, std::size(cases));
}

// Returns a particle that occurs exactly once. `type` is the local name of a built-in, since it
// goes through `xs`. Callers that need another range change the returned copy before placing it in
// a group.
Particle local(SchemaBuilder& sb, const char* name, const char* type) {
  LocalElement e;
  e.name = sb.name(name);
  e.type_ref = sb.xs(type);
  return Particle{e, 1, MaxOccurs::of(1), std::nullopt};
}

// Without `base` the type restricts xs:anyType; with it the type extends a user type, looked up
// through `q` and not `xs`. The particles given are only the type's own part, and what the base
// contributes is left for the build to add.
ComplexTypeKey sequence_type(SchemaBuilder& sb, const char* name, std::vector<Particle> ps,
                             std::optional<const char*> base = std::nullopt) {
  ModelGroupTerm g;
  g.compositor = Compositor::Sequence;
  g.particles = std::move(ps);
  ComplexContent content;
  content.particle = Particle{g, 1, MaxOccurs::of(1), std::nullopt};
  ComplexTypeDef t;
  if (base) {
    // An extension is recorded twice, on the content and on the type. Keep the two in agreement,
    // or the definition describes two different derivations.
    content.derivation_method = DerivationMethod::Extension;
    t.base_ref = sb.q(*base);
    t.derivation_method = DerivationMethod::Extension;
  } else {
    t.base_ref = sb.xs("anyType");
    t.derivation_method = DerivationMethod::Restriction;
  }
  t.content = std::move(content);
  return sb.complex(name, std::move(t));
}

// The text has no "at c.xsd:1:1" because `sequence_type` sets no source on the type. It names 'a',
// so each case that expects it must clash on that element name.
constexpr const char* kInconsistent =
    "Schema structural error: Element declarations for 'a' in the same content model (counting "
    "substitution-group expansion) have different {type definition}s (§3.8.6.3 / "
    "cos-element-consistent) (constraint: cos-element-consistent)";

TEST(ElementConsistency, OneTypePerNameInAContentModel) {
  static const Case cases[] = {
      {"two types",
       [](SchemaBuilder& sb) {
         // Both particles are valid alone. The clash comes from one name having two types,
         // xs:string and xs:int, within a single sequence.
         sequence_type(sb, "T", {local(sb, "a", "string"), local(sb, "a", "int")});
       },
       kInconsistent},
      {"same type",
       [](SchemaBuilder& sb) {
         sequence_type(sb, "T", {local(sb, "a", "string"), local(sb, "a", "string")});
       },
       "ok"},
      {"extension adds another type",
       [](SchemaBuilder& sb) {
         // Neither type repeats a name in its own particles. The clash appears only once the
         // content of D is taken as B's sequence followed by its own, which holds 'a' as string
         // and then 'a' as int.
         sequence_type(sb, "B", {local(sb, "a", "string")});
         sequence_type(sb, "D", {local(sb, "a", "int")}, "B");
       },
       kInconsistent},
      {"two types in two content models",
       [](SchemaBuilder& sb) {
         // The same two declarations as in the first case, but split over unrelated types. The
         // rule applies within one content model, so a check that pooled names across the schema
         // would fail here.
         sequence_type(sb, "T", {local(sb, "a", "string")});
         sequence_type(sb, "U", {local(sb, "a", "int")});
       },
       "ok"},
  };
  run(cases, std::size(cases));
}

// Resizing creates default fields without paths, which is enough because these cases depend only
// on how many fields there are. The caller sets `refer` for a keyref and inserts the result
// itself.
IdentityConstraintDef constraint(SchemaBuilder& sb, IdentityConstraintKind kind, const char* name,
                                 std::size_t fields) {
  IdentityConstraintDef c;
  c.kind = kind;
  c.name = sb.name(name);
  c.fields.resize(fields);
  c.source = at();
  return c;
}

// The range is stored on the group term and again on the particle around it, so both places give
// the same numbers whichever one a check reads.
Particle all_group(std::vector<Particle> members, std::uint32_t min, MaxOccurs max) {
  ModelGroupTerm g;
  g.compositor = Compositor::All;
  g.particles = std::move(members);
  g.min_occurs = min;
  g.max_occurs = max;
  return Particle{g, min, max, std::nullopt};
}

// Makes the particle the top of the content model, with no sequence added around it. The xs:all
// rules depend on that position, so `sequence_type` could not be used for these cases.
ComplexTypeKey with_particle(SchemaBuilder& sb, const char* name, Particle p) {
  ComplexContent content;
  content.particle = std::move(p);
  ComplexTypeDef t;
  t.content = std::move(content);
  t.base_ref = sb.xs("anyType");
  t.derivation_method = DerivationMethod::Restriction;
  return sb.complex(name, std::move(t));
}

TEST(ContentModels, KeyrefsAndAllGroups) {
  static const Case cases[] = {
      {"keyref naming itself",
       [](SchemaBuilder& sb) {
         // The reference does resolve, since it finds the keyref itself. The error is therefore
         // about the kind of the target and not about a missing name.
         auto c = constraint(sb, IdentityConstraintKind::Keyref, "r", 1);
         c.refer = sb.q("r");
         sb.set().identity_constraints.insert(c);
       },
       "Schema structural error at c.xsd:1:1: Keyref 'r': refer target 'r' is a keyref, not a key "
       "or unique (constraint: src-identity-constraint)"},
      {"field counts differ",
       [](SchemaBuilder& sb) {
         // The target is a proper key, so the only fault left is the count: one field in 'k'
         // against two in 'r'.
         sb.set().identity_constraints.insert(constraint(sb, IdentityConstraintKind::Key, "k", 1));
         auto c = constraint(sb, IdentityConstraintKind::Keyref, "r", 2);
         c.refer = sb.q("k");
         sb.set().identity_constraints.insert(c);
       },
       "Schema structural error at c.xsd:1:1: Keyref 'r': has 2 field(s) but refer target 'k' has "
       "1 field(s) (constraint: src-identity-constraint)"},
      {"all with maxOccurs 0, 1.0",
       [](SchemaBuilder& sb) {
         // The minimum is 0 as well, so the range 0..0 is consistent and only the xs:all rule can
         // object. The next case builds the same particle under 1.1, where a maximum of 0 is
         // allowed.
         with_particle(sb, "T", all_group({local(sb, "a", "string")}, 0, MaxOccurs::of(0)));
       },
       "Schema structural error: invalid xs:all occurrence constraint: cos-all-limited.2: "
       "maxOccurs must be 1 for xs:all group, found 0 (constraint: cos-all-limited)"},
      {"all with maxOccurs 0, 1.1",
       [](SchemaBuilder& sb) {
         with_particle(sb, "T", all_group({local(sb, "a", "string")}, 0, MaxOccurs::of(0)));
       },
       "ok", XsdVersion::V1_1},
      {"unbounded all, 1.1",
       [](SchemaBuilder& sb) {
         with_particle(sb, "T", all_group({local(sb, "a", "string")}, 1, MaxOccurs::unbounded()));
       },
       "Schema structural error: invalid xs:all occurrence constraint: cos-all-limited.1.2: an "
       "xs:all group that is the particle of a content type must have maxOccurs 0 or 1, found "
       "unbounded (constraint: cos-all-limited)",
       XsdVersion::V1_1},
      {"unbounded member, 1.0",
       [](SchemaBuilder& sb) {
         // The group itself occurs once, which is legal, so the error must come from the member's
         // own maximum.
         Particle a = local(sb, "a", "string");
         a.max_occurs = MaxOccurs::unbounded();
         with_particle(sb, "T", all_group({a}, 1, MaxOccurs::of(1)));
       },
       "Schema structural error: In XSD 1.0, an xs:all member's maxOccurs must be 0 or 1 "
       "(unbounded not allowed) (constraint: cos-all-limited)"},
      {"all inside a sequence, 1.0",
       [](SchemaBuilder& sb) {
         // The inner group has a legal 1..1 range and a legal member. Only its place below a
         // sequence breaks the 1.0 rule.
         ModelGroupTerm s;
         s.compositor = Compositor::Sequence;
         s.particles = {all_group({local(sb, "a", "string")}, 1, MaxOccurs::of(1))};
         with_particle(sb, "T", Particle{s, 1, MaxOccurs::of(1), std::nullopt});
       },
       "Schema structural error: In XSD 1.0, an xs:all model group may only appear as the "
       "top-level particle of a complex type definition (constraint: cos-all-limited)"},
      {"minOccurs above maxOccurs in an unused group",
       [](SchemaBuilder& sb) {
         // The range 3..2 is impossible. No type refers to "G", so the case also requires the
         // build to check named group definitions directly, not just those reached from a type.
         Particle a = local(sb, "a", "string");
         a.min_occurs = 3;
         a.max_occurs = MaxOccurs::of(2);
         ModelGroupDef g;
         g.name = sb.name("G");
         g.compositor = Compositor::Sequence;
         g.particles = {a};
         sb.set().model_groups.insert(std::move(g));
       },
       "Schema structural error: minOccurs (3) exceeds maxOccurs (2) (constraint: "
       "p-props-correct)"},
  };
  run(cases, std::size(cases));
}

}  // namespace
}  // namespace corvel
