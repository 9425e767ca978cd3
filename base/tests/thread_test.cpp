#include "base/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/failure.hpp"
#include "base/until_exit.hpp"

namespace {

using namespace std::chrono_literals;

std::mutex g_reported_mutex;
std::vector<std::string> g_reported;

void record_failure(std::string_view description) {
  std::lock_guard lock(g_reported_mutex);
  g_reported.emplace_back(description);
}

class HookFixture : public testing::Test {
 protected:
  void SetUp() override {
    g_reported.clear();
    base::set_failure_hook(&record_failure);
  }
  void TearDown() override { base::set_failure_hook(nullptr); }
};

using ThreadTest = HookFixture;

TEST_F(ThreadTest, RunsWithNameAndStackSize) {
  std::string name;
  std::size_t stack = 0;
  auto t = base::Thread::start("pruefung", 64u << 20, [&] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    // Deep use of the stack that a default 8 MiB thread could not take.
    volatile char big[32u << 20];
    big[0] = 1;
    big[sizeof big - 1] = big[0];
  });
  ASSERT_TRUE(t) << t.error();
  EXPECT_TRUE(t->join());
  EXPECT_EQ(name, "pruefung");
  EXPECT_GE(stack, 64u << 20);
  EXPECT_TRUE(g_reported.empty());
}

TEST_F(ThreadTest, LongNameIsCutNotRefused) {
  std::string name;
  auto t = base::Thread::start("a-name-longer-than-fifteen", 1u << 20, [&] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
  });
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->join());
  EXPECT_EQ(name, "a-name-longer-t");
}

TEST_F(ThreadTest, EscapingFailureIsReportedAndJoinSaysSo) {
  auto t = base::Thread::start("worker", 1u << 20, [] { base::fail("broken invariant"); });
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->join());
  ASSERT_EQ(g_reported.size(), 1u);
  EXPECT_NE(g_reported[0].find("thread_test.cpp:"), std::string::npos) << g_reported[0];
  EXPECT_NE(g_reported[0].find("broken invariant"), std::string::npos);
}

TEST_F(ThreadTest, ImpossibleStackGivesSystemError) {
  auto t = base::Thread::start("worker", 1, [] {});
  ASSERT_FALSE(t);
  EXPECT_FALSE(t.error().empty());
}

// The program's start hook runs on the new thread, before the body.
thread_local bool hook_ran_here = false;

// A thread started unhooked runs its body without it.
TEST_F(ThreadTest, StartHookRunsOnTheThreadBeforeTheBody) {
  using Start =
      base::Result<base::Thread, std::string> (*)(std::string, std::size_t, std::function<void()>);
  struct Case {
    const char* name;
    Start start;
    bool hooked;
  };
  const Case cases[] = {
      {"start", &base::Thread::start, true},
      {"start_unhooked", &base::Thread::start_unhooked, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::set_thread_start_hook([] { hook_ran_here = true; });
    bool seen = !c.hooked;
    auto t = c.start("haken", 1 << 20, [&] { seen = hook_ran_here; });
    ASSERT_TRUE(t) << t.error();
    EXPECT_TRUE(t->join());
    base::set_thread_start_hook(nullptr);
    EXPECT_EQ(seen, c.hooked);
    EXPECT_FALSE(hook_ran_here);  // this thread was not started by Thread::start
  }
}

TEST_F(ThreadTest, DetachedThreadFinishesOnItsOwn) {
  auto [tx, rx] = base::make_channel<int>();
  {
    auto t = base::Thread::start("late", 1u << 20, [tx = std::move(tx)]() mutable {
      std::this_thread::sleep_for(20ms);
      tx.send(7);
    });
    ASSERT_TRUE(t);
  }  // handle dropped: the thread is detached, not joined
  auto got = rx.recv_until(std::chrono::steady_clock::now() + 10s);
  EXPECT_EQ(got.status, base::RecvStatus::message);
  EXPECT_EQ(got.message, 7);
}

// The stack of a thread in a program that ends by _exit keeps its pages after the thread ended
// and was joined (glibc neither advised them away nor unmapped them, as it does with a stack it
// mapped itself), and the page below it is the guard. Leans on glibc leaving alone a stack
// given to it with pthread_attr_setstack. Run in a child process (keeping is for good): answers
// 0, or what went wrong on stderr.
int check_kept_stack() {
  base::keep_run_data_until_exit();
  // The deepest 16 KiB of 64 KiB: the frames that run after the body's do not reach them.
  std::uintptr_t marker = 0;
  constexpr std::size_t kMarked = 16384;
  auto t = base::Thread::start("gehalten", 1u << 20, [&] {
    volatile char bytes[4 * kMarked];
    for (auto& b : bytes) b = 'k';
    marker = reinterpret_cast<std::uintptr_t>(&bytes[0]);
  });
  if (!t || !t->join()) {
    std::fputs("thread did not run\n", stderr);
    return 2;
  }
  // A page taken away reads as zeros; an unmapped one ends the process by a signal.
  const auto* kept = reinterpret_cast<const volatile char*>(marker);
  for (std::size_t i = 0; i < kMarked; ++i) {
    if (kept[i] != 'k') {
      std::fputs("stack pages were freed\n", stderr);
      return 3;
    }
  }
  std::ifstream maps("/proc/self/maps");
  std::uintptr_t guard_end = 0;
  bool guarded = false;
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &from, &to, perms) != 3) {
      continue;
    }
    if (from <= marker && marker < to) guarded = from == guard_end;
    guard_end = std::string_view(perms) == "---p" ? to : 0;
  }
  if (!guarded) {
    std::fputs("no guard page below the stack\n", stderr);
    return 4;
  }
  return 0;
}

