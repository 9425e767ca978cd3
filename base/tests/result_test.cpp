/*
 * Checks that a Result is built from a plain value or from an Err wrapper, tests true only with a
 * value, and tells the two apart even when both have one type.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

base::Result<int, std::string> half(int n) {
  if (n % 2 != 0) return base::Err(std::string("odd"));
  return n / 2;
}

TEST(Result, CarriesValueOrError) {
  auto a = half(4);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, 2);
  auto b = half(3);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "odd");
}

TEST(Result, SameTypeForValueAndError) {
  base::Result<std::string, std::string> ok = std::string("v");
  base::Result<std::string, std::string> bad = base::Err(std::string("e"));
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(bad.error(), "e");
}

}  // namespace
