#include "base/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace base {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// Below this a buffer is left as it is: it holds at most one whole huge page.
constexpr std::size_t kAdvisedFrom = std::size_t{4} << 20;

}  // namespace

void advise_huge_pages(void* data, std::size_t size) {
  if (size < kAdvisedFrom) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last <= first) return;
  // Advice only: when the kernel declines, the pages stay small.
  (void)madvise(static_cast<char*>(data) + (first - begin), last - first, MADV_HUGEPAGE);
}

}  // namespace base
