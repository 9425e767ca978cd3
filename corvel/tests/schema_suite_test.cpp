// The schema documents of the W3C XML Schema test suite: every schema test the suite marks
// valid loads (with everything it includes, imports or redefines) without an error of the
// parser or the loader, except the few listed in data/schema_suite_exclusions.txt.
#include <gtest/gtest.h>

#include <string>

#include "loader_helpers.hpp"
#include "suite_helpers.hpp"

namespace corvel {
namespace {

using testing::kSuiteStride;

TEST(SchemaSuite, ValidSchemaDocumentsLoadWithoutParserError) {
  std::size_t failed = 0;
  const testing::SuiteCounts counts = testing::for_each_suite_case(
      {.kind = "schema", .exclusions = "schema_suite_exclusions.txt", .valid_only = true},
      [&](const testing::SuiteCase& c) {
        ResolverConfig config(std::make_unique<testing::ArtefactResolver>());
        auto loaded = testing::load_roots(config, c.schemas);
        std::optional<SchemaError> error = loaded.first_document_error();
        if (!error && !loaded.set->pending_errors.empty()) {
          error = loaded.set->pending_errors.front();
        }
        if (error) {
          ++failed;
          ADD_FAILURE() << c.id << ": " << display_schema_error(*error);
        }
      });
  EXPECT_GT(counts.taken, 7000u / kSuiteStride);
  EXPECT_EQ(failed, 0u);
}

}  // namespace
}  // namespace corvel
