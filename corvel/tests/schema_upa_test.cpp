// Unique Particle Attribution on small schema documents.

#include <gtest/gtest.h>

#include <cstring>

#include "corvel/pipeline/schema_build.hpp"
#include "loader_helpers.hpp"

namespace corvel {
namespace {

// Builds one schema document; "ok" or the error's display text.
// The document o.xsd declares the element {urn:o}x for the imports of t.xsd.
std::string build_text(const std::string& text, XsdVersion version = XsdVersion::V1_0) {
  const std::string uri = "t.xsd";
  const std::string other =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:o'>"
      "<xs:element name='x'/></xs:schema>";
  // The map's keys are the URIs that loading asks for. The key "o.xsd" has to equal the
  // schemaLocation written in content(), and "t.xsd" is the name that the expected messages show.
  ResolverConfig config(std::make_unique<testing::MemoryResolver>(
      std::map<std::string, std::string>{{uri, text}, {"o.xsd", other}}));
  config.parser_config.collect_errors = true;
  auto set = create_schema_set();
  // The version has to be written before the set is moved into load_roots, since `set` is not
  // usable afterwards.
  set->xsd_version = version;
  auto loaded = testing::load_roots(config, {uri}, std::move(set));
  // A load failure gets its own prefix, which matches neither "ok" nor the "Schema structural
  // error" texts of the cases. A broken fixture therefore fails the test instead of passing for a
  // build result.
  if (auto e = loaded.first_document_error()) return "load: " + display_schema_error(*e);
  auto r = build_schema_set(*loaded.set);
  return r ? std::string("ok") : display_schema_error(r.error());
}

std::string schema(const std::string& body, const std::string& extra = "") {
  // With elementFormDefault='qualified' the local elements of the cases belong to urn:t; a case
  // that needs an element without a namespace says form='unqualified' itself.
  return "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t'\n"
         "  xmlns:t='urn:t' xmlns:o='urn:o' elementFormDefault='qualified'" +
         extra + ">\n" + body + "\n</xs:schema>";
}

std::string content(const std::string& particle) {
  return "<xs:import namespace='urn:o' schemaLocation='o.xsd'/>\n"
         "<xs:element name='e' type='xs:string'/>\n"
         "<xs:element name='m' type='xs:string' substitutionGroup='t:e'/>\n"
         "<xs:complexType name='T'>\n" +
         particle + "\n</xs:complexType>";
}

TEST(UniqueParticleAttribution, Conflicts) {
  struct Case {
    const char* name;
    const char* particle;
    XsdVersion version;
    const char* expected_prefix;  // "ok" for a content model without conflict
    // An empty suffix matches any text, so a case whose prefix already holds the full message, or
    // "ok", leaves it out.
    const char* expected_suffix = "";
  };
  // Two particles conflict when one element could match either. A reference to t:e also accepts
  // its member t:m, so the choice of both is ambiguous. In 1.0, ##other takes neither the target
  // namespace nor unqualified names, hence no clash with ##local or an unqualified x. In 1.1 an
  // element wins over a wildcard, so the same o:x model turns from an error to "ok", while two
  // overlapping wildcards still conflict. Copies of one particle, as with maxOccurs='5', do not
  // compete with each other.
  const Case cases[] = {
      {"optional a then a",
       "<xs:sequence><xs:element name='a' minOccurs='0'/><xs:element name='a'/></xs:sequence>",
       XsdVersion::V1_0,
       "Schema structural error at t.xsd:7:14: UPA violation: elements 'a' and 'a' conflict at "
       "state ",
       " (see also t.xsd:7:50) (constraint: cos-nonambig)"},
      {"repeated copies of one particle",
       "<xs:sequence><xs:element name='a' maxOccurs='5'/></xs:sequence>", XsdVersion::V1_0, "ok"},
      {"unbounded a then b",
       "<xs:sequence><xs:element name='a' maxOccurs='unbounded'/><xs:element "
       "name='b'/></xs:sequence>",
       XsdVersion::V1_0, "ok"},
      {"head and member", "<xs:choice><xs:element ref='t:e'/><xs:element ref='t:m'/></xs:choice>",
       XsdVersion::V1_0,
       "Schema structural error at t.xsd:7:12: UPA violation: elements 'e' and 'm' conflict at "
       "state ",
       " (see also t.xsd:7:35) (constraint: cos-nonambig)"},
      {"other wildcard then foreign element",
       "<xs:sequence><xs:any namespace='##other' minOccurs='0'/><xs:element "
       "ref='o:x'/></xs:sequence>",
       XsdVersion::V1_0,
       "Schema structural error at t.xsd:7:57: UPA violation: element 'x' conflicts with wildcard "
       "at state ",
       " (see also t.xsd:7:14) (constraint: cos-nonambig)"},
      {"other wildcard then foreign element, 1.1",
       "<xs:sequence><xs:any namespace='##other' minOccurs='0'/><xs:element "
       "ref='o:x'/></xs:sequence>",
       XsdVersion::V1_1, "ok"},
      {"other wildcard then unqualified element",
       "<xs:sequence><xs:any namespace='##other' minOccurs='0'/><xs:element name='x' "
       "form='unqualified'/></xs:sequence>",
       XsdVersion::V1_0, "ok"},
      {"any then other",
       "<xs:sequence><xs:any minOccurs='0'/><xs:any namespace='##other'/></xs:sequence>",
       XsdVersion::V1_0,
       "Schema structural error at t.xsd:7:14: UPA violation: wildcards conflict at state ",
       " (see also t.xsd:7:37) (constraint: cos-nonambig)"},
      {"local then other",
       "<xs:sequence><xs:any namespace='##local' minOccurs='0'/><xs:any "
       "namespace='##other'/></xs:sequence>",
       XsdVersion::V1_0, "ok"},
      {"two wildcards in an xs:all, 1.1",
       "<xs:all><xs:any namespace='urn:o'/><xs:any namespace='##other'/></xs:all>",
       XsdVersion::V1_1,
       "Schema structural error at t.xsd:7:9: UPA violation: wildcards conflict at state 0 "
       "(see also t.xsd:7:36) (constraint: cos-nonambig)"},
      {"undeclared group", "<xs:group ref='t:nothing'/>", XsdVersion::V1_0,
       "Schema structural error at t.xsd:7:1: Failed to compile content model for UPA checking: "
       "unresolved group reference: {urn:t}nothing (constraint: cos-nonambig)"},
  };
  for (const Case& c : cases) {
    std::string got = build_text(schema(content(c.particle)), c.version);
    // The state number is the compiler's; the rest of the message is fixed.
    std::string_view prefix = c.expected_prefix, suffix = c.expected_suffix;
    // substr stops at the end of a short string, so a message shorter than the prefix simply
    // compares unequal.
    EXPECT_EQ(got.substr(0, prefix.size()), prefix) << c.name << ": " << got;
    // The size test comes first because the subtraction is unsigned and would wrap around for a
    // message shorter than the suffix.
    EXPECT_TRUE(got.size() >= suffix.size() && got.substr(got.size() - suffix.size()) == suffix)
        << c.name << ": " << got;
  }
}

}  // namespace
}  // namespace corvel
