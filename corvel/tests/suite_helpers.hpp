// The harness of the runs over the W3C XML Schema test suite: where the suite lies, how many of
// its cases a sanitizer build takes, the committed exclusion lists, the walk over the suite's
// list of tests and the build of a group's schema.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/pipeline/schema_build.hpp"
#include "loader_helpers.hpp"

namespace corvel::testing {

inline const std::string kSuite = std::string(FAKTURO_SHARED_DIR) + "/xsdtests/";

// Under the sanitizers every seventh case is enough; the release suite runs them all.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kSuiteStride = 7;
#else
inline constexpr std::size_t kSuiteStride = 1;
#endif

// The ids of an exclusion list in the test data folder: the first word of each line that is
// neither empty nor a comment (the rest of the line is the reason).
inline std::set<std::string> read_exclusions(const std::string& file_name) {
  std::set<std::string> out;
  std::ifstream in(std::string(FAKTURO_TEST_DATA_DIR) + "/" + file_name);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    out.insert(line.substr(0, line.find(' ')));
  }
  return out;
}

// One test of the suite's list (tests.jsonl): a schema test or an instance test of a group.
struct SuiteCase {
  std::string id;                    // "set/group"
  std::vector<std::string> schemas;  // the group's schema documents, as paths
  std::string instance;              // an instance test's document as a path, else empty
  std::string file;                  // that document's file name
  bool expect_valid = false;
};

// Which tests of the list a run takes: those of one kind ("schema" or "instance"), only those
// expected valid when asked, every kSuiteStride-th of them, less those that the exclusion list
// (a file in the test data folder) names by "set/group" or, for an instance, by
// "set/group/file name".
struct SuiteSelection {
  std::string_view kind;
  std::string exclusions;
  bool valid_only = false;
};

struct SuiteCounts {
  std::size_t taken = 0;     // cases passed to the run
  std::size_t excluded = 0;  // cases the exclusion list left out
};

// Calls `run` with each case of the selection, in the order of the list. A missing list fails
// the calling test.
template <class Run>
SuiteCounts for_each_suite_case(const SuiteSelection& selection, Run run) {
  SuiteCounts counts;
  std::ifstream in(kSuite + "tests.jsonl");
  if (!in) {
    ADD_FAILURE() << "missing " << kSuite << "tests.jsonl";
    return counts;
  }
  const std::set<std::string> excluded = read_exclusions(selection.exclusions);
  std::size_t seen = 0;
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json test = nlohmann::json::parse(line);
    if (test["kind"] != selection.kind) continue;
    if (selection.valid_only && test["expected"] != "valid") continue;
    if (seen++ % kSuiteStride != 0) continue;
    SuiteCase c;
    c.id = test["set"].get<std::string>() + "/" + test["group"].get<std::string>();
    if (test["instance"].is_string()) {
      const std::string instance = test["instance"].get<std::string>();
      c.instance = kSuite + instance;
      c.file = instance.substr(instance.rfind('/') + 1);
    }
    if (excluded.count(c.id) || (!c.file.empty() && excluded.count(c.id + "/" + c.file))) {
      ++counts.excluded;
      continue;
    }
    for (const auto& s : test["schemas"]) c.schemas.push_back(kSuite + s.get<std::string>());
    c.expect_valid = test["expected"] == "valid";
    ++counts.taken;
    run(c);
  }
  return counts;
}

// The schema of the XML namespace, as the catalog of the official checks provides it.
inline constexpr const char* kXmlNamespaceSchema = R"(<?xml version="1.0"?>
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
class SuiteResolver : public ArtefactResolver {
 public:
  base::Result<std::string, SchemaError> resolve_document(std::string_view uri) override {
    if (uri == "embedded://xml.xsd") return std::string(kXmlNamespaceSchema);
    return ArtefactResolver::resolve_document(uri);
  }
};

// A group's schema built from its documents as the schema check builds one, or the first
// reason it is rejected (by the parser, the loader or the build).
struct SuiteSchema {
  std::unique_ptr<SchemaSet> set;
  std::optional<SchemaError> error;
};

inline SuiteSchema build_suite_schema(const std::vector<std::string>& roots) {
  ResolverConfig config(std::make_unique<SuiteResolver>());
  add_catalog_entry(config, "http://www.w3.org/XML/1998/namespace", "embedded://xml.xsd");
  config.parser_config.max_depth = 128;
  config.parser_config.collect_errors = true;
  Loaded loaded = load_roots(config, roots);
  if (auto e = loaded.first_document_error()) return {nullptr, std::move(e)};
  loaded.set->max_depth = 128;
  if (auto built = build_schema_set(*loaded.set); !built) return {nullptr, built.error()};
  return {std::move(loaded.set), std::nullopt};
}

}  // namespace corvel::testing
