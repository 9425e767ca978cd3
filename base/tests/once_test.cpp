#include "base/once.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A flag with static storage is set up before any code runs (no guard, no order of start).
constinit base::OnceFlag g_static_flag;
int g_static_runs = 0;  // static as well, so that a repeated run of the test still counts one

struct Failed : std::runtime_error {
  Failed() : std::runtime_error("first call fails") {}
};

// Threads that all call at once on one flag, after a common start. `work` runs on whichever
// thread wins; every caller checks what it sees after call_once returned.
template <class Work, class Check>
void race(int threads, base::OnceFlag& flag, Work work, Check check) {
  std::atomic<int> ready{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < threads; ++i) {
    callers.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();
      for (;;) {
        try {
          base::call_once(flag, work);
          break;
        } catch (const Failed&) {
          // This caller ran the work and it failed: call again, as a retrying caller would.
        }
      }
      check();
    });
  }
  for (auto& c : callers) c.join();
}

TEST(OnceFlag, RacingFirstCallersRunTheWorkOnceAndAllSeeIt) {
  // Plain (not atomic) data written by the work: the thread sanitizer sees a race unless
  // every caller's return is ordered after the work.
  for (int round = 0; round < 50; ++round) {
    base::OnceFlag flag;
    int runs = 0;
    std::vector<int> built;
    std::atomic<bool> all_saw_it{true};
    race(
        8, flag,
        [&] {
          ++runs;
          if (round % 2 == 0) std::this_thread::sleep_for(1ms);  // so that callers wait
          built.assign(100, round);
        },
        [&] {
          if (built.size() != 100 || built.back() != round) all_saw_it = false;
        });
    EXPECT_EQ(runs, 1) << "round " << round;
    EXPECT_TRUE(all_saw_it) << "round " << round;
    EXPECT_TRUE(flag.done());
  }
}

TEST(OnceFlag, ExceptionLeavesTheFlagUnsetForTheNextCaller) {
  base::OnceFlag flag;
  int runs = 0;
  auto fail_first = [&] {
    if (++runs == 1) throw Failed();
  };
  EXPECT_THROW(base::call_once(flag, fail_first), Failed);
  EXPECT_FALSE(flag.done());
  base::call_once(flag, fail_first);  // runs again, and succeeds
  base::call_once(flag, fail_first);  // done: not run
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(flag.done());
}

TEST(OnceFlag, ExceptionWakesWaitersAndOneOfThemRunsTheWork) {
  for (int round = 0; round < 20; ++round) {
    base::OnceFlag flag;
    std::atomic<int> runs{0};
    int value = 0;
    std::atomic<bool> all_saw_it{true};
    race(
        6, flag,
        [&] {
          if (runs.fetch_add(1) == 0) {
            std::this_thread::sleep_for(2ms);  // the others come and sleep on the flag
            throw Failed();
          }
          value = 42;
        },
        [&] {
          if (value != 42) all_saw_it = false;
        });
    // The failing first run and one successful run; the thread that failed calls again.
    EXPECT_EQ(runs.load(), 2) << "round " << round;
    EXPECT_TRUE(all_saw_it) << "round " << round;
  }
}

TEST(OnceFlag, StaticFlagAndConstCallable) {
  const auto work = [] { ++g_static_runs; };
  base::call_once(g_static_flag, work);
  base::call_once(g_static_flag, work);
  EXPECT_EQ(g_static_runs, 1);
}

}  // namespace
