// The instance tests of the W3C XML Schema test suite: each instance is validated against its
// group's schema and the validity of its document element is compared with the suite's
// expectation, except the cases listed with their reasons in
// data/validation_conformance_exclusions.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "corvel/pipeline/schema_build.hpp"
#include "corvel/validation/instance_validator.hpp"
#include "loader_helpers.hpp"
#include "suite_helpers.hpp"

namespace corvel {
namespace {

using testing::kSuite;
constexpr std::size_t kStride = testing::kSuiteStride;

// Exclusions by set/group (every instance of the group) or set/group/instance file name.
std::set<std::string> exclusions() {
  return testing::read_exclusions("validation_conformance_exclusions.txt");
}

constexpr const char* kXmlNamespaceSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"
           targetNamespace="http://www.w3.org/XML/1998/namespace">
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
</xs:schema>
)";

class SuiteResolver : public testing::ArtefactResolver {
 public:
  base::Result<std::string, SchemaError> resolve_document(std::string_view uri) override {
    if (uri == "embedded://xml.xsd") return std::string(kXmlNamespaceSchema);
    return ArtefactResolver::resolve_document(uri);
  }
};

// A built schema with its prepared content models, or the reason it did not build.
struct GroupSchema {
  std::unique_ptr<SchemaSet> set;
  PreparedContentModels models;
  std::string error;
};

GroupSchema build_group(const std::vector<std::string>& roots) {
  GroupSchema out;
  ResolverConfig config(std::make_unique<SuiteResolver>());
  add_catalog_entry(config, "http://www.w3.org/XML/1998/namespace", "embedded://xml.xsd");
  config.parser_config.max_depth = 128;
  auto loaded = testing::load_roots(config, roots);
  if (auto e = loaded.first_document_error()) {
    out.error = display_schema_error(*e);
    return out;
  }
  out.set = std::move(loaded.set);
  out.set->max_depth = 128;
  if (auto built = build_schema_set(*out.set); !built) {
    out.error = display_schema_error(built.error());
    out.set.reset();
    return out;
  }
  out.models = prepare_content_models(*out.set);
  return out;
}

// The values of every attribute written `name="..."` or `name='...'` in a text.
std::vector<std::string> attribute_values(const std::string& text, const std::string& name) {
  std::vector<std::string> out;
  for (std::size_t at = text.find(name); at != std::string::npos;
       at = text.find(name, at + name.size())) {
    std::size_t i = at + name.size();
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
    const std::size_t end = text.find(text[i], i + 1);
    if (end == std::string::npos) break;
    out.push_back(text.substr(i + 1, end - i - 1));
  }
  return out;
}

std::vector<std::string> tokens(const std::string& value) {
  std::vector<std::string> out;
  std::istringstream words(value);
  for (std::string w; words >> w;) out.push_back(w);
  return out;
}

// The namespace/document pairs an instance names through its schema-location hints, the
// documents relative to the instance ("" for the absent namespace).
std::vector<std::pair<std::string, std::string>> hinted_documents(const std::string& text,
                                                                  const std::string& path) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  for (const std::string& value : attribute_values(text, ":schemaLocation")) {
    const std::vector<std::string> t = tokens(value);
    for (std::size_t i = 1; i < t.size(); i += 2) out.emplace_back(t[i - 1], folder + t[i]);
  }
  for (const std::string& value : attribute_values(text, ":noNamespaceSchemaLocation")) {
    for (const std::string& t : tokens(value)) out.emplace_back("", folder + t);
  }
  return out;
}

// The target namespace of a schema document ("" when it has none).
std::string target_namespace(const std::string& text) {
  const std::vector<std::string> values = attribute_values(text, "targetNamespace");
  return values.empty() ? std::string() : values.front();
}

// Validity of the document element: valid, invalid, or not well-formed (counted invalid).
bool instance_valid(GroupSchema& schema, const std::string& text, std::string& why) {
  std::vector<ValidationDiagnostic> diagnostics;
  std::vector<ValidationWarning> warnings;
  InstanceValidator v(invoice_parse_limits(), *schema.set, &schema.models, diagnostics, warnings);
  std::string buffer;
  auto drive = drive_validation(text, v, *schema.set, buffer);
  if (!drive) {
    why = to_string(drive.error());
    return false;
  }
  if (auto end = v.end_validation(); !end) {
    why = to_string(end.error());
    return false;
  }
  if (!diagnostics.empty()) why = to_string(diagnostics.front());
  return drive->root_validity == static_cast<std::uint8_t>(Validity::Valid);
}

TEST(ValidationConformance, SuiteInstanceTests) {
  std::ifstream in(kSuite + "tests.jsonl");
  ASSERT_TRUE(in) << "missing " << kSuite << "tests.jsonl";
  const std::set<std::string> excluded = exclusions();
  std::size_t seen = 0, tried = 0, passed = 0, skipped = 0;
  std::string group_id;
  GroupSchema schema;
  std::string line;
  while (std::getline(in, line)) {
    nlohmann::json test = nlohmann::json::parse(line);
    if (test["kind"] != "instance") continue;
    if (seen++ % kStride != 0) continue;
    const std::string id = test["set"].get<std::string>() + "/" + test["group"].get<std::string>();
    const std::string instance = test["instance"].get<std::string>();
    const std::string file = instance.substr(instance.rfind('/') + 1);
    if (excluded.count(id) || excluded.count(id + "/" + file)) {
      ++skipped;
      continue;
    }
    const std::string path = kSuite + instance;
    const auto text = testing::read_file(path);
    if (!text.has_value()) {
      ADD_FAILURE() << "unreadable " << path;
      continue;
    }
    std::vector<std::string> roots;
    for (const auto& s : test["schemas"]) roots.push_back(kSuite + s.get<std::string>());
    // A hinted document for a namespace the group's schema leaves open joins it, as an
    // assessor that follows the instance's hints would load it; hints for the group's own
    // namespaces are passed over, as the suite's rules say.
    std::set<std::string> covered;
    for (const std::string& root : roots) {
      if (auto doc = testing::read_file(root)) covered.insert(target_namespace(*doc));
    }
    bool hinted = false;
    for (const auto& [ns, doc] : hinted_documents(*text, path)) {
      if (covered.count(ns) || doc.find("://") != std::string::npos) continue;
      if (!testing::read_file(doc)) continue;
      roots.push_back(doc);
      covered.insert(ns);
      hinted = true;
    }
    if (hinted || id != group_id) {
      schema = build_group(roots);
      group_id = hinted ? std::string() : id;
      // Hinted documents that do not load leave a schemaless group with the built-in
      // components alone.
      if (!schema.set && test["schemas"].empty()) schema = build_group({});
    }
    ++tried;
    const bool expect_valid = test["expected"] == "valid";
    if (!schema.set) {
      ADD_FAILURE() << id << "/" << file << ": schema rejected: " << schema.error;
      continue;
    }
    std::string why;
    const bool valid = instance_valid(schema, *text, why);
    if (valid == expect_valid) {
      ++passed;
      continue;
    }
    ADD_FAILURE() << id << "/" << file << ": expected " << (expect_valid ? "valid" : "invalid")
                  << (valid ? ", judged valid" : ", judged invalid: " + why);
  }
  std::cout << "instance conformance: " << passed << " of " << tried << " instance tests, "
            << skipped << " excluded\n";
  EXPECT_GT(tried, 16000u / kStride);
}

}  // namespace
}  // namespace corvel
