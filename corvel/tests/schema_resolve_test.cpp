// Reference resolution and the normalisations that close it.

#include <gtest/gtest.h>

#include "corvel/pipeline/schema_build.hpp"
#include "schema_helpers.hpp"

namespace corvel {
namespace {

using testing::SchemaBuilder;

// The set is built in place, so after "ok" the tests read the resolved fields from the same set,
// and some do so after an error too.
std::string build_error(SchemaSet& set) {
  auto r = build_schema_set(set);
  return r ? std::string("ok") : display_schema_error(r.error());
}

Particle element_particle(LocalElement e, std::uint32_t min = 1, MaxOccurs max = MaxOccurs::of(1)) {
  return Particle{std::move(e), min, max, std::nullopt};
}

// The occurrence bounds are held both by the group term and by the particle around it; they are
// set from the same arguments so that the two cannot disagree.
Particle group(Compositor c, std::vector<Particle> children, std::uint32_t min = 1,
               MaxOccurs max = MaxOccurs::of(1)) {
  ModelGroupTerm g;
  g.compositor = c;
  g.particles = std::move(children);
  g.min_occurs = min;
  g.max_occurs = max;
  return Particle{std::move(g), min, max, std::nullopt};
}

// With the default type argument the element has no type reference at all, which is different from
// one that names an unknown type.
LocalElement local(SchemaBuilder& sb, std::string_view name, TypeRef type = {}) {
  LocalElement e;
  e.name = sb.name(name);
  e.type_ref = std::move(type);
  return e;
}

TEST(ResolveWalkOrder, ElementsAreResolvedBeforeAttributes) {
  SchemaBuilder sb;
  // Both the element and the attribute hold a broken reference, but the build reports one error,
  // so the message shows which was resolved first. Neither has a source, hence no position in the
  // text.
  ElementDecl e;
  e.name = sb.name("e");
  e.ref = sb.q("nothing");
  sb.set().elements.insert(std::move(e));
  sb.attribute("a", sb.q("NoSuchType"));
  EXPECT_EQ(build_error(sb.set()),
            "Schema structural error: Element 'nothing' not found (constraint: src-resolve)");
}

TEST(ResolveTypes, BuiltInsNeedNoImportUnknownSchemaNamesFail) {
  struct Case {
    const char* name;
    const char* type;
    const char* expected;
  };
  // a.xsd has no xs:import for the schema namespace in either case. The second must therefore fail
  // because the name is unknown, not because an import is missing.
  const Case cases[] = {
      {"built-in", "string", "ok"},
      {"unknown name in the schema namespace", "nosuch",
       "Schema structural error at a.xsd:1:1: Type '{http://www.w3.org/2001/XMLSchema}nosuch' "
       "not found (constraint: src-resolve)"},
  };
  for (const Case& c : cases) {
    SchemaBuilder sb("urn:a");
    DocumentId d = sb.document("a.xsd", "urn:a", "<schema/>");
    // The source ties the reference to a.xsd, which is where the position in the expected message
    // comes from.
    sb.attribute("a", sb.xs(c.type), SchemaBuilder::at(d));
    EXPECT_EQ(build_error(sb.set()), c.expected) << c.name;
  }
}

TEST(ResolveImports, ReferencesIntoNamespacesTheDocumentDoesNotImport) {
  struct Case {
    const char* name;
    std::optional<std::string_view> ref_namespace;
    // Two kinds of absence are kept apart: an empty optional means no xs:import at all, an empty
    // string an xs:import without a namespace, which is what makes the absent namespace available.
    std::optional<std::string> imported;  // namespace of an xs:import, "" for one without
    const char* expected;
  };
  const Case cases[] = {
      {"other namespace", "urn:b", std::nullopt,
       "Schema structural error at a.xsd:1:1: Type reference '{urn:b}T' to namespace 'urn:b' is "
       "not <xs:import>-ed by schema document 'a.xsd' (constraint: src-resolve)"},
      {"other namespace imported", "urn:b", std::string("urn:b"), "ok"},
      {"absent namespace", std::nullopt, std::nullopt,
       "Schema structural error at a.xsd:1:1: Type reference 'T' to namespace the absent "
       "namespace is not <xs:import>-ed by schema document 'a.xsd' (constraint: src-resolve)"},
      {"absent namespace imported", std::nullopt, std::string(""), "ok"},
  };
  for (const Case& c : cases) {
    SchemaBuilder sb;
    std::optional<NameId> ns =
        c.ref_namespace ? std::optional(sb.name(*c.ref_namespace)) : std::nullopt;
    // T is registered in the referenced namespace in every case, so a lookup by name would succeed
    // and the outcome depends on the import alone.
    SimpleTypeDef t;
    t.name = sb.name("T");
    t.target_namespace = ns;
    t.base_ref = sb.xs("string");
    SimpleTypeKey tk = sb.set().simple_types.insert(std::move(t));
    sb.set().globals[ns].types[sb.name("T")] = TypeKey::simple(tk);
    // The document belongs to urn:a, so both urn:b and the absent namespace are foreign to it and
    // have to be imported.
    DocumentId d = sb.document("a.xsd", "urn:a", "<schema/>");
    if (c.imported) {
      ImportDirective i;
      if (!c.imported->empty()) i.namespace_text = *c.imported;
      sb.set().documents[d].imports.push_back(i);
    }
    AttributeDecl a;
    a.name = sb.name("a");
    a.type_ref = QName{ns, sb.name("T")};
    // Imports are those of the document that holds the reference; the source is what leads from
    // the attribute to them.
    a.source = SchemaBuilder::at(d);
    sb.set().attributes.insert(std::move(a));
    EXPECT_EQ(build_error(sb.set()), c.expected) << c.name;
  }
}

TEST(ResolveElements, UnknownTypesAndHeadsByVersion) {
  struct Case {
    const char* name;
    XsdVersion version;
    bool unknown_head;
    const char* expected;
  };
  // The two faults, an unknown type and an unknown substitution head, are each tried under both
  // versions: 1.0 lets the build succeed, 1.1 stops with src-resolve.
  const Case cases[] = {
      {"1.0 type deferred", XsdVersion::V1_0, false, "ok"},
      {"1.1 type", XsdVersion::V1_1, false,
       "Schema structural error: Type 'Missing' not found (constraint: src-resolve)"},
      {"1.0 head dropped", XsdVersion::V1_0, true, "ok"},
      {"1.1 head", XsdVersion::V1_1, true,
       "Schema structural error: Element 'head' not found (constraint: src-resolve)"},
  };
  for (const Case& c : cases) {
    SchemaBuilder sb;
    sb.set().xsd_version = c.version;
    // The head case leaves the element without a type reference, so the type it ends up with shows
    // what becomes of it once the head is gone.
    ElementKey e = c.unknown_head ? sb.element("e", {}) : sb.element("e", sb.q("Missing"));
    if (c.unknown_head) sb.set().elements.get(e)->substitution_group_refs.push_back(sb.q("head"));
    EXPECT_EQ(build_error(sb.set()), c.expected) << c.name;
    // A failed build leaves nothing more to check, so only the 1.0 cases go on to look at the
    // element.
    if (std::string(c.expected) != "ok") continue;
    const ElementDecl* d = sb.set().elements.get(e);
    if (c.unknown_head) {
      // With the unknown head dropped the element is an ordinary untyped one and gets xs:anyType.
      EXPECT_TRUE(d->substitution_groups.empty()) << c.name;
      EXPECT_EQ(d->type, TypeKey::complex(builtin_types(sb.set()).any_type)) << c.name;
    } else {
      // The type stays empty and the error is kept on the element instead. Its message is the bare
      // text, without the prefix and the constraint name that display_schema_error adds.
      EXPECT_FALSE(d->type) << c.name;
      ASSERT_TRUE(d->deferred_type_error) << c.name;
      EXPECT_EQ(d->deferred_type_error->message, "Type 'Missing' not found") << c.name;
    }
  }
}

TEST(ResolveElements, UntypedMembersTakeTheirHeadsTypes) {
  SchemaBuilder sb;
  // c's head is b, b's head is a; only a has a type; b comes after c in slot order.
  ElementKey c = sb.element("c", {});
  ElementKey b = sb.element("b", {});
  ElementKey a = sb.element("a", sb.xs("int"));
  ElementKey plain = sb.element("plain", {});
  // This element only refers to a. It must keep an empty type and lead to the declaration through
  // resolved_ref, where plain, with neither type nor head, gets xs:anyType.
  ElementDecl r;
  r.name = sb.name("r");
  r.ref = sb.q("a");
  ElementKey reference = sb.set().elements.insert(std::move(r));
  sb.set().elements.get(c)->substitution_group_refs.push_back(sb.q("b"));
  sb.set().elements.get(b)->substitution_group_refs.push_back(sb.q("a"));
  ASSERT_EQ(build_error(sb.set()), "ok");
  SchemaSet& set = sb.set();
  auto int_type = TypeKey::simple(sb.builtin("int"));
  EXPECT_EQ(set.elements.get(c)->type, int_type);
  EXPECT_EQ(set.elements.get(b)->type, int_type);
  EXPECT_EQ(set.elements.get(a)->type, int_type);
  EXPECT_EQ(set.elements.get(plain)->type, TypeKey::complex(builtin_types(set).any_type));
  EXPECT_FALSE(set.elements.get(reference)->type);
  EXPECT_EQ(set.elements.get(reference)->resolved_ref, a);
}

TEST(ResolveSimpleTypes, UnionMembersListsAndRedefinedBases) {
  SchemaBuilder sb;
  // A union of a, b and one inline member; a and b are registered after the union.
  SimpleTypeDef inline_member;
  inline_member.base_ref = sb.xs("date");
  SimpleTypeDef u;
  u.variety = Variety::Union;
  // The inline member is written between the two named ones, so the order of the resolved members
  // can show how the two kinds are placed.
  u.member_refs = {sb.q("a"), Box<SimpleTypeDef>(inline_member), sb.q("b")};
  SimpleTypeKey uk = sb.simple("U", std::move(u));
  SimpleTypeDef list_restriction;
  // R restricts L before L is registered, so its variety and item type can be filled in only after
  // L has been resolved.
  list_restriction.base_ref = sb.q("L");
  SimpleTypeKey rk = sb.simple("R", std::move(list_restriction));
  SimpleTypeDef list;
  list.variety = Variety::List;
  list.item_ref = sb.xs("int");
  SimpleTypeKey lk = sb.simple("L", std::move(list));
  SimpleTypeKey ak = sb.restriction("a", sb.builtin("int"));
  SimpleTypeKey bk = sb.restriction("b", sb.builtin("int"));
  // A redefinition whose base names the type itself means the original.
  SimpleTypeKey original = sb.set().simple_types.insert(SimpleTypeDef{});
  SimpleTypeDef redefined;
  redefined.base_ref = sb.q("T");
  redefined.redefined_original = original;
  SimpleTypeKey tk = sb.simple("T", std::move(redefined));
  ASSERT_EQ(build_error(sb.set()), "ok");

  SchemaSet& set = sb.set();
  const SimpleTypeDef* ud = set.simple_types.get(uk);
  // The named members come first, in the order written, and the inline one moves from second place
  // to third; it is recognised below by having no name.
  ASSERT_EQ(ud->member_types.size(), 3u);
  EXPECT_EQ(ud->member_types[0], TypeKey::simple(ak));
  EXPECT_EQ(ud->member_types[1], TypeKey::simple(bk));
  EXPECT_FALSE(set.simple_types.get(ud->member_types[2]->simple_key())->name);
  EXPECT_EQ(ud->base_type, TypeKey::simple(builtin_types(set).any_simple_type));

  const SimpleTypeDef* rd = set.simple_types.get(rk);
  // R states neither a variety nor an item type; both must come from its base L.
  EXPECT_EQ(rd->variety, Variety::List);
  EXPECT_EQ(rd->item_type, set.simple_types.get(lk)->item_type);
  EXPECT_EQ(rd->item_type, TypeKey::simple(sb.builtin("int")));
  EXPECT_EQ(set.simple_types.get(tk)->base_type, TypeKey::simple(original));
}

TEST(ResolveSuffixes, OriginsAndUnreadableDocumentsExplainMissingNames) {
  SchemaBuilder sb;
  DocumentId root = sb.document("root.xsd", std::nullopt, "<schema/>");
  DocumentId part = sb.document("part.xsd", std::nullopt, "<schema/>");
  SchemaSet& set = sb.set();
  // part.xsd, included by root.xsd, lists a T that no global table holds.
  set.documents[part]
      .component_table[ComponentName{ComponentKind::ComplexType, std::nullopt, sb.name("T")}] =
      ComponentKey{};
  // Records that root.xsd brought in part.xsd, from which the message takes "included by
  // root.xsd".
  DirectiveResolution include;
  include.target = part;
  include.source = root;
  set.directive_resolutions.push_back(include);
  // The unreadable document may have held the name, so its location is added to the message after
  // the origin.
  UnreadableDirective u;
  u.schema_location = "lost.xsd";
  set.unreadable_directives.push_back(u);
  sb.attribute("a", sb.q("T"), SchemaBuilder::at(root));
  EXPECT_EQ(build_error(set),
            "Schema structural error at root.xsd:1:1: Type 'T' not found (included by root.xsd); "
            "schema documents that could not be read: 'lost.xsd' (constraint: src-resolve)");
}

TEST(ResolveNotations, EnumerationValuesNameDeclaredNotations) {
  struct Case {
    const char* name;
    const char* value;
    const char* expected;
  };
  // The prefix p is bound to urn:n, so p:gif means gif in urn:n, which is declared. The prefix q
  // has no binding, and png has no declaration. The spaces around p:png are gone in the message,
  // so the value is normalised before it is reported.
  const Case cases[] = {
      {"declared", "p:gif", "ok"},
      {"unbound prefix", "q:gif",
       "Schema structural error: Enumeration value 'q:gif' in NOTATION type 'Pictures' uses an "
       "unbound namespace prefix (constraint: enumeration-valid-restriction)"},
      {"no such notation", " p:png ",
       "Schema structural error: Enumeration value 'p:png' in NOTATION type 'Pictures' does not "
       "match any declared notation (constraint: enumeration-valid-restriction)"},
  };
  for (const Case& c : cases) {
    SchemaBuilder sb("urn:n");
    NotationDecl n;
    n.name = sb.name("gif");
    n.target_namespace = sb.ns();
    sb.set().globals[sb.ns()].notations[sb.name("gif")] = sb.set().notations.insert(n);
    // Both names get ids but no binding and no declaration, so the two failing cases cannot fail
    // merely because a name is missing from the table.
    sb.name("q");
    sb.name("png");
    SimpleTypeDef t;
    t.base_ref = sb.xs("NOTATION");
    EnumerationFacet e;
    EnumerationValue v;
    v.text = c.value;
    v.namespace_bindings.pairs = {{sb.name("p"), *sb.ns()}};
    // The facet holds each value twice, as an entry with its bindings and as a plain text; the two
    // have to be filled alike.
    e.values.push_back(v);
    e.texts.insert(c.value);
    t.facets.enumeration = e;
    sb.simple("Pictures", std::move(t));
    EXPECT_EQ(build_error(sb.set()), c.expected) << c.name;
  }
}

TEST(ResolveIdentityConstraints, KeyrefRefNamingAKeyStaysPendingInThisPhase) {
  SchemaBuilder sb;
  IdentityConstraintDef key;
  key.kind = IdentityConstraintKind::Key;
  key.name = sb.name("k");
  IdentityConstraintKey kk = sb.set().identity_constraints.insert(key);
  sb.set().globals[std::nullopt].identity_constraints[sb.name("k")] = kk;
  ElementKey e = sb.element("e", sb.xs("string"));
  // Both refs name the constraint k, which is a Key. The first expects a Keyref and does not
  // match; the second expects a Key and does.
  IdentityConstraintRef ref{IdentityConstraintKind::Keyref, sb.q("k"), std::nullopt};
  IdentityConstraintRef good{IdentityConstraintKind::Key, sb.q("k"), std::nullopt};
  sb.set().elements.get(e)->pending_identity_constraint_refs = {ref, good};
  // Resolution keeps the mismatching ref pending; the last phase reports it.
  EXPECT_EQ(build_error(sb.set()),
            "Schema structural error: Identity constraint ref 'k': referenced constraint is Key "
            "but expected Keyref (constraint: src-identity-constraint.5)");
  // The element can still be read although the build failed. Only the matching ref has been
  // resolved, so k is listed once; a second entry would mean that the mismatching ref had been let
  // through.
  const ElementDecl* d = sb.set().elements.get(e);
  EXPECT_EQ(d->identity_constraints, std::vector<IdentityConstraintKey>{kk});
}

TEST(ResolveElementRefs, ContentModelReferencesMustNameGlobalElements) {
  SchemaBuilder sb;
  LocalElement ref;
  ref.ref = sb.q("missing");
  ComplexContent content;
  // The reference stands inside a sequence, so it is found only if the check goes down into the
  // group's particles.
  content.particle = group(Compositor::Sequence, {element_particle(ref)});
  ComplexTypeDef t;
  t.content = std::move(content);
  sb.complex("T", std::move(t));
  EXPECT_EQ(build_error(sb.set()),
            "Schema structural error: Element reference 'missing' does not resolve to a global "
            "element declaration (constraint: src-resolve)");
}

TEST(EmptyContent, ExtensionsLoseEmptyExplicitParticles) {
  struct Case {
    const char* name;
    DerivationMethod method;
    Particle particle;
    bool dropped;
  };
  // Particles hold name ids, not texts, and the ids belong to the table that made them; this
  // builder exists to provide them.
  SchemaBuilder names;  // interns the names the particles use
  std::vector<Case> cases;
  // A sequence without children matches only empty content, so an extension gains nothing from it
  // and loses the particle; the next case shows that a restriction keeps it.
  cases.push_back(
      {"empty sequence", DerivationMethod::Extension, group(Compositor::Sequence, {}), true});
  cases.push_back({"restriction keeps it", DerivationMethod::Restriction,
                   group(Compositor::Sequence, {}), false});
  // The sequence is not the only empty form: an element with a maximum of 0 can never appear, so
  // it counts as empty as well.
  cases.push_back({"element that cannot occur", DerivationMethod::Extension,
                   element_particle(local(names, "x", names.xs("string")), 0, MaxOccurs::of(0)),
                   true});
  // There are no children here either, but 2 above 1 is an invalid range, and the particle has to
  // stay for that to be noticed.
  cases.push_back({"minOccurs above maxOccurs", DerivationMethod::Extension,
                   group(Compositor::Sequence, {}, 2, MaxOccurs::of(1)), false});
  // A choice without alternatives that must occur matches nothing, not even empty content, so
  // dropping it would change what the type accepts.
  cases.push_back({"empty choice that must occur", DerivationMethod::Extension,
                   group(Compositor::Choice, {}), false});
  // The bounds are those of the element x above, but the type is unknown; dropping the particle
  // would hide that error.
  cases.push_back({"element naming no type", DerivationMethod::Extension,
                   element_particle(local(names, "x", names.q("NoSuchType")), 0, MaxOccurs::of(0)),
                   false});
  cases.push_back({"xs:all rejected in 1.0", DerivationMethod::Extension,
                   group(Compositor::All, {}, 1, MaxOccurs::of(2)), false});
  for (const Case& c : cases) {
    // The same names have the same ids in every fresh set.
    SchemaBuilder sb;
    // x must come before NoSuchType, the order in which the particles above interned them. The
    // other way round the ids would be exchanged and the particles would carry the wrong names.
    sb.name("x");
    sb.name("NoSuchType");
    ComplexContent content;
    // The derivation method is held by the content and by the type; both are set alike so that
    // neither contradicts the case.
    content.derivation_method = c.method;
    content.particle = c.particle;
    ComplexTypeDef t;
    t.content = std::move(content);
    t.base_ref = sb.xs("anyType");
    t.derivation_method = c.method;
    ComplexTypeKey k = sb.complex("T", std::move(t));
    (void)build_schema_set(sb.set());  // later phases may reject what stays
    // A null content particle means that it was dropped. The key stays usable after a failed
    // build, so the cases that a later phase rejects can be checked too.
    EXPECT_EQ(content_particle(*sb.set().complex_types.get(k)) == nullptr, c.dropped) << c.name;
  }
}

TEST(EnumerationWhiteSpace, ValuesTakeTheRuleOfTheirBase) {
  struct Case {
    const char* name;
    const char* base;
    Variety variety;
    const char* expected;
  };
  // The raw value is " a  b " in each case. A base that collapses turns it into "a b"; xs:string
  // keeps all its spaces. NMTOKENS is a list type and collapses as lists do.
  const Case cases[] = {
      {"token collapses", "token", Variety::Atomic, "a b"},
      {"string keeps", "string", Variety::Atomic, " a  b "},
      {"list collapses", "NMTOKENS", Variety::Atomic, "a b"},
  };
  for (const Case& c : cases) {
    SchemaBuilder sb;
    SimpleTypeDef t;
    t.base_ref = sb.xs(c.base);
    EnumerationFacet e;
    EnumerationValue v;
    v.text = " a  b ";
    // The raw text goes into both parts of the facet, since the build is expected to rewrite both.
    e.values.push_back(v);
    e.texts.insert(" a  b ");
    t.facets.enumeration = e;
    SimpleTypeKey k = sb.simple("E", std::move(t));
    ASSERT_EQ(build_error(sb.set()), "ok") << c.name;
    const EnumerationFacet& got = *sb.set().simple_types.get(k)->facets.enumeration;
    EXPECT_EQ(got.values.at(0).text, c.expected) << c.name;
    // The text set must hold the normalised form as well; if only the values were rewritten, a
    // lookup of "a b" would miss.
    EXPECT_EQ(got.texts.count(c.expected), 1u) << c.name;
  }
}

}  // namespace
}  // namespace corvel

