// Table rows for the validator tests: a schema, an instance and the diagnostics it gives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "validation_helpers.hpp"

namespace corvel::testing {

struct ValidationCase {
  const char* name;
  std::string schema;  // the body of one xs:schema (see `xsd`), or a whole document
  std::string instance;
  std::vector<std::string> expected;  // diagnostic displays in order
  int root_validity = -1;             // -1: not checked
  XsdVersion version = XsdVersion::V1_0;
  std::string target_namespace = {};  // for `xsd`
};

// Failures name the row instead of dumping its bytes.
inline void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.name; }

inline std::string schema_text(const ValidationCase& c) {
  if (c.schema.starts_with("<xs:schema")) return c.schema;
  return xsd(c.schema, c.target_namespace);
}

inline void run_case(const ValidationCase& c) {
  BuiltSchema s = build_schema({schema_text(c)}, c.version);
  ASSERT_TRUE(s.error.empty()) << s.error;
  RunOutcome r = validate(s, c.instance);
  std::vector<std::string> got = r.texts();
  if (r.run_error) got.push_back("RUN " + *r.run_error);
  EXPECT_EQ(got, c.expected);
  if (c.root_validity >= 0) {
    EXPECT_EQ(r.root_validity, c.root_validity);
  }
}

inline std::string case_name(const ::testing::TestParamInfo<ValidationCase>& info) {
  return info.param.name;
}

}  // namespace corvel::testing
