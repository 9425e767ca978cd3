// The queries a built schema set answers for the instance validator and the datatypes:
// attribute wildcards (admission, subset, effective wildcard of a type), equality of values
// in a type, and the white-space rule of a type.

#include <gtest/gtest.h>

#include "corvel/pipeline/schema_build.hpp"
#include "corvel/schema/derivation/attribute_wildcard.hpp"
#include "corvel/schema/schema_lookup.hpp"
#include "loader_helpers.hpp"
#include "schema/derivation/constraints.hpp"
#include "schema/derivation/wildcard.hpp"

namespace corvel {
namespace {

// One schema document t.xsd built into a set; the build must succeed.
std::unique_ptr<SchemaSet> built(const std::string& body, XsdVersion version = XsdVersion::V1_0) {
  // The body is wrapped in a root element that makes urn:t the target namespace and binds t to it,
  // so a test writes only its components and refers to its own ones as t:Name.
  const std::string text =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t'"
      " xmlns:t='urn:t'>\n" +
      body + "\n</xs:schema>";
  // The text is served from memory under the name t.xsd, which must match the root name passed to
  // load_roots below.
  ResolverConfig config(std::make_unique<testing::MemoryResolver>(
      std::map<std::string, std::string>{{"t.xsd", text}}));
  auto set = create_schema_set();
  // The version has to be set before the set is moved into load_roots; after that call the local
  // pointer is empty and the set lives in loaded.
  set->xsd_version = version;
  auto loaded = testing::load_roots(config, {"t.xsd"}, std::move(set));
  // ADD_FAILURE records the failure but does not stop the test, so the null return is what a
  // caller must check, with ASSERT_TRUE, before it dereferences the set.
  if (auto e = loaded.first_document_error()) {
    ADD_FAILURE() << display_schema_error(*e);
    return nullptr;
  }
  // The build works in place on the set that loaded still owns; ownership passes to the caller
  // only once the build has succeeded.
  auto r = build_schema_set(*loaded.set);
  if (!r) {
    ADD_FAILURE() << display_schema_error(r.error());
    return nullptr;
  }
  return std::move(loaded.set);
}

// A null uri becomes an empty optional, the form in which the wildcard queries take "no
// namespace". Any other uri is interned, so one that the schema never mentions, such as urn:z,
// still gets an id to ask with.
std::optional<NameId> ns_of(SchemaSet& set, const char* uri) {
  if (!uri) return std::nullopt;
  return intern(set.name_table, uri);
}

// Looks in urn:t, the namespace that built() gives its components. A missing type is recorded as a
// failure and a default key is returned, so the test runs on and reports its further cases.
TypeKey named_type(SchemaSet& set, const char* local) {
  auto t = lookup_global_type(set, intern(set.name_table, "urn:t"), intern(set.name_table, local));
  EXPECT_TRUE(t) << local;
  return t.value_or(TypeKey{});
}

// Works on a set that was created but never built, as the QName test below relies on, because the
// built-in types can be looked up right after create_schema_set().
TypeKey builtin(SchemaSet& set, const char* local) {
  auto t = lookup_builtin_type(
      set, QName{well_known(WellKnownName::XsdNamespace), intern(set.name_table, local)});
  EXPECT_TRUE(t) << local;
  return t.value_or(TypeKey{});
}

// The effective wildcard of a type: own anyAttribute intersected with those of its attribute
// groups; an extension unites it with the base's, a restriction does not inherit.
TEST(EffectiveAttributeWildcard, OwnGroupsAndExtensionBases) {
  // Outer only refers to AG, so Grouped reaches AG's wildcard through two group references. Its
  // own wildcard holds {urn:a, urn:t} and AG's holds {urn:a, urn:b, no namespace}; the
  // intersection is urn:a alone. Ext unites its own urn:d with urn:c from Base, while ExtNone adds
  // nothing and keeps urn:c.
  auto set = built(R"(
  <xs:attribute name='g' type='xs:string'/>
  <xs:attributeGroup name='AG'>
    <xs:anyAttribute namespace='urn:a urn:b ##local' processContents='lax'/>
  </xs:attributeGroup>
  <xs:attributeGroup name='Outer'><xs:attributeGroup ref='t:AG'/></xs:attributeGroup>
  <xs:complexType name='Base'><xs:anyAttribute namespace='urn:c' processContents='skip'/></xs:complexType>
  <xs:complexType name='Other'><xs:anyAttribute namespace='##other'/></xs:complexType>
  <xs:complexType name='Grouped'>
    <xs:attributeGroup ref='t:Outer'/>
    <xs:anyAttribute namespace='urn:a ##targetNamespace'/>
  </xs:complexType>
  <xs:complexType name='GroupOnly'><xs:attributeGroup ref='t:AG'/></xs:complexType>
  <xs:complexType name='Ext'><xs:complexContent><xs:extension base='t:Base'>
    <xs:anyAttribute namespace='urn:d' processContents='lax'/>
  </xs:extension></xs:complexContent></xs:complexType>
  <xs:complexType name='ExtNone'><xs:complexContent><xs:extension base='t:Base'/></xs:complexContent></xs:complexType>
  <xs:complexType name='Restr'><xs:complexContent><xs:restriction base='t:Base'/></xs:complexContent></xs:complexType>
  <xs:complexType name='Plain'/>)");
  ASSERT_TRUE(set);
  struct Case {
    const char* type;
    const char* ns;  // null: no namespace
    const char* local;
    bool admitted;
  };
  const Case cases[] = {
      {"Base", "urn:c", "x", true},
      {"Base", "urn:t", "x", false},
      {"Other", "urn:z", "x", true},
      {"Other", "urn:t", "x", false},
      {"Other", nullptr, "x", false},  // ##other excludes unqualified names
      {"Grouped", "urn:a", "x", true},
      {"Grouped", "urn:b", "x", false},  // only in the group's wildcard
      {"Grouped", "urn:t", "x", false},  // only in the own wildcard
      {"Grouped", nullptr, "x", false},
      {"GroupOnly", "urn:b", "x", true},
      {"GroupOnly", nullptr, "x", true},
      {"Ext", "urn:c", "x", true},
      {"Ext", "urn:d", "x", true},
      {"Ext", "urn:a", "x", false},
      {"ExtNone", "urn:c", "x", true},
  };
  for (const Case& c : cases) {
    // Each type in this table must have a wildcard, because *w is read right after; Restr and
    // Plain, which have none, appear only in the second table.
    auto w = effective_attribute_wildcard(*set, named_type(*set, c.type).complex_key());
    ASSERT_TRUE(w) << c.type;
    EXPECT_EQ(
        attribute_wildcard_allows(*set, *w, ns_of(*set, c.ns), intern(set->name_table, c.local)),
        c.admitted)
        << c.type << " " << (c.ns ? c.ns : "(none)") << " " << c.local;
  }
  struct Strength {
    const char* type;
    std::optional<ProcessContents> process_contents;  // none: no wildcard
  };
  // A wildcard written in the type itself sets the strength: Grouped states no processContents and
  // is strict although AG says lax, and Ext is lax although Base says skip. Without one of its
  // own, GroupOnly takes lax from AG and ExtNone takes skip from Base.
  const Strength strengths[] = {
      {"Base", ProcessContents::Skip},
      {"Grouped", ProcessContents::Strict},
      {"GroupOnly", ProcessContents::Lax},
      {"Ext", ProcessContents::Lax},
      {"ExtNone", ProcessContents::Skip},
      {"Restr", std::nullopt},
      {"Plain", std::nullopt},
  };
  for (const Strength& s : strengths) {
    auto w = effective_attribute_wildcard(*set, named_type(*set, s.type).complex_key());
    // Presence is compared first, so a wildcard that is missing or unexpected fails here; the
    // strengths are compared only when both sides have one.
    EXPECT_EQ(w.has_value(), s.process_contents.has_value()) << s.type;
    if (w && s.process_contents) {
      EXPECT_EQ(w->process_contents, *s.process_contents) << s.type;
    }
  }
  // A default key must give an empty result here, the same answer as for a type without a
  // wildcard.
  EXPECT_FALSE(effective_attribute_wildcard(*set, ComplexTypeKey{}));
}

// Wildcards written directly: namespace sets with "no namespace" as a member of its own.
class WildcardAlgebra : public ::testing::Test {
 protected:
  // The set must stay declared before the ids below: members are initialised in declaration order,
  // and a, b and x are interned in its name table. Each test gets a fixture, and so a set, of its
  // own.
  std::unique_ptr<SchemaSet> set = create_schema_set();
  NameId a = intern(set->name_table, "urn:a");
  NameId b = intern(set->name_table, "urn:b");
  NameId x = intern(set->name_table, "x");

