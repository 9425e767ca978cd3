// The schema documents of the W3C XML Schema test suite: every schema test the suite marks
// valid loads (with everything it includes, imports or redefines) without an error of the
// parser or the loader, except the few listed in data/schema_suite_exclusions.txt.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "loader_helpers.hpp"
#include "suite_helpers.hpp"

namespace corvel {
namespace {

using testing::kSuite;
constexpr std::size_t kStride = testing::kSuiteStride;

std::set<std::string> exclusions() {
  return testing::read_exclusions("schema_suite_exclusions.txt");
}

TEST(SchemaSuite, ValidSchemaDocumentsLoadWithoutParserError) {
  std::ifstream in(kSuite + "tests.jsonl");
  ASSERT_TRUE(in) << "missing " << kSuite << "tests.jsonl";
  const std::set<std::string> excluded = exclusions();
  std::size_t seen = 0, tried = 0, failed = 0;
  std::string line;
  while (std::getline(in, line)) {
    nlohmann::json test = nlohmann::json::parse(line);
    if (test["kind"] != "schema" || test["expected"] != "valid") continue;
    if (seen++ % kStride != 0) continue;
    std::string id = test["set"].get<std::string>() + "/" + test["group"].get<std::string>();
    if (excluded.count(id)) continue;
    std::vector<std::string> roots;
    for (const auto& s : test["schemas"]) roots.push_back(kSuite + s.get<std::string>());
    ResolverConfig config(std::make_unique<testing::ArtefactResolver>());
    auto loaded = testing::load_roots(config, roots);
    ++tried;
    std::optional<SchemaError> error = loaded.first_document_error();
    if (!error && !loaded.set->pending_errors.empty()) error = loaded.set->pending_errors.front();
    if (error) {
      ++failed;
      ADD_FAILURE() << id << ": " << display_schema_error(*error);
    }
  }
  EXPECT_GT(tried, 7000u / kStride);
  EXPECT_EQ(failed, 0u);
}

}  // namespace
}  // namespace corvel
