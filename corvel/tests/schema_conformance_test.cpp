// The schema tests of the W3C XML Schema test suite: every schema the suite marks valid
// builds, every schema it marks invalid is rejected (by the parser, the loader or the build),
// except the cases listed with their reasons in data/schema_conformance_exclusions.txt.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "corvel/pipeline/schema_build.hpp"
#include "loader_helpers.hpp"
#include "suite_helpers.hpp"

namespace corvel {
namespace {

using testing::kSuite;
constexpr std::size_t kStride = testing::kSuiteStride;

std::set<std::string> exclusions() {
  return testing::read_exclusions("schema_conformance_exclusions.txt");
}

// The schema of the XML namespace, as the catalog of the official checks provides it.
constexpr const char* kXmlNamespaceSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
           targetNamespace="http://www.w3.org/XML/1998/namespace" xml:lang="en">
  <xs:attribute name="lang">
    <xs:simpleType>
      <xs:union memberTypes="xs:language">
        <xs:simpleType>
          <xs:restriction base="xs:string"><xs:enumeration value=""/></xs:restriction>
        </xs:simpleType>
      </xs:union>
    </xs:simpleType>
  </xs:attribute>
  <xs:attribute name="space">
    <xs:simpleType>
      <xs:restriction base="xs:NCName">
        <xs:enumeration value="default"/>
        <xs:enumeration value="preserve"/>
      </xs:restriction>
    </xs:simpleType>
  </xs:attribute>
  <xs:attribute name="base" type="xs:anyURI"/>
  <xs:attribute name="id" type="xs:ID"/>
  <xs:attributeGroup name="specialAttrs">
    <xs:attribute ref="xml:base"/>
    <xs:attribute ref="xml:lang"/>
    <xs:attribute ref="xml:space"/>
    <xs:attribute ref="xml:id"/>
  </xs:attributeGroup>
</xs:schema>
)";

// Suite files by path, the XML namespace schema under its catalog location.
class SuiteResolver : public testing::ArtefactResolver {
 public:
  base::Result<std::string, SchemaError> resolve_document(std::string_view uri) override {
    if (uri == "embedded://xml.xsd") return std::string(kXmlNamespaceSchema);
    return ArtefactResolver::resolve_document(uri);
  }
};

// The first reason the schema is rejected, or none when it builds.
std::optional<SchemaError> schema_outcome(const std::vector<std::string>& roots) {
  ResolverConfig config(std::make_unique<SuiteResolver>());
  add_catalog_entry(config, "http://www.w3.org/XML/1998/namespace", "embedded://xml.xsd");
  config.parser_config.max_depth = 128;
  config.parser_config.collect_errors = true;
  auto loaded = testing::load_roots(config, roots);
  if (auto e = loaded.first_document_error()) return e;
  loaded.set->max_depth = 128;
  auto built = build_schema_set(*loaded.set);
  if (!built) return built.error();
  return std::nullopt;
}

TEST(SchemaConformance, SuiteSchemaTests) {
  std::ifstream in(kSuite + "tests.jsonl");
  ASSERT_TRUE(in) << "missing " << kSuite << "tests.jsonl";
  const std::set<std::string> excluded = exclusions();
  std::size_t seen = 0, tried = 0, passed = 0;
  std::string line;
  while (std::getline(in, line)) {
    nlohmann::json test = nlohmann::json::parse(line);
    if (test["kind"] != "schema") continue;
    if (seen++ % kStride != 0) continue;
    std::string id = test["set"].get<std::string>() + "/" + test["group"].get<std::string>();
    if (excluded.count(id)) continue;
    std::vector<std::string> roots;
    for (const auto& s : test["schemas"]) roots.push_back(kSuite + s.get<std::string>());
    bool expect_valid = test["expected"] == "valid";
    std::optional<SchemaError> error = schema_outcome(roots);
    ++tried;
    if (expect_valid == !error) {
      ++passed;
      continue;
    }
    ADD_FAILURE() << id << ": expected " << (expect_valid ? "valid" : "invalid")
                  << (error ? ", rejected: " + display_schema_error(*error) : ", accepted");
  }
  std::cout << "schema conformance: " << passed << " of " << tried << " schema tests, "
            << excluded.size() << " excluded\n";
  EXPECT_GT(tried, 3000u / kStride);
}

}  // namespace
}  // namespace corvel
