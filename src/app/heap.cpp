#include "app/heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "base/thread.hpp"

namespace fakturo {
namespace {

// glibc's malloc gives each new thread an arena of its own, whose heap it reserves as one block
// of this size, aligned to it; the heap then grows within the block.
constexpr std::uintptr_t kThreadHeapBlock = std::uintptr_t{64} << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// The block that holds the first huge page of the thread's heap (see below); volatile, so
// that the allocation that nothing reads stays.
thread_local void* volatile small_pages_of_the_heap = nullptr;

// The check thread (reading, the schema check, the report) and the rule worker each touch some
// 0.5 to 1.1 MiB of fresh memory. In pages of 4 KiB each page is a fault of its own (2.5 to 4 us
// here, on a virtual machine; faulted in ahead by one madvise not much less); in huge pages
// one fault clears 2 MiB (about 0.27 ms): the huge page pays from about 500 KiB on.
// One heap for both threads would clear one huge page less, but costs more in the lock and the
// cache lines the threads then share.
void advise_huge_pages_for_thread_heap() {
  // The probe makes the thread's arena if it has none yet.
  auto* probe = static_cast<char*>(std::malloc(1));
  if (!probe) return;
  const auto at = reinterpret_cast<std::uintptr_t>(probe);
  const std::uintptr_t used = at & (kThreadHeapBlock - 1);
  char* block = probe - used;
  // A thread that shares the main arena allocates from the program break: nothing to advise.
  if (at >= reinterpret_cast<std::uintptr_t>(sbrk(0)) &&
      madvise(block, kThreadHeapBlock, MADV_HUGEPAGE) == 0) {
    // A new arena's first page is in use already, so its first 2 MiB stay in small pages:
    // they are taken by one block that is never used or freed (untouched, it costs no memory),
    // and the thread allocates from the huge pages behind it. An arena that an ended thread
    // left is further on and keeps what it has.
    if (used < kHugePage / 2) small_pages_of_the_heap = std::malloc(kHugePage - used);
  }
  std::free(probe);
}

}  // namespace

void prepare_heaps() {
  // Each step of a thread's heap is a system call (mprotect); a check would otherwise take
  // thousands of them. Untouched pages cost no memory.
  mallopt(M_TOP_PAD, 16 << 20);
  // Blocks up to 4 MiB come from the heaps and their huge pages, not from mappings of their own.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  base::set_thread_start_hook(&advise_huge_pages_for_thread_heap);
}

}  // namespace fakturo
