#include "base/until_exit.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts its destructions; a moved-from one counts too, so the count is of owners.
struct Counted {
  explicit Counted(std::shared_ptr<int> c) : count(std::move(c)) {}
  Counted(Counted&&) = default;
  ~Counted() {
    if (count) ++*count;
  }
  std::shared_ptr<int> count;
};

// One test: the switch is for the whole process and cannot be undone.
TEST(UntilExit, FreesAtOnceUntilTheProgramAsksToKeep) {
  ASSERT_FALSE(base::run_data_kept_until_exit());
  auto freed = std::make_shared<int>(0);
  base::keep_until_exit(Counted(freed));
  EXPECT_EQ(*freed, 1) << "in a longer process the value is freed in the call";

  base::keep_run_data_until_exit();
  EXPECT_TRUE(base::run_data_kept_until_exit());
  auto kept = std::make_shared<int>(0);
  std::weak_ptr<int> alive = kept;
  base::keep_until_exit(Counted(std::move(kept)));
  EXPECT_EQ(alive.use_count(), 1) << "the kept value still holds its counter";
  EXPECT_EQ(*alive.lock(), 0) << "a kept value is never destroyed";
}

}  // namespace
