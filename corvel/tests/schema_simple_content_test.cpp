// Restrictions of simple content: the inline type's variety, applicable facets, narrowing of
// the content's facets, and enumeration and bound values in the content's value space.

#include <gtest/gtest.h>

#include "corvel/pipeline/schema_build.hpp"
#include "loader_helpers.hpp"

namespace corvel {
namespace {

// The content types the restrictions below start from.
constexpr const char* kBases = R"(
  <xs:simpleType name='Positive'>
    <xs:restriction base='xs:decimal'><xs:minExclusive value='0'/></xs:restriction>
  </xs:simpleType>
  <xs:complexType name='Amount'><xs:simpleContent><xs:extension base='t:Positive'>
    <xs:attribute name='currency' type='xs:string'/>
  </xs:extension></xs:simpleContent></xs:complexType>
  <xs:complexType name='Text'><xs:simpleContent><xs:extension base='xs:string'/></xs:simpleContent></xs:complexType>
  <xs:complexType name='Short'><xs:simpleContent><xs:restriction base='t:Text'>
    <xs:maxLength value='5'/>
  </xs:restriction></xs:simpleContent></xs:complexType>
  <xs:complexType name='Name'><xs:simpleContent><xs:extension base='xs:QName'/></xs:simpleContent></xs:complexType>
  <xs:simpleType name='TwoDigits'>
    <xs:restriction base='xs:integer'><xs:pattern value='[0-9]{2}'/></xs:restriction>
  </xs:simpleType>
  <xs:complexType name='Number'><xs:simpleContent><xs:extension base='t:TwoDigits'/></xs:simpleContent></xs:complexType>
  <xs:complexType name='Loose'><xs:simpleContent><xs:extension base='xs:anySimpleType'/></xs:simpleContent></xs:complexType>
)";

// Builds the bases and a type R restricting `base` with `facets` inside its restriction.
std::string build_restriction(const char* base, const char* facets) {
  std::string text =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t'"
      " xmlns:t='urn:t'>" +
      std::string(kBases) +
      "<xs:complexType name='R'><xs:simpleContent><xs:restriction base='t:" + base + "'>" + facets +
      "</xs:restriction></xs:simpleContent></xs:complexType></xs:schema>";
  ResolverConfig config(std::make_unique<testing::MemoryResolver>(
      std::map<std::string, std::string>{{"t.xsd", text}}));
  auto loaded = testing::load_roots(config, {"t.xsd"});
  // The prefix keeps a document that fails to load apart from one that fails to build, so a broken
  // fixture cannot match an expected build error.
  if (auto e = loaded.first_document_error()) return "load: " + display_schema_error(*e);
  auto r = build_schema_set(*loaded.set);
  return r ? std::string("ok") : display_schema_error(r.error());
}

// Each case derives R from one of the bases and compares the whole error text, position and
// constraint name included. A change of wording in the build therefore shows up here.
TEST(SimpleContentRestriction, VarietyFacetsAndValues) {
  // Every error is located at R's start tag.
  const std::string at = "Schema structural error at t.xsd:18:1: ";
  struct Case {
    const char* name;
    const char* base;
    const char* facets;
    const char* error;  // null: the set builds
  };
  // The bound cases turn on Amount's content being greater than 0. The value 0 is outside that
  // content, yet minExclusive 0 is accepted because it repeats the base's own bound; minInclusive
  // 0 would let 0 in and is refused by the comparison of bounds. For Number the bound 5 is a valid
  // integer but fails the inherited two-digit pattern, so it is refused as a value. An inline list
  // cannot restrict Amount's atomic content, but it can restrict Loose, whose content is
  // xs:anySimpleType.
  const Case cases[] = {
      {"no facet", "Amount", "", nullptr},
      {"narrower length", "Short", "<xs:maxLength value='3'/>", nullptr},
      {"inapplicable facet", "Text", "<xs:totalDigits value='3'/>",
       "Complex type '{urn:t}R': facet(s) totalDigits are not applicable to its simple content "
       "type (constraint: cos-applicable-facets)"},
      {"wider length", "Short", "<xs:maxLength value='9'/>",
       "Complex type '{urn:t}R' has an invalid simple content restriction: derivation "
       "restriction violation: maxLength 9 is less restrictive than base maxLength 5 "
       "(constraint: cos-st-restricts)"},
      {"QName content is not narrowed", "Name", "<xs:length value='3'/>", nullptr},
      {"enumeration outside the content", "Amount", "<xs:enumeration value='-1'/>",
       "Enumeration value '-1' in type '{urn:t}R' is not in the value space of the base content "
       "type (constraint: enumeration-valid-restriction)"},
      {"the content's own exclusive bound", "Amount", "<xs:minExclusive value='0'/>", nullptr},
      {"that bound as inclusive", "Amount", "<xs:minInclusive value='0'/>",
       "Complex type '{urn:t}R' has an invalid simple content restriction: derivation "
       "restriction violation: minInclusive '0' is equal to the base's minExclusive '0' "
       "(minInclusive valid restriction) (constraint: cos-st-restricts)"},
      {"bound outside the content's pattern", "Number", "<xs:minInclusive value='5'/>",
       "minInclusive value '5' in type '{urn:t}R' is not in the value space of the base content "
       "type (constraint: minInclusive-valid-restriction)"},
      {"inline list for atomic content", "Amount",
       "<xs:simpleType><xs:list itemType='xs:decimal'/></xs:simpleType>",
       "Complex type '{urn:t}R' restricting '{urn:t}Amount': simpleContent inline type has "
       "variety List which is not a valid restriction of the base type's simple content (variety "
       "Atomic) (constraint: derivation-ok-restriction)"},
      {"inline list for any simple content", "Loose",
       "<xs:simpleType><xs:list itemType='xs:decimal'/></xs:simpleType>", nullptr},
      {"inline atomic type from the content's type", "Amount",
       "<xs:simpleType><xs:restriction base='t:Positive'><xs:maxInclusive value='9'/>"
       "</xs:restriction></xs:simpleType>",
       nullptr},
  };
  for (const Case& c : cases) {
    // A null error stands for success, so the location is put in front only when an error is
    // expected.
    EXPECT_EQ(build_restriction(c.base, c.facets), c.error ? at + c.error : "ok") << c.name;
  }
}

}  // namespace
}  // namespace corvel
