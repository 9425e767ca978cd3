// Particle restriction on single terms, written as schema documents: element against element
// (names, substitution groups, nillable, fixed values, block), element against wildcard,
// wildcard against wildcard, and a group against a wildcard.

#include <gtest/gtest.h>

#include "corvel/pipeline/schema_build.hpp"
#include "loader_helpers.hpp"

namespace corvel {
namespace {

// These declarations go into every schema that restrict() assembles, so the case tables can refer
// to them by name. They form two substitution chains: deep names member, which names head, while
// closedMember names closed, whose block='substitution' forbids the replacement. All are
// xs:string, so a case built on them turns on substitution and not on a type difference. The t:
// prefix resolves only because the enclosing schema element binds it to urn:t.
constexpr const char* kGlobals = R"(
  <xs:element name='head' type='xs:string'/>
  <xs:element name='member' type='xs:string' substitutionGroup='t:head'/>
  <xs:element name='deep' type='xs:string' substitutionGroup='t:member'/>
  <xs:element name='closed' type='xs:string' block='substitution'/>
  <xs:element name='closedMember' type='xs:string' substitutionGroup='t:closed'/>
)";

// Builds a type B with content `base` and a type D restricting it with content `derived`;
// "ok", "not a restriction" for the particle rule's error, or any other error's text.
std::string restrict(const char* base, const char* derived, XsdVersion version) {
  // Each fragment is wrapped in a sequence that occurs once, so both content models share the same
  // outer shape and the terms inside decide the result. With elementFormDefault='qualified', local
  // elements belong to urn:t unless they say form='unqualified'; the wildcard cases depend on
  // that.
  const std::string text =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t'"
      " xmlns:t='urn:t' elementFormDefault='qualified'>" +
      std::string(kGlobals) + "<xs:complexType name='B'><xs:sequence>" + base +
      "</xs:sequence></xs:complexType><xs:complexType name='D'><xs:complexContent>"
      "<xs:restriction base='t:B'><xs:sequence>" +
      derived + "</xs:sequence></xs:restriction></xs:complexContent></xs:complexType></xs:schema>";
  // The key of the in-memory document must match the root name given to load_roots below, or the
  // schema would not be found.
  ResolverConfig config(std::make_unique<testing::MemoryResolver>(
      std::map<std::string, std::string>{{"t.xsd", text}}));
  auto set = create_schema_set();
  // The version has to be set before the set is moved into load_roots; from then on the schema is
  // reached through loaded.set.
  set->xsd_version = version;
  auto loaded = testing::load_roots(config, {"t.xsd"}, std::move(set));
  // A load error keeps its own prefix, so a malformed fragment cannot pass for the refusal that a
  // negative case expects.
  if (auto e = loaded.first_document_error()) return "load: " + display_schema_error(*e);
  auto r = build_schema_set(*loaded.set);
  if (r) return "ok";
  std::string shown = display_schema_error(r.error());
  const std::string expected =
      "Content model of '{urn:t}D' is not a valid restriction of base type '{urn:t}B' "
      "(constraint: derivation-ok-restriction)";
  // Only the end of the message is compared, because other text comes before it. The size test
  // comes first so that the subtraction in the offset cannot wrap around.
  if (shown.size() > expected.size() &&
      shown.compare(shown.size() - expected.size(), expected.size(), expected) == 0) {
    return "not a restriction";
  }
  // Any other build error comes back whole, so it matches neither expected word and its text
  // appears in the test failure.
  return shown;
}

struct Case {
  const char* name;
  const char* base;
  const char* derived;
  bool restricts;
};

// The array decays to a pointer, so its length is passed separately. EXPECT_EQ lets the loop go on
// after a mismatch, and the case name identifies the failing row.
void run(const Case* cases, std::size_t n, XsdVersion version) {
  for (std::size_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(restrict(c.base, c.derived, version), c.restricts ? "ok" : "not a restriction")
        << c.name;
  }
}

TEST(ParticleTerms, ElementAgainstElement) {
  // Several rows come in pairs that show a rule works in one direction: a derived element may drop
  // nillable but not add it, and may add a fixed value but not lose the base's. Fixed values are
  // compared in the value space, so '1' and '01' agree as xs:integer although their text differs.
  // A derived block must include what the base blocks: '#all' covers 'substitution', an absent
  // block does not.
  const Case cases[] = {
      {"substitution-group member", "<xs:element ref='t:head'/>", "<xs:element ref='t:member'/>",
       true},
      {"member through a chain of heads", "<xs:element ref='t:head'/>",
       "<xs:element ref='t:deep'/>", true},
      {"head blocking substitution", "<xs:element ref='t:closed'/>",
       "<xs:element ref='t:closedMember'/>", false},
      {"local declarations of other names", "<xs:element name='a' type='xs:string'/>",
       "<xs:element name='b' type='xs:string'/>", false},
      {"derived nillable", "<xs:element name='a' type='xs:string'/>",
       "<xs:element name='a' type='xs:string' nillable='true'/>", false},
      {"base nillable", "<xs:element name='a' type='xs:string' nillable='true'/>",
       "<xs:element name='a' type='xs:string'/>", true},
      {"fixed values equal as integers", "<xs:element name='a' type='xs:integer' fixed='1'/>",
       "<xs:element name='a' type='xs:integer' fixed='01'/>", true},
      {"fixed values that differ", "<xs:element name='a' type='xs:integer' fixed='1'/>",
       "<xs:element name='a' type='xs:integer' fixed='2'/>", false},
      {"base fixed value dropped", "<xs:element name='a' type='xs:integer' fixed='1'/>",
       "<xs:element name='a' type='xs:integer'/>", false},
      {"fixed value of the derived alone", "<xs:element name='a' type='xs:integer'/>",
       "<xs:element name='a' type='xs:integer' fixed='1'/>", true},
      {"base block not kept", "<xs:element name='a' type='xs:string' block='substitution'/>",
       "<xs:element name='a' type='xs:string'/>", false},
      {"derived block wider", "<xs:element name='a' type='xs:string' block='substitution'/>",
       "<xs:element name='a' type='xs:string' block='#all'/>", true},
      {"derived type restricting the base type", "<xs:element name='a' type='xs:decimal'/>",
       "<xs:element name='a' type='xs:integer'/>", true},
      {"derived type outside the base type", "<xs:element name='a' type='xs:integer'/>",
       "<xs:element name='a' type='xs:decimal'/>", false},
  };
  run(cases, std::size(cases), XsdVersion::V1_0);
}

TEST(ParticleTerms, Wildcards) {
  // A bare xs:any means any namespace, strict processing and exactly one occurrence. Under 1.0,
  // ##other excludes both urn:t and names without a namespace, so the qualified and the
  // unqualified element are both refused. For a group, the total range counts: two elements
  // repeated up to 2 times give at most 4, which fits 0..4, while 3 repetitions give 6 and do not.
  // In the last row the range fits, so the namespace alone causes the refusal.
  const Case cases[] = {
      {"element in the target namespace under ##other", "<xs:any namespace='##other'/>",
       "<xs:element name='a' type='xs:string'/>", false},
      {"unqualified element under ##other", "<xs:any namespace='##other'/>",
       "<xs:element name='a' type='xs:string' form='unqualified'/>", false},
      {"unqualified element under ##local", "<xs:any namespace='urn:u ##local'/>",
       "<xs:element name='a' type='xs:string' form='unqualified'/>", true},
      {"element beyond the wildcard's range", "<xs:any/>",
       "<xs:element name='a' type='xs:string' maxOccurs='2'/>", false},
      {"##targetNamespace within a list", "<xs:any namespace='urn:t urn:u'/>",
       "<xs:any namespace='##targetNamespace'/>", true},
      {"##other within ##any", "<xs:any/>", "<xs:any namespace='##other'/>", true},
      {"##any within ##other", "<xs:any namespace='##other'/>", "<xs:any/>", false},
      {"lax within strict", "<xs:any/>", "<xs:any processContents='lax'/>", false},
      {"strict within lax", "<xs:any processContents='lax'/>", "<xs:any/>", true},
      {"group whose total range is covered", "<xs:any minOccurs='0' maxOccurs='4'/>",
       "<xs:sequence maxOccurs='2'><xs:element name='a' type='xs:string'/>"
       "<xs:element name='b' type='xs:string'/></xs:sequence>",
       true},
      {"group whose total range is not", "<xs:any minOccurs='0' maxOccurs='4'/>",
       "<xs:sequence maxOccurs='3'><xs:element name='a' type='xs:string'/>"
       "<xs:element name='b' type='xs:string'/></xs:sequence>",
       false},
      {"group with a member the wildcard refuses",
       "<xs:any namespace='##other' minOccurs='0' maxOccurs='4'/>",
       "<xs:sequence><xs:element name='a' type='xs:string'/></xs:sequence>", false},
  };
  run(cases, std::size(cases), XsdVersion::V1_0);
}

}  // namespace
}  // namespace corvel
