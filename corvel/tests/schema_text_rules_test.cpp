// Build rules checked on small schema documents: the XSD 1.0 union of an extension's
// attribute wildcard with its base's, and the source attributes of annotations.

#include <gtest/gtest.h>

#include "corvel/schema_build.hpp"
#include "loader_helpers.hpp"

namespace corvel {
namespace {

// Builds one document t.xsd (target namespace urn:t) with `body`; "ok" or the error's text.
std::string build_body(const std::string& body, XsdVersion version) {
  const std::string text =
      "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:t'"
      " xmlns:t='urn:t'>" +
      body + "</xs:schema>";
  ResolverConfig config(std::make_unique<testing::MemoryResolver>(
      std::map<std::string, std::string>{{"t.xsd", text}}));
  auto set = create_schema_set();
  set->xsd_version = version;
  auto loaded = testing::load_roots(config, {"t.xsd"}, std::move(set));
  if (auto e = loaded.first_document_error()) return "load: " + display_schema_error(*e);
  auto r = build_schema_set(*loaded.set);
  return r ? std::string("ok") : display_schema_error(r.error());
}

struct Case {
  const char* name;
  std::string body;
  XsdVersion version;
  const char* expected;
};

std::string extension_with(const char* base_namespaces, const char* own_namespaces) {
  return std::string("<xs:complexType name='B'><xs:anyAttribute namespace='") + base_namespaces +
         "'/></xs:complexType><xs:complexType name='D'><xs:complexContent>"
         "<xs:extension base='t:B'><xs:anyAttribute namespace='" +
         own_namespaces + "'/></xs:extension></xs:complexContent></xs:complexType>";
}

TEST(AttributeWildcardUnion, ExpressibleInXsd10Only) {
  const char* kNotExpressible =
      "Schema structural error at t.xsd:1:176: Complex type '{urn:t}D': the union of the "
      "extension's attribute wildcard with the base's is not expressible in XSD 1.0 (§3.10.6 "
      "attribute wildcard union) (constraint: cos-aw-union)";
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

}  // namespace
}  // namespace corvel
