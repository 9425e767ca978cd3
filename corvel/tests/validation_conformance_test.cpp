// The instance tests of the W3C XML Schema test suite: each instance is validated against its
// group's schema and the validity of its document element is compared with the suite's
// expectation, except the cases listed with their reasons in
// data/validation_conformance_exclusions.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "corvel/validation/instance_validator.hpp"
#include "suite_helpers.hpp"

namespace corvel {
namespace {

using testing::kSuiteStride;

// A built schema with its prepared content models, or the reason it did not build.
struct GroupSchema {
  std::unique_ptr<SchemaSet> set;
  PreparedContentModels models;
  std::string error;
};

GroupSchema build_group(const std::vector<std::string>& roots) {
  GroupSchema out;
  testing::SuiteSchema built = testing::build_suite_schema(roots);
  if (built.error) {
    out.error = display_schema_error(*built.error);
    return out;
  }
  out.set = std::move(built.set);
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
  std::size_t tried = 0, passed = 0;
  std::string group_id;
  GroupSchema schema;
  const testing::SuiteCounts counts = testing::for_each_suite_case(
      {.kind = "instance", .exclusions = "validation_conformance_exclusions.txt"},
      [&](const testing::SuiteCase& c) {
        const auto text = testing::read_file(c.instance);
        if (!text.has_value()) {
          ADD_FAILURE() << "unreadable " << c.instance;
          return;
        }
        std::vector<std::string> roots = c.schemas;
        // A hinted document for a namespace the group's schema leaves open joins it, as an
        // assessor that follows the instance's hints would load it; hints for the group's own
        // namespaces are passed over, as the suite's rules say.
        std::set<std::string> covered;
        for (const std::string& root : roots) {
          if (auto doc = testing::read_file(root)) covered.insert(target_namespace(*doc));
        }
        bool hinted = false;
        for (const auto& [ns, doc] : hinted_documents(*text, c.instance)) {
          if (covered.count(ns) || doc.find("://") != std::string::npos) continue;
          if (!testing::read_file(doc)) continue;
          roots.push_back(doc);
          covered.insert(ns);
          hinted = true;
        }
        if (hinted || c.id != group_id) {
          schema = build_group(roots);
          group_id = hinted ? std::string() : c.id;
          // Hinted documents that do not load leave a schemaless group with the built-in
          // components alone.
          if (!schema.set && c.schemas.empty()) schema = build_group({});
        }
        ++tried;
        if (!schema.set) {
          ADD_FAILURE() << c.id << "/" << c.file << ": schema rejected: " << schema.error;
          return;
        }
        std::string why;
        const bool valid = instance_valid(schema, *text, why);
        if (valid == c.expect_valid) {
          ++passed;
          return;
        }
        ADD_FAILURE() << c.id << "/" << c.file << ": expected "
                      << (c.expect_valid ? "valid" : "invalid")
                      << (valid ? ", judged valid" : ", judged invalid: " + why);
      });
  std::cout << "instance conformance: " << passed << " of " << tried << " instance tests, "
            << counts.excluded << " excluded\n";
  EXPECT_GT(tried, 16000u / kSuiteStride);
}

}  // namespace
}  // namespace corvel