namespace corvel {
namespace {

TEST(EnumerationWhiteSpace, UnionValuesTakeTheFirstAcceptingMember) {
  SchemaBuilder sb;
  SimpleTypeDef u;
  u.variety = Variety::Union;
  // The order of the members decides: with xs:string first, " 7 " would be accepted there and keep
  // its spaces.
  u.member_refs = {sb.xs("int"), sb.xs("string")};
  sb.simple("U", std::move(u));
  SimpleTypeDef t;
  t.base_ref = sb.q("U");
  EnumerationFacet e;
  // Both values stand in one facet, so the rule must be chosen for each value and not once for the
  // type: " 7 " is an int, while " x " is not and falls to xs:string.
  for (const char* v : {" 7 ", " x "}) {
    EnumerationValue ev;
    ev.text = v;
    e.values.push_back(ev);
    e.texts.insert(v);
  }
  t.facets.enumeration = e;
  SimpleTypeKey k = sb.simple("E", std::move(t));
  ASSERT_EQ(build_error(sb.set()), "ok");
  const EnumerationFacet& got = *sb.set().simple_types.get(k)->facets.enumeration;
  EXPECT_EQ(got.values.at(0).text, "7");    // xs:int collapses
  EXPECT_EQ(got.values.at(1).text, " x ");  // xs:string keeps
}

}  // namespace
}  // namespace corvel
