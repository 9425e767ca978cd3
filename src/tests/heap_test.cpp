// The huge-page step of the program's heaps (app/heap.cpp) leans on glibc's layout of thread
// arenas: a new thread's heap is one block of 64 MiB aligned to its size, which it advises for
// huge pages from the address of its first allocation. When glibc lays its heaps out otherwise,
// the advice misses and these tests fail.
#include "app/heap.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/thread.hpp"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcHeaps = false;  // the sanitizers bring their own allocator
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kGlibcHeaps = false;
#else
constexpr bool kGlibcHeaps = true;
#endif
#else
constexpr bool kGlibcHeaps = true;
#endif

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kThreadHeapBlock = std::uintptr_t{64} << 20;

// Transparent huge pages for memory that asks for them ("always" or "madvise").
bool huge_pages_offered() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(in, modes);
  return modes.find("[always]") != std::string::npos ||
         modes.find("[madvise]") != std::string::npos;
}

// The mapping of /proc/self/smaps that holds `at`, with its VmFlags; `flags` is empty when no
// mapping holds it.
struct Mapping {
  std::uintptr_t from = 0, to = 0;
  std::string flags;
};

Mapping mapping_at(std::uintptr_t at) {
  std::ifstream smaps("/proc/self/smaps");
  Mapping m;
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream fields(line);
    if (fields >> std::hex >> from >> dash >> to && dash == '-') {  // a mapping's first line
      inside = from <= at && at < to;
      if (inside) m = {from, to, {}};
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      m.flags = line.substr(8);
      return m;
    }
  }
  return {};
}

bool has_flag(const std::string& flags, const std::string& flag) {
  std::istringstream words(flags);
  for (std::string w; words >> w;)
    if (w == flag) return true;
  return false;
}

// An allocation as a check thread makes it: a few hundred KiB, from the thread's own heap.
void* allocate_on_thread(const char* name) {
  void* block = nullptr;
  auto t = base::Thread::start(name, 1u << 20, [&] { block = std::malloc(256u << 10); });
  EXPECT_TRUE(t);
  if (t) {
    EXPECT_TRUE(t->join());
  }
  return block;
}

TEST(ThreadHeap, AllocationsOfCheckThreadsLieInHugePages) {
  if (!kGlibcHeaps) GTEST_SKIP() << "this build's allocator is the sanitizer's, not glibc's";
  if (!huge_pages_offered())
    GTEST_SKIP() << "the system offers no transparent huge pages "
                    "(/sys/kernel/mm/transparent_hugepage/enabled)";
  fakturo::prepare_heaps();
  // A thread that makes a new arena, one that takes the arena an ended thread left, and one
  // beside a thread that still holds its arena.
  struct Case {
    const char* name;
    void* block;
  };
  std::vector<Case> cases;
  cases.push_back({"first thread", allocate_on_thread("erster")});
  cases.push_back({"after an ended thread", allocate_on_thread("zweiter")});
  void* held = nullptr;
  auto holder = base::Thread::start("halter", 1u << 20, [&] {
    held = std::malloc(256u << 10);
    cases.push_back({"beside a running thread", allocate_on_thread("dritter")});
  });
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holder->join());
  cases.push_back({"the running thread", held});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.block, nullptr);
    const auto at = reinterpret_cast<std::uintptr_t>(c.block);
    const Mapping heap = mapping_at(at);
    EXPECT_TRUE(has_flag(heap.flags, "hg")) << "the mapping's VmFlags:" << heap.flags;
    // The advice covers the block of 64 MiB around the first allocation: the heap must start
    // where that block does.
    EXPECT_EQ(heap.from & (kThreadHeapBlock - 1), 0u)
        << std::hex << "the thread's heap starts at 0x" << heap.from;
    // The heap's first huge page is in use by glibc from the start and stays in small pages;
    // the thread allocates behind it.
    EXPECT_GE(at - heap.from, kHugePage);
  }
  for (const Case& c : cases) std::free(c.block);
}

}  // namespace