  // A default wildcard takes every namespace, excludes no names and is strict, which is why lax
  // under any() counts as weaker in the subset cases.
  Wildcard any() { return Wildcard{}; }
  // An empty optional among the members stands for "no namespace". So only({}) holds nothing at
  // all, while only({std::nullopt}) holds one member and admits unqualified names.
  Wildcard only(std::initializer_list<std::optional<NameId>> members) {
    Wildcard w;
    w.namespace_constraint.kind = NamespaceConstraint::Kind::Enumeration;
    w.namespace_constraint.namespaces = NamespaceSet(members);
    return w;
  }
  // Keeps the list built by only() and turns its meaning round: except({a}) takes every namespace
  // but urn:a, unqualified names included, unless std::nullopt is listed too.
  Wildcard except(std::initializer_list<std::optional<NameId>> members) {
    Wildcard w = only(members);
    w.namespace_constraint.kind = NamespaceConstraint::Kind::Not;
    return w;
  }
  // The wildcard is taken by value, so the argument is left as it was and the changed copy is
  // returned. The second overload does the same for the strength.
  static Wildcard with(Wildcard w, DisallowedName n) {
    w.disallowed_names.push_back(n);
    return w;
  }
  static Wildcard with(Wildcard w, ProcessContents pc) {
    w.process_contents = pc;
    return w;
  }
  DisallowedName qualified(NameId ns, NameId local) {
    return {DisallowedName::Kind::QualifiedName, ns, local};
  }
  // The two zeros fill the fields that qualified() sets to a namespace and a local name; the
  // keyword exclusions name neither.
  static DisallowedName defined() { return {DisallowedName::Kind::Defined, 0, 0}; }
  static DisallowedName sibling() { return {DisallowedName::Kind::DefinedSibling, 0, 0}; }
};

TEST_F(WildcardAlgebra, SubsetOfTheBaseWildcard) {
  using K = WildcardSubsetOutcome::Kind;
  // These texts are matched in full against the reason of the outcome, so a change of wording in
  // the query has to be repeated here.
  const char* kNamespaces = "namespace constraint is not a subset of the base wildcard";
  const char* kNames = "notQName exclusions do not cover the base wildcard's disallowed names";
  const char* kDefined = "base wildcard excludes ##defined but derived does not";
  const char* kSibling = "base wildcard excludes ##definedSibling but derived does not";
  const char* kWeaker = "processContents is weaker than the base wildcard";
  struct Case {
    const char* name;
    std::optional<Wildcard> derived, base;
    // When false, the strengths are left out of the comparison, so skip under a strict base still
    // counts as a subset.
    bool compare_pc;
    K kind;
    const char* reason;
  };
  const std::optional<Wildcard> none;
  // A list fits a list that holds all its members, and fits a negation that names none of them. A
  // negation fits another when it excludes at least as much: except({a, b}) fits except({a}), but
  // not the reverse. It does not fit a list. A name the base excludes must also be out of reach in
  // the derived wildcard, by name or by namespace: only({b}) cannot admit x in urn:a, so it needs
  // no exclusion of its own.
  const Case cases[] = {
      {"no derived", none, any(), true, K::NoDerived, ""},
      {"no base", any(), none, true, K::NoBase, ""},
      {"any under any", any(), any(), true, K::Subset, ""},
      {"any under a list", any(), only({a}), true, K::NotSubset, kNamespaces},
      {"any under a negation", any(), except({a}), true, K::NotSubset, kNamespaces},
      {"list within a list", only({a}), only({a, b}), true, K::Subset, ""},
      {"list beyond a list", only({a, std::nullopt}), only({a}), true, K::NotSubset, kNamespaces},
      {"no namespace against a negation holding it", only({std::nullopt}),
       except({a, std::nullopt}), true, K::NotSubset, kNamespaces},
      {"list outside the negated set", only({a}), except({b}), true, K::Subset, ""},
      {"empty list under anything", only({}), only({b}), true, K::Subset, ""},
      {"negation under a list", except({a}), only({a, b}), true, K::NotSubset, kNamespaces},
      {"negation excluding less than the base", except({a}), except({a, b}), true, K::NotSubset,
       kNamespaces},
      {"negation excluding more than the base", except({a, b}), except({a}), true, K::Subset, ""},
      {"base name still admitted", any(), with(any(), qualified(a, x)), true, K::NotSubset, kNames},
      {"base name excluded by namespace", only({b}), with(any(), qualified(a, x)), true, K::Subset,
       ""},
      {"base name excluded by name", with(any(), qualified(a, x)), with(any(), qualified(a, x)),
       true, K::Subset, ""},
      {"base ##defined missing in derived", any(), with(any(), defined()), true, K::NotSubset,
       kDefined},
      {"base ##definedSibling missing in derived", any(), with(any(), sibling()), true,
       K::NotSubset, kSibling},
      {"derived ##definedSibling alone", with(any(), sibling()), any(), true, K::Subset, ""},
      {"lax under strict", with(any(), ProcessContents::Lax), any(), true, K::NotSubset, kWeaker},
      {"strict under lax", any(), with(any(), ProcessContents::Lax), true, K::Subset, ""},
      {"skip under strict, strength not compared", with(any(), ProcessContents::Skip), any(), false,
       K::Subset, ""},
  };
  for (const Case& c : cases) {
    WildcardSubsetOutcome out = wildcard_subset_error(*set, c.derived, c.base, c.compare_pc);
    EXPECT_EQ(out.kind, c.kind) << c.name;
    // The characters are compared, not the pointers, and a null pointer would not match an empty
    // string; outcomes other than NotSubset must therefore carry an empty reason, not a null one.
    EXPECT_STREQ(out.reason, c.reason) << c.name;
  }
}

TEST_F(WildcardAlgebra, AdmissionAndNegatedNamespace) {
  NameId g = intern(set->name_table, "g");
  AttributeDecl decl;
  decl.name = g;
  decl.target_namespace = a;
  // The declaration is stored in the set and then listed among the globals of urn:a. The ##defined
  // cases depend on this entry: g is declared in urn:a, so it is excluded there, but not in urn:b,
  // so it is admitted.
  set->globals[a].attributes[g] = set->attributes.insert(std::move(decl));
  struct Case {
    const char* name;
    Wildcard wildcard;
    std::optional<NameId> ns;
    NameId local;
    bool admitted;
  };
  const Case cases[] = {
      {"negation admits unqualified names", except({a}), std::nullopt, x, true},
      {"negation excludes its namespace", except({a}), a, x, false},
      {"list holding no namespace", only({std::nullopt}), std::nullopt, x, true},
      {"empty list admits nothing", only({}), std::nullopt, x, false},
      {"excluded qualified name", with(any(), qualified(a, x)), a, x, false},
      {"same local name elsewhere", with(any(), qualified(a, x)), b, x, true},
      {"##defined excludes a declared attribute", with(any(), defined()), a, g, false},
      {"##defined keeps an undeclared one", with(any(), defined()), b, g, true},
      {"##definedSibling plays no part", with(any(), sibling()), a, g, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attribute_wildcard_allows(*set, c.wildcard, c.ns, c.local), c.admitted) << c.name;
  }
  using Negated = std::optional<std::optional<NameId>>;
  // The outer optional tells whether a namespace is negated, the inner one which: empty inside
  // filled means that "no namespace" is the negated one. With both urn:a and "no namespace"
  // excluded, the answer is urn:a.
  EXPECT_EQ(negated_namespace(any()), Negated());
  EXPECT_EQ(negated_namespace(except({std::nullopt})), Negated(std::optional<NameId>()));
  EXPECT_EQ(negated_namespace(except({a, std::nullopt})), Negated(a));
}

TEST(ValuesEqualInType, ValueSpaceNotText) {
  // Collapsed differs from xs:string only in its white-space facet, so the pair " a " and "a" is
  // equal in the one and unequal in the other.
  auto set = built(R"(
  <xs:simpleType name='Collapsed'>
    <xs:restriction base='xs:string'><xs:whiteSpace value='collapse'/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name='Numbers'><xs:list itemType='xs:integer'/></xs:simpleType>
  <xs:simpleType name='NumberOrWord'><xs:union memberTypes='xs:integer xs:NCName'/></xs:simpleType>)");
  ASSERT_TRUE(set);
  struct Case {
    const char* a;
    const char* b;
    const char* builtin;  // null with `named` null: no type
    const char* named;
    bool equal;
  };
  // In Numbers, " 1  02 " splits into the items 1 and 02, which equal 1 and 2 as integers; the
  // order counts, so "1 2" and "2 1" differ. In NumberOrWord both "01" and "1" are integers and
  // equal, while "a1" is only an NCName and so differs from the number 1.
  const Case cases[] = {
      {"1", "01", "integer", nullptr, true},
      {"1", "1.0", "decimal", nullptr, true},
      {" a ", "a", "token", nullptr, true},
      {" a ", "a", "string", nullptr, false},
      {" a ", "a", nullptr, "Collapsed", true},
      {" 1  02 ", "1 2", nullptr, "Numbers", true},
      {"1 2", "2 1", nullptr, "Numbers", false},
      {"01", "1", nullptr, "NumberOrWord", true},
      {"a1", "1", nullptr, "NumberOrWord", false},
      {"true", "1", "boolean", nullptr, true},
      {"1", "2", "integer", nullptr, false},
      {"abc", "abc", "integer", nullptr, true},  // identical texts need no validation
      {"1", "x1", "integer", nullptr, false},    // one text invalid for the type
      {"a", "a", nullptr, nullptr, true},
      {"a", " a", nullptr, nullptr, false},  // no type: only identical texts
  };
  for (const Case& c : cases) {
    // Stays empty when a case names neither kind of type, which is how the query is asked to
    // compare without a type.
    std::optional<TypeKey> type;
    if (c.builtin) type = builtin(*set, c.builtin);
    if (c.named) type = named_type(*set, c.named);
    EXPECT_EQ(values_equal_in_type(c.a, c.b, type, *set), c.equal)
        << "'" << c.a << "' '" << c.b << "' "
        << (c.builtin ? c.builtin
            : c.named ? c.named
                      : "-");
  }
}

// QName constraints are resolved with the bindings of their own declarations.
TEST(ValuesEqualInType, QNameConstraintsWithTheirOwnBindings) {
  auto set = create_schema_set();
  NameTable& names = set->name_table;
  NameId n = intern(names, "urn:n"), m = intern(names, "urn:m");
  NameId p = intern(names, "p"), q = intern(names, "q");
  // p_to_n and q_to_n bind different prefixes to urn:n, and p_to_m binds p to urn:m. The case
  // table keeps pointers to these objects, so they have to live as long as it does.
  NamespaceBindings p_to_n{std::nullopt, {{p, n}}}, q_to_n{std::nullopt, {{q, n}}},
      p_to_m{std::nullopt, {{p, m}}};
  TypeKey qname = builtin(*set, "QName");
  struct Case {
    const char* name;
    const char* a;
    const NamespaceBindings* bindings_a;
    const char* b;
    const NamespaceBindings* bindings_b;
    bool equal;
  };
  // p:x under p_to_n and q:x under q_to_n both mean x in urn:n and are equal; the same text p:x
  // under p_to_m means x in urn:m and is not. Without bindings a prefix cannot be resolved, and
  // only identical texts are equal.
  const Case cases[] = {
      {"prefixes bound to one namespace", "p:x", &p_to_n, "q:x", &q_to_n, true},
      {"one prefix bound apart", "p:x", &p_to_n, "p:x", &p_to_m, false},
      {"other local names", "p:x", &p_to_n, "q:y", &q_to_n, false},
      {"identical texts without bindings", "p:x", nullptr, "p:x", nullptr, true},
      {"different prefixes without bindings", "p:x", nullptr, "q:x", nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_constraints_equal(c.a, c.bindings_a, c.b, c.bindings_b, qname, *set), c.equal)
        << c.name;
  }
  // Both calls must give a null pointer, the form in which value_constraints_equal above takes a
  // value without bindings.
  EXPECT_EQ(value_constraint_namespaces(*set, std::nullopt), nullptr);
  EXPECT_EQ(value_constraint_namespaces(*set, SourceRef{0, 5, 0}), nullptr);
}

TEST(WhitespaceNormalizeForType, RuleOfTheTypeOrItsNearestBuiltIn) {
  // Code has no white-space facet and takes the rule of xs:token. Amount is a complex type and
  // gets the same rule through its simple content, and Narrow states collapse in its own
  // restriction of Amount.
  auto set = built(R"(
  <xs:simpleType name='Collapsed'>
    <xs:restriction base='xs:string'><xs:whiteSpace value='collapse'/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name='Code'><xs:restriction base='xs:token'><xs:maxLength value='9'/></xs:restriction></xs:simpleType>
  <xs:simpleType name='Codes'><xs:list itemType='xs:string'/></xs:simpleType>
  <xs:simpleType name='IntOrText'><xs:union memberTypes='xs:int xs:string'/></xs:simpleType>
  <xs:complexType name='Amount'><xs:simpleContent><xs:extension base='t:Code'>
    <xs:attribute name='c' type='xs:string'/>
  </xs:extension></xs:simpleContent></xs:complexType>
  <xs:complexType name='Narrow'><xs:simpleContent><xs:restriction base='t:Amount'>
    <xs:whiteSpace value='collapse'/>
  </xs:restriction></xs:simpleContent></xs:complexType>)");
  ASSERT_TRUE(set);
  using K = WhitespaceNormalization::Kind;
  struct Case {
    const char* type;  // "xs:..." for a built-in
    const char* text;
    K kind;
    const char* result;  // for Changed
  };
  // The rule of xs:normalizedString turns the tab and the newline into one space each and trims
  // nothing, so "a\tb\n" becomes "a b " with its last space kept. Collapse also joins runs and
  // trims the ends: " a  b " becomes "a b", and "a b" stays Unchanged.
  const Case cases[] = {
      {"xs:string", " a  b ", K::Unchanged, ""},
      {"xs:normalizedString", "a\tb\n", K::Changed, "a b "},
      {"xs:token", " a  b ", K::Changed, "a b"},
      {"xs:token", "a b", K::Unchanged, ""},
      {"Collapsed", " a  b ", K::Changed, "a b"},
      {"Code", " a  b ", K::Changed, "a b"},
      {"Codes", " a  b ", K::Changed, "a b"},  // lists collapse whatever their items
      {"IntOrText", " 5 ", K::Changed, "5"},   // the first member that accepts decides
      {"Amount", " a  b ", K::Changed, "a b"},
      {"Narrow", " a  b ", K::Changed, "a b"},
  };
  for (const Case& c : cases) {
    std::string_view name = c.type;
    // The three characters of the prefix are cut off before the lookup, so "xs:token" asks for the
    // built-in token; other names are looked up in urn:t.
    TypeKey type =
        name.substr(0, 3) == "xs:" ? builtin(*set, c.type + 3) : named_type(*set, c.type);
    WhitespaceNormalization out = whitespace_normalize_for_type(c.text, type, *set);
    EXPECT_EQ(out.kind, c.kind) << c.type << " '" << c.text << "'";
    // The result column is blank for the Unchanged rows, so the text is compared only where a new
    // one is expected.
    if (c.kind == K::Changed) {
      EXPECT_EQ(out.text, c.result) << c.type;
    }
  }
  // A default key leaves no rule to apply. Undetermined keeps this apart from Unchanged, which
  // says that the rule is known and the text already follows it.
  EXPECT_EQ(whitespace_normalize_for_type("a", TypeKey::simple(SimpleTypeKey{}), *set).kind,
            K::Undetermined);
}

}  // namespace
}  // namespace corvel
