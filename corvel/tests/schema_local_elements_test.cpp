// Local element declarations of content models and the names of their identity constraints.

#include <gtest/gtest.h>

#include "corvel/pipeline/schema_build.hpp"
#include "schema_helpers.hpp"

namespace corvel {
namespace {

using testing::SchemaBuilder;

// Flattens the build result to one string, so success and failure go through the same comparison.
// The build works on the set in place, and tests read the registered declarations from it
// afterwards.
std::string build_error(SchemaSet& set) {
  auto r = build_schema_set(set);
  return r ? std::string("ok") : display_schema_error(r.error());
}

// The source is copied before e is moved: the braces are evaluated left to right, so reading
// e.source in the last place would read a moved-from object.
Particle particle(LocalElement e) {
  auto source = e.source;
  return Particle{std::move(e), 1, MaxOccurs::of(1), source};
}

Particle sequence(std::vector<Particle> children) {
  ModelGroupTerm g;
  g.compositor = Compositor::Sequence;
  g.particles = std::move(children);
  return Particle{std::move(g), 1, MaxOccurs::of(1), std::nullopt};
}

// Models a type written without a derivation, as a restriction of anyType. The source ties the
// type to a document; with no source here or on the element, the expected message carries no
// position.
ComplexTypeKey type_with(SchemaBuilder& sb, std::string_view name, std::vector<Particle> particles,
                         std::optional<SourceRef> source = std::nullopt) {
  ComplexContent content;
  content.particle = sequence(std::move(particles));
  ComplexTypeDef t;
  t.content = std::move(content);
  t.base_ref = sb.xs("anyType");
  t.derivation_method = DerivationMethod::Restriction;
  t.source = source;
  return sb.complex(name, std::move(t));
}

// An empty TypeRef stands for a declaration without a type, which the build turns into anyType.
LocalElement local(SchemaBuilder& sb, std::string_view name, TypeRef type = {},
                   std::optional<SourceRef> source = std::nullopt) {
  LocalElement e;
  e.name = sb.name(name);
  e.type_ref = std::move(type);
  e.source = source;
  return e;
}

// Takes e by value and returns the changed copy, so calls nest inside particle(). Selector and
// fields stay unset, because the uniqueness test needs just the name and the source, which decides
// the document.
LocalElement with_key(SchemaBuilder& sb, LocalElement e, std::string_view key,
                      std::optional<SourceRef> source) {
  IdentityConstraintDef k;
  k.kind = IdentityConstraintKind::Key;
  k.name = sb.name(key);
  k.source = source;
  e.identity_constraints.push_back(k);
  return e;
}

// Needs a successful build and the ordinal of a real declaration. References count in the ordinals
// but leave an empty slot, whose dereference would be undefined; at() throws past the end.
const ElementDecl& registered(SchemaSet& set, ComplexTypeKey owner, std::size_t ordinal) {
  const ComplexTypeDef* t = set.complex_types.get(owner);
  return *set.elements.get(*t->local_element_keys.at(ordinal));
}

TEST(LocalElements, TypesOfLocalDeclarations) {
  SchemaBuilder sb;
  LocalElement ref;
  ref.ref = sb.q("global");
  // The target is declared after the reference to it; names are resolved by the build, so this
  // order is free.
  sb.element("global", sb.xs("string"));
  ComplexTypeKey t = type_with(
      sb, "T",
      {particle(ref), particle(local(sb, "s", sb.xs("string"))), particle(local(sb, "any"))});
  ASSERT_EQ(build_error(sb.set()), "ok");
  SchemaSet& set = sb.set();
  const ComplexTypeDef* def = set.complex_types.get(t);
  ASSERT_EQ(def->local_element_keys.size(), 3u);
  EXPECT_FALSE(def->local_element_keys[0]);  // a reference has no declaration of its own
  EXPECT_EQ(registered(set, t, 1).type, TypeKey::simple(sb.builtin("string")));
  EXPECT_EQ(registered(set, t, 2).type, TypeKey::complex(builtin_types(set).any_type));
}

TEST(LocalElements, UnknownTypeOfALocalElement) {
  SchemaBuilder sb;
  type_with(sb, "T", {particle(local(sb, "x", sb.q("Nothing")))});
  EXPECT_EQ(build_error(sb.set()),
            "Schema structural error: Type reference 'Nothing' on local element not found "
            "(constraint: src-resolve)");
}

TEST(LocalElements, NamespaceOfTheName) {
  struct Case {
    const char* name;
    bool qualified_default;
    std::optional<std::string> form;
    bool explicit_namespace;
    const char* expected;  // namespace text, "" for none
  };
  // An exact form value wins over the document default. A missing form and 'Qualified' with a
  // capital both fall back to it, which gives urn:t while the default is true.
  const Case cases[] = {
      {"form qualified", false, "qualified", false, "urn:t"},
      {"form unqualified", true, "unqualified", false, ""},
      {"document default", true, std::nullopt, false, "urn:t"},
      {"other form text follows the default", true, "Qualified", false, "urn:t"},
      {"explicit targetNamespace", false, std::nullopt, true, "urn:other"},
  };
  for (const Case& c : cases) {
    SchemaBuilder sb("urn:t");
    DocumentId d = sb.document("t.xsd", "urn:t", "<schema/>");
    // The default is set on the document record, since the text says nothing of it. The SourceRef
    // on the element and the type points to this document.
    sb.set().documents[d].element_form_qualified = c.qualified_default;
    LocalElement e = local(sb, "x", sb.xs("string"), SchemaBuilder::at(d));
    e.form = c.form;
    ComplexTypeKey t;
    if (c.explicit_namespace) {
      // Only a restriction of a named base may give a local element another namespace.
      e.target_namespace = sb.name("urn:other");
      WildcardDecl any;
      any.process_contents = ProcessContents::Lax;
      // Base takes any number of elements through a lax wildcard, so a sequence with one x from
      // urn:other restricts it validly.
      type_with(sb, "Base", {Particle{any, 0, MaxOccurs::unbounded(), std::nullopt}});
      ComplexContent content;
      content.particle = sequence({particle(e)});
      ComplexTypeDef def;
      def.content = std::move(content);
      def.base_ref = sb.q("Base");
      def.derivation_method = DerivationMethod::Restriction;
      def.source = SchemaBuilder::at(d);
      t = sb.complex("T", std::move(def));
    } else {
      t = type_with(sb, "T", {particle(e)}, SchemaBuilder::at(d));
    }
    ASSERT_EQ(build_error(sb.set()), "ok") << c.name;
    const ElementDecl& got = registered(sb.set(), t, 0);
    std::string ns =
        got.target_namespace ? schema_name_string(sb.set(), *got.target_namespace) : "";
    EXPECT_EQ(ns, c.expected) << c.name;
  }
}

TEST(LocalElements, IdentityConstraintNamesAreUniquePerDocument) {
  struct Case {
    const char* name;
    bool second_in_other_document;
    bool first_is_global;
    const char* expected;
  };
  const Case cases[] = {
      {"two local keys in one document", false, false,
       "Schema structural error at a.xsd:2:1: Duplicate identity constraint name 'k' in schema "
       "document (constraint: ic-unique)"},
      {"local key named like a global element's", false, true,
       "Schema structural error at a.xsd:2:1: Duplicate identity constraint name 'k' in schema "
       "document (constraint: ic-unique)"},
      {"in two documents", true, false, "ok"},
  };
  for (const Case& c : cases) {
    SchemaBuilder sb;
    DocumentId a = sb.document("a.xsd", std::nullopt, "<a/>\n<b/>");
    DocumentId b = sb.document("b.xsd", std::nullopt, "<c/>\n<d/>");
    SourceRef first = SchemaBuilder::at(a, 0);
    SourceRef second = SchemaBuilder::at(c.second_in_other_document ? b : a, 5);
    if (c.first_is_global) {
      IdentityConstraintDef k;
      k.name = sb.name("k");
      k.source = first;
      // Stored directly in the table, without a local element that holds it, so a local key has to
      // be checked against constraints that exist already.
      sb.set().identity_constraints.insert(k);
      type_with(sb, "T", {particle(with_key(sb, local(sb, "y"), "k", second))});
    } else {
      type_with(sb, "T",
                {particle(with_key(sb, local(sb, "x"), "k", first)),
                 particle(with_key(sb, local(sb, "y"), "k", second))});
    }
    EXPECT_EQ(build_error(sb.set()), c.expected) << c.name;
  }
}

TEST(LocalElements, NamedGroupDeclarationsAreRegisteredOnceWithTheirOwnOrdinals) {
  SchemaBuilder sb;
  ModelGroupDef g;
  g.name = sb.name("G");
  g.compositor = Compositor::Sequence;
  LocalElement ref;
  ref.ref = sb.q("global");
  // The reference takes ordinal 0 of the group, so inner sits at ordinal 1 of the group's own key
  // list, separate from T's.
  g.particles = {particle(ref), particle(local(sb, "inner", sb.xs("int")))};
  ModelGroupKey gk = sb.set().model_groups.insert(std::move(g));
  // The table holds the group; this entry under the absent namespace is what lets the reference in
  // T find it by name.
  sb.set().globals[std::nullopt].model_groups[sb.name("G")] = gk;
  sb.element("global", sb.xs("string"));
  ModelGroupTerm use;
  use.ref = sb.q("G");
  type_with(sb, "T",
            {Particle{use, 1, MaxOccurs::of(1), std::nullopt},
             particle(local(sb, "own", sb.xs("string")))});
  // Counted after global was added, so the difference shows just what the build registers.
  std::size_t before = sb.set().elements.size();
  ASSERT_EQ(build_error(sb.set()), "ok");
  SchemaSet& set = sb.set();
  EXPECT_EQ(set.elements.size(), before + 2);  // "own" and "inner", once each
  const ModelGroupDef* def = set.model_groups.get(gk);
  ASSERT_EQ(def->local_element_keys.size(), 2u);
  const ElementDecl* inner = set.elements.get(*def->local_element_keys[1]);
  EXPECT_EQ(schema_name_string(set, *inner->name), "inner");
  EXPECT_EQ(inner->type, TypeKey::simple(sb.builtin("int")));
}

}  // namespace
}  // namespace corvel
