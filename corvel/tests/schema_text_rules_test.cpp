// Build rules checked on small schema documents: the XSD 1.0 union of an extension's
// attribute wildcard with its base's, the source attributes of annotations, facet values
// that need their namespace bindings or a value comparison, value constraints of attribute
// uses and local elements, explicit namespaces of local declarations (XSD 1.1), Element
// Declarations Consistent
// through substitution groups and named groups, and the counters of a build.

#include <gtest/gtest.h>

#include "corvel/pipeline/schema_build.hpp"
#include "loader_helpers.hpp"

namespace corvel {
namespace {

// Builds one document t.xsd (target namespace urn:t) with `body`; "ok" or the error's text.
std::string build_body(const std::string& body, XsdVersion version) {
  // The document is a single line, and the schema tag takes 95 characters, so the body starts at
  // column 96. The expected columns below count from there: an element right after a leading
  // <xs:annotation> (15 characters) is at 111. Changing this tag shifts all of them.
  const std::string text =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t'"
      " xmlns:t='urn:t'>" +
      body + "</xs:schema>";
  ResolverConfig config(std::make_unique<testing::MemoryResolver>(
      std::map<std::string, std::string>{{"t.xsd", text}}));
  auto set = create_schema_set();
  // The version is set before the set is handed to load_roots, so that loading and building work
  // under the same version.
  set->xsd_version = version;
  auto loaded = testing::load_roots(config, {"t.xsd"}, std::move(set));
  if (auto e = loaded.first_document_error()) return "load: " + display_schema_error(*e);
  // The set was moved into the load, so from here on it is reached through loaded.set.
  auto r = build_schema_set(*loaded.set);
  return r ? std::string("ok") : display_schema_error(r.error());
}

// One document body with the complete result expected from build_body, which is "ok" or the full
// error text with its position.
struct Case {
  const char* name;
  std::string body;
  XsdVersion version;
  const char* expected;
};

// B carries the base's wildcard and D extends it with its own, so D's effective wildcard has to be
// the union of the two.
std::string extension_with(const char* base_namespaces, const char* own_namespaces) {
  return std::string("<xs:complexType name='B'><xs:anyAttribute namespace='") + base_namespaces +
         "'/></xs:complexType><xs:complexType name='D'><xs:complexContent>"
         "<xs:extension base='t:B'><xs:anyAttribute namespace='" +
         own_namespaces + "'/></xs:extension></xs:complexContent></xs:complexType>";
}

TEST(AttributeWildcardUnion, ExpressibleInXsd10Only) {
  // The position is D's start tag: B takes 80 characters after column 96. Both failing cases share
  // it because ##other and ##local are equally long.
  const char* kNotExpressible =
      "Schema structural error at t.xsd:1:176: Complex type '{urn:t}D': the union of the "
      "extension's attribute wildcard with the base's is not expressible in XSD 1.0 (§3.10.6 "
      "attribute wildcard union) (constraint: cos-aw-union)";
  // In XSD 1.0 ##other leaves out both the target namespace and the absent one. Adding only
  // ##local would leave a set that lacks just urn:t, which 1.0 has no form for, whichever side
  // contributes which part. Adding both left-out namespaces gives any namespace, and urn:a is
  // already within ##other, so these unions can be written. XSD 1.1 can exclude a set of
  // namespaces and so accepts the first pair.
  const Case cases[] = {
      {"##local over ##other", extension_with("##other", "##local"), XsdVersion::V1_0,
       kNotExpressible},
      {"##other over ##local", extension_with("##local", "##other"), XsdVersion::V1_0,
       kNotExpressible},
      {"the excluded namespace listed too", extension_with("##other", "##local ##targetNamespace"),
       XsdVersion::V1_0, "ok"},
      {"a list without the absent namespace", extension_with("##other", "urn:a"), XsdVersion::V1_0,
       "ok"},
      {"##any on one side", extension_with("##any", "##local"), XsdVersion::V1_0, "ok"},
      {"XSD 1.1 unites any two", extension_with("##other", "##local"), XsdVersion::V1_1, "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_body(c.body, c.version), c.expected) << c.name;
}

TEST(AnnotationSources, MustBeUrisUnderXsd10) {
  // A scheme has to start with a letter, so 1a:b fails on its digit and :b on its empty scheme. A
  // value without a colon is a relative reference and passes, even with a space in it, and so does
  // empty text. The error is placed at the documentation or appinfo element, not at the component
  // that holds the annotation: 96 + 25 + 15 = 136 in the first case.
  const Case cases[] = {
      {"documentation of a complex type",
       "<xs:complexType name='T'><xs:annotation><xs:documentation source='1a:b'/>"
       "</xs:annotation></xs:complexType>",
       XsdVersion::V1_0,
       "Schema structural error at t.xsd:1:136: <xs:documentation source=\"1a:b\"> is not a "
       "valid xs:anyURI (XSD 1.0 strict scheme syntax) (constraint: cvc-datatype-valid)"},
      {"appinfo at the top of the document",
       "<xs:annotation><xs:appinfo source=':b'/></xs:annotation>", XsdVersion::V1_0,
       "Schema structural error at t.xsd:1:111: <xs:appinfo source=\":b\"> is not a valid "
       "xs:anyURI (XSD 1.0 strict scheme syntax) (constraint: cvc-datatype-valid)"},
      {"relative reference and empty text",
       "<xs:element name='e'><xs:annotation><xs:documentation source='a b/c#d'/>"
       "<xs:appinfo source=''/></xs:annotation></xs:element>",
       XsdVersion::V1_0, "ok"},
      {"not checked under XSD 1.1",
       "<xs:complexType name='T'><xs:annotation><xs:documentation source='1a:b'/>"
       "</xs:annotation></xs:complexType>",
       XsdVersion::V1_1, "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_body(c.body, c.version), c.expected) << c.name;
}

// A restriction's QName enumeration values are resolved with the bindings where each was
// written, and must be among the base's values.
TEST(FacetValues, QNameEnumerationsByExpandedName) {
  // The binding of prefix a sits on this restriction and ends with it, so R below has to bring its
  // own bindings.
  const std::string base =
      "<xs:simpleType name='Codes'><xs:restriction base='xs:QName' xmlns:a='urn:a'>"
      "<xs:enumeration value='a:x'/><xs:enumeration value='a:y'/></xs:restriction>"
      "</xs:simpleType>";
  auto restriction = [&](const char* bindings, const char* value) {
    return base + "<xs:simpleType name='R'><xs:restriction base='t:Codes' " + bindings +
           "><xs:enumeration value='" + value + "'/></xs:restriction></xs:simpleType>";
  };
  // Values are compared as namespace and local name. With b bound to urn:a, b:x equals the base's
  // a:x, and so does an unprefixed name under a matching default namespace, shown with y. The text
  // a:x itself is refused once a is bound to urn:z. Both errors point at R's start tag, not at the
  // enumeration.
  const Case cases[] = {
      {"another prefix for the same namespace", restriction("xmlns:b='urn:a'", "b:x"),
       XsdVersion::V1_0, "ok"},
      {"default namespace", restriction("xmlns='urn:a'", "y"), XsdVersion::V1_0, "ok"},
      {"the same prefix bound elsewhere", restriction("xmlns:a='urn:z'", "a:x"), XsdVersion::V1_0,
       "Schema structural error at t.xsd:1:263: Enumeration value 'a:x' in type '{urn:t}R' is "
       "not in the base type's enumeration (constraint: enumeration-valid-restriction)"},
      {"a local name the base lacks", restriction("xmlns:a='urn:a'", "a:z"), XsdVersion::V1_0,
       "Schema structural error at t.xsd:1:263: Enumeration value 'a:z' in type '{urn:t}R' is "
       "not in the base type's enumeration (constraint: enumeration-valid-restriction)"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_body(c.body, c.version), c.expected) << c.name;
}

// Bounds are ordered by value, a type's own bounds across year zero too.
TEST(FacetValues, BoundsComparedInTheValueSpace) {
  // Puts one set of facets on B and another on R, which restricts B. With empty base facets, the
  // only bounds in play are R's own.
  auto restriction = [](const char* base_type, const char* base_facets, const char* facets) {
    return std::string("<xs:simpleType name='B'><xs:restriction base='xs:") + base_type + "'>" +
           base_facets +
           "</xs:restriction></xs:simpleType><xs:simpleType name='R'>"
           "<xs:restriction base='t:B'>" +
           facets + "</xs:restriction></xs:simpleType>";
  };
  // 1E1 and 10 are the same float, and 1.0 and 1 the same decimal, so comparing the text would
  // wrongly report a difference. A minInclusive of 1999 would admit dates that the base's 2000
  // excludes, so it is refused. In the last case year 1 lies after year -5, which makes R's
  // minimum greater than its maximum; this is found without any bound in the base.
  const Case cases[] = {
      {"float bounds equal by value",
       restriction("float", "<xs:maxInclusive value='1E1'/>", "<xs:maxInclusive value='10'/>"),
       XsdVersion::V1_0, "ok"},
      {"decimal bounds equal by value",
       restriction("decimal", "<xs:maxInclusive value='1.0'/>", "<xs:maxInclusive value='1'/>"),
       XsdVersion::V1_0, "ok"},
      {"narrower dateTime bound",
       restriction("dateTime", "<xs:minInclusive value='2000-01-01T00:00:00'/>",
                   "<xs:minInclusive value='1999-01-01T00:00:00'/>"),
       XsdVersion::V1_0,
       "Schema structural error at t.xsd:1:234: Simple type '{urn:t}R' has invalid restriction: "
       "derivation restriction violation: minInclusive '1999-01-01T00:00:00' is less than the "
       "base's minInclusive '2000-01-01T00:00:00' (minInclusive valid restriction) (constraint: "
       "cos-st-restricts)"},
      {"own bounds across year zero",
       restriction("dateTime", "",
                   "<xs:minInclusive value='0001-01-01T00:00:00'/>"
                   "<xs:maxInclusive value='-0005-01-01T00:00:00'/>"),
       XsdVersion::V1_0,
       "Schema structural error at t.xsd:1:188: minInclusive value '0001-01-01T00:00:00' is not "
       "below maxInclusive value '-0005-01-01T00:00:00' in type '{urn:t}R' (constraint: "
       "cos-st-restricts)"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_body(c.body, c.version), c.expected) << c.name;
}

// Every reference resolved by name is counted once, by its kind.
TEST(BuildStats, CountsResolvedReferencesByKind) {
  // The trailing notes name the counter each reference adds to. Element w has an anonymous complex
  // type whose element v has an anonymous simple type, so lifting has to go two levels deep.
  const std::string text =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t'"
      " xmlns:t='urn:t'>"
      "<xs:notation name='n' public='p'/>"
      "<xs:element name='e' type='t:T'/>"                                          // type
      "<xs:element name='f' substitutionGroup='t:e'/>"                             // element (head)
      "<xs:attribute name='a' type='xs:string'/>"                                  // type
      "<xs:simpleType name='S'><xs:restriction base='xs:token'/></xs:simpleType>"  // type
      "<xs:simpleType name='L'><xs:list itemType='t:S'/></xs:simpleType>"          // type
      "<xs:simpleType name='U'><xs:union memberTypes='t:S xs:int'/></xs:simpleType>"  // 2 types
      "<xs:attributeGroup name='AG'><xs:attribute ref='t:a'/></xs:attributeGroup>"    // attribute
      "<xs:attributeGroup name='AG2'><xs:attributeGroup ref='t:AG'/></xs:attributeGroup>"
      "<xs:group name='G'><xs:sequence><xs:element ref='t:e'/></xs:sequence></xs:group>"
      "<xs:group name='H'><xs:sequence><xs:group ref='t:G'/></xs:sequence></xs:group>"
      "<xs:complexType name='T'><xs:sequence><xs:group ref='t:G'/></xs:sequence>"
      "<xs:attributeGroup ref='t:AG2'/><xs:attribute name='b' type='xs:int'/></xs:complexType>"
      "<xs:complexType name='X'><xs:complexContent><xs:extension base='t:T'/>"
      "</xs:complexContent></xs:complexType>"
      "<xs:element name='w'><xs:complexType><xs:sequence><xs:element name='v'>"
      "<xs:simpleType><xs:restriction base='xs:string'/></xs:simpleType>"
      "</xs:element></xs:sequence></xs:complexType></xs:element>"
      "</xs:schema>";
  ResolverConfig config(std::make_unique<testing::MemoryResolver>(
      std::map<std::string, std::string>{{"t.xsd", text}}));
  auto loaded = testing::load_roots(config, {"t.xsd"});
  // A document that failed to load would make the counters below meaningless, so the test stops
  // here.
  ASSERT_FALSE(loaded.first_document_error());
  auto stats = build_schema_set(*loaded.set);
  // The counters can be read only from a successful result; the error text is produced only when
  // the assertion fails.
  ASSERT_TRUE(stats) << display_schema_error(stats.error());
  // Types: e, a, S, L, U (two members), b, X's base, and the lifted simple type's base.
  EXPECT_EQ(stats->type_refs_resolved, 9u);
  EXPECT_EQ(stats->element_refs_resolved, 2u);  // f's head, G's particle
  EXPECT_EQ(stats->attribute_refs_resolved, 1u);
  // T refers to G as well, but the expected count covers only the reference inside the named group
  // H.
  EXPECT_EQ(stats->group_refs_resolved, 1u);            // H's particle
  EXPECT_EQ(stats->attribute_group_refs_resolved, 2u);  // AG2's and T's
  EXPECT_EQ(stats->notations_counted, 1u);
  EXPECT_EQ(stats->reference_errors, 0u);
  EXPECT_EQ(stats->element_types_lifted, 1u);       // w's complex type
  EXPECT_EQ(stats->complex_type_parts_lifted, 1u);  // v's simple type, in the second round
  // The total of the two lifting counters above. The simple type of v can be lifted only after w's
  // complex type, which contains it, has been.
  EXPECT_EQ(stats->anonymous_types_lifted, 2u);
}

// One type per element name in a content model, substitution-group members counted.
TEST(ElementConsistency, SubstitutionGroupsAndNamedGroups) {
  // The members' types, xs:token and xs:normalizedString, derive from the head's xs:string, so the
  // substitution group itself is valid and only the content models below can cause an error.
  const std::string globals =
      "<xs:element name='head' type='xs:string'/>"
      "<xs:element name='member' type='xs:token' substitutionGroup='t:head'/>"
      "<xs:element name='hidden' type='xs:normalizedString' substitutionGroup='t:head' "
      "abstract='true'/>"
      "<xs:group name='G'><xs:sequence><xs:element name='a' type='xs:string'/></xs:sequence>"
      "</xs:group>";
  auto content = [&](const char* particles) {
    return globals + "<xs:complexType name='T'><xs:sequence>" + particles +
           "</xs:sequence></xs:complexType>";
  };
  auto message = [](const char* name) {
    return std::string("Element declarations for '") + name +
           "' in the same content model (counting substitution-group expansion) have different "
           "{type definition}s (§3.8.6.3 / cos-element-consistent) (constraint: "
           "cos-element-consistent)";
  };
  // Compares only the end of the result, so the rows need not state a position. The size check
  // comes first because the subtraction would wrap around for a result shorter than the tail;
  // being strict, it also requires some text before the message.
  auto failed = [](const std::string& result, const std::string& tail) {
    return result.size() > tail.size() &&
           result.compare(result.size() - tail.size(), tail.size(), tail) == 0;
  };
  struct Row {
    const char* name;
    std::string body;
    XsdVersion version;
    const char* inconsistent;  // the name reported, or null when the set builds
  };
  // A reference to head brings in its substitutable members, so a local element called member
  // meets the global one. form='qualified' is needed for that: it puts the local name in urn:t,
  // whereas without it the two names would differ. The elements named a are unqualified, so that
  // conflict is reported as plain a. Referencing G twice repeats one declaration with one type and
  // is consistent. In the last row D replaces B's content, so the two types of a never stand in
  // the same model.
  const Row rows[] = {
      {"member's name used locally with another type",
       content("<xs:element ref='t:head'/><xs:element name='member' type='xs:string' "
               "form='qualified'/>"),
       XsdVersion::V1_0, "{urn:t}member"},
      {"member's name used locally with its type",
       content("<xs:element ref='t:head'/><xs:element name='member' type='xs:token' "
               "form='qualified'/>"),
       XsdVersion::V1_0, nullptr},
      {"abstract member not counted in XSD 1.0",
       content("<xs:element ref='t:head'/><xs:element name='hidden' type='xs:string' "
               "form='qualified'/>"),
       XsdVersion::V1_0, nullptr},
      {"abstract member counted in XSD 1.1",
       content("<xs:element ref='t:head'/><xs:element name='hidden' type='xs:string' "
               "form='qualified'/>"),
       XsdVersion::V1_1, "{urn:t}hidden"},
      {"named group referenced twice", content("<xs:group ref='t:G'/><xs:group ref='t:G'/>"),
       XsdVersion::V1_0, nullptr},
      {"named group against a local declaration",
       content("<xs:group ref='t:G'/><xs:element name='a' type='xs:int'/>"), XsdVersion::V1_0, "a"},
      {"restriction does not count its base",
       globals +
           "<xs:complexType name='B'><xs:sequence><xs:element name='a' type='xs:anySimpleType'/>"
           "</xs:sequence></xs:complexType><xs:complexType name='D'><xs:complexContent>"
           "<xs:restriction base='t:B'><xs:sequence><xs:element name='a' type='xs:string'/>"
           "</xs:sequence></xs:restriction></xs:complexContent></xs:complexType>",
       XsdVersion::V1_0, nullptr},
  };
  for (const Row& r : rows) {
    // Both outcomes come back as text, so a row that should fail but builds shows "ok" in the
    // failure message.
    std::string got = build_body(r.body, r.version);
    if (r.inconsistent) {
      EXPECT_TRUE(failed(got, message(r.inconsistent))) << r.name << ": " << got;
    } else {
      EXPECT_EQ(got, "ok") << r.name;
    }
  }
}

TEST(ValueConstraints, QNameFixedValuesAndLocalElements) {
  // The prefix is bound on the declaration itself and is out of scope at the use, which therefore
  // declares its own.
  const std::string declaration =
      "<xs:attribute name='q' type='xs:QName' fixed='a:x' xmlns:a='urn:a'/>";
  auto use = [&](const char* bindings, const char* fixed) {
    return declaration + "<xs:complexType name='T'><xs:attribute ref='t:q' fixed='" + fixed + "' " +
           bindings + "/></xs:complexType>";
  };
  // A use may repeat the declaration's fixed value but not change it, and QNames are compared by
  // namespace: b:x with b bound to urn:a matches a:x. In the second case both texts read a:x, and
  // the message shows them alike, but they name different namespaces. The last case shows that the
  // default of a local element is checked against its type, as x is no xs:int.
  const Case cases[] = {
      {"use with another prefix for the namespace", use("xmlns:b='urn:a'", "b:x"), XsdVersion::V1_0,
       "ok"},
      {"use with the prefix bound elsewhere", use("xmlns:a='urn:z'", "a:x"), XsdVersion::V1_0,
       "Schema structural error at t.xsd:1:189: Attribute use 'fixed' value 'a:x' on 'q' does not "
       "match the referenced attribute declaration's 'fixed' value 'a:x' (constraint: "
       "au-props-correct)"},
      {"local element with an invalid default",
       "<xs:complexType name='T'><xs:sequence><xs:element name='n' type='xs:int' default='x'/>"
       "</xs:sequence></xs:complexType>",
       XsdVersion::V1_0,
       "Schema structural error at t.xsd:1:134: Element 'n' default value 'x' is not valid for its "
       "declared type (constraint: e-props-correct.2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_body(c.body, c.version), c.expected) << c.name;
}

// XSD 1.1: a local declaration may name another namespace only inside a restriction of a
// base other than xs:anyType.
TEST(LocalDeclarations, ExplicitNamespacesOnlyInRestrictions) {
  // B accepts an optional element and attributes from any namespace, so a restriction may name
  // urn:m without breaking B's own content rules. The cases then differ only in the kind of
  // derivation.
  const std::string base =
      "<xs:complexType name='B'><xs:sequence><xs:any namespace='##any' minOccurs='0'/>"
      "</xs:sequence><xs:anyAttribute namespace='##any'/></xs:complexType>";
  // The base name is passed with its prefix, so that one helper serves both t:B and xs:anyType.
  auto derived = [&](const char* method, const char* base_name, const char* content) {
    return base + "<xs:complexType name='D'><xs:complexContent><xs:" + method + " base='" +
           base_name + "'>" + content + "</xs:" + method + "></xs:complexContent></xs:complexType>";
  };
  const char* element =
      "<xs:sequence><xs:element name='a' targetNamespace='urn:m' minOccurs='0'/></xs:sequence>";
  const char* attribute = "<xs:attribute name='b' targetNamespace='urn:m'/>";
  // The same element is accepted in a restriction of B and refused in an extension of it or in a
  // restriction of xs:anyType; the attribute is refused in an extension likewise. Errors point at
  // the local declaration. The columns 324 and 333 differ by nine because the restriction tag
  // naming xs:anyType is nine characters longer than the extension tag naming t:B, and the
  // attribute's 311 is 13 less than 324 because it has no <xs:sequence> before it.
  const Case cases[] = {
      {"element in a restriction of a named type", derived("restriction", "t:B", element),
       XsdVersion::V1_1, "ok"},
      {"element in an extension", derived("extension", "t:B", element), XsdVersion::V1_1,
       "Schema structural error at t.xsd:1:324: Local element 'a' has an explicit "
       "targetNamespace differing from the schema's, but is not inside a <restriction> of a "
       "non-anyType base (src-element §3.3.3 clause 4.3) (constraint: src-element)"},
      {"element in a restriction of xs:anyType", derived("restriction", "xs:anyType", element),
       XsdVersion::V1_1,
       "Schema structural error at t.xsd:1:333: Local element 'a' has an explicit "
       "targetNamespace differing from the schema's, but is not inside a <restriction> of a "
       "non-anyType base (src-element §3.3.3 clause 4.3) (constraint: src-element)"},
      {"attribute in an extension", derived("extension", "t:B", attribute), XsdVersion::V1_1,
       "Schema structural error at t.xsd:1:311: Local attribute 'b' has an explicit "
       "targetNamespace differing from the schema's, but is not inside a <restriction> of a "
       "non-anyType base (src-attribute §3.2.3 clause 6.3) (constraint: src-attribute)"},
  };
  for (const Case& c : cases) EXPECT_EQ(build_body(c.body, c.version), c.expected) << c.name;
}

}  // namespace
}  // namespace corvel