TEST(ThreadKeptStackDeathTest, KeepsItsPagesAfterJoinAndHasAGuard) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a child of a process without threads
  EXPECT_EXIT(std::_Exit(check_kept_stack()), testing::ExitedWithCode(0), "");
}

TEST(Guarded, CatchesAndDescribes) {
  std::vector<std::string> seen;
  static std::vector<std::string>* sink = nullptr;
  sink = &seen;
  base::set_failure_hook([](std::string_view d) { sink->emplace_back(d); });
  EXPECT_TRUE(base::run_guarded([] {}));
  EXPECT_FALSE(base::run_guarded([] { throw std::runtime_error("boom"); }));
  EXPECT_FALSE(base::run_guarded([] { throw 42; }));
  EXPECT_FALSE(base::run_guarded([] { base::ensure(1 + 1 == 3, "arithmetic holds"); }));
  base::set_failure_hook(nullptr);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "unexpected exception: boom");
  EXPECT_EQ(seen[1], "unexpected exception of unknown type");
  EXPECT_NE(seen[2].find("thread_test.cpp:"), std::string::npos);
  EXPECT_NE(seen[2].find(": arithmetic holds"), std::string::npos);
}

TEST(Channel, MessageTimeoutAndClosedAreTold) {
  auto [tx, rx] = base::make_channel<std::string>();
  auto soon = [] { return std::chrono::steady_clock::now() + 10ms; };

  EXPECT_EQ(rx.recv_until(soon()).status, base::RecvStatus::timed_out);

  EXPECT_TRUE(tx.send("one"));
  EXPECT_TRUE(tx.send("two"));
  tx.close();
  // Queued messages come before the end, in order, even after the sender is gone.
  auto a = rx.recv_until(soon());
  auto b = rx.recv_until(soon());
  EXPECT_EQ(a.status, base::RecvStatus::message);
  EXPECT_EQ(a.message, "one");
  EXPECT_EQ(b.message, "two");
  EXPECT_EQ(rx.recv_until(soon()).status, base::RecvStatus::closed);
  EXPECT_EQ(rx.recv().status, base::RecvStatus::closed);
  // A deadline in the past still reports a closed channel as closed.
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() - 1s).status, base::RecvStatus::closed);
}

TEST(Channel, ClosedWhenLastCopyGoes) {
  auto [tx, rx] = base::make_channel<int>();
  {
    base::Sender<int> copy = tx;
    tx.close();
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 5ms).status,
              base::RecvStatus::timed_out);
    EXPECT_TRUE(copy.send(1));
  }
  EXPECT_EQ(rx.recv().message, 1);
  EXPECT_EQ(rx.recv().status, base::RecvStatus::closed);
}

TEST(Channel, WakesWaitingReceiverAcrossThreads) {
  auto [tx, rx] = base::make_channel<int>();
  auto worker = base::Thread::start("sender", 1u << 20, [tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(10ms);
    tx.send(3);
  });  // tx is dropped when the body's closure is destroyed
  ASSERT_TRUE(worker);
  auto got = rx.recv_until(std::chrono::steady_clock::now() + 10s);
  EXPECT_EQ(got.message, 3);
  EXPECT_TRUE(worker->join());
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 10s).status, base::RecvStatus::closed);
}

TEST(Channel, SendAfterReceiverGoneIsDropped) {
  auto [tx, rx] = base::make_channel<int>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

}  // namespace
