// The schema tests of the W3C XML Schema test suite: every schema the suite marks valid
// builds, every schema it marks invalid is rejected (by the parser, the loader or the build),
// except the cases listed with their reasons in data/schema_conformance_exclusions.txt.

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "suite_helpers.hpp"

namespace corvel {
namespace {

using testing::kSuiteStride;

TEST(SchemaConformance, SuiteSchemaTests) {
  std::size_t passed = 0;
  const testing::SuiteCounts counts = testing::for_each_suite_case(
      {.kind = "schema", .exclusions = "schema_conformance_exclusions.txt"},
      [&](const testing::SuiteCase& c) {
        const std::optional<SchemaError> error = testing::build_suite_schema(c.schemas).error;
        if (c.expect_valid == !error) {
          ++passed;
          return;
        }
        ADD_FAILURE() << c.id << ": expected " << (c.expect_valid ? "valid" : "invalid")
                      << (error ? ", rejected: " + display_schema_error(*error) : ", accepted");
      });
  std::cout << "schema conformance: " << passed << " of " << counts.taken << " schema tests, "
            << counts.excluded << " excluded\n";
  EXPECT_GT(counts.taken, 3000u / kSuiteStride);
}

}  // namespace
}  // namespace corvel
