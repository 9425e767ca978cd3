// Large buffers (the input file, the tree's text) ask for huge pages before they are written.
// That leans on the kernel taking the advice for a block of malloc's own: when the advice no
// longer marks the block's mapping, every 4 KiB page of such a buffer is a page fault again.
#include "base/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool huge_pages_offered() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(in, modes);
  return modes.find("[always]") != std::string::npos ||
         modes.find("[madvise]") != std::string::npos;
}

// The VmFlags of the mapping of /proc/self/smaps that holds `at`; empty when none holds it.
std::string flags_at(std::uintptr_t at) {
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream fields(line);
    if (fields >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.substr(8) + " ";
    }
  }
  return {};
}

TEST(HugePages, ALargeBufferIsAdvisedAndASmallOneLeft) {
  if (!huge_pages_offered()) GTEST_SKIP() << "no transparent huge pages here";
  std::string large;
  large.reserve(std::size_t{16} << 20);
  base::advise_huge_pages(large.data(), large.capacity());
  large.assign(std::size_t{16} << 20, 'x');
  const auto middle = reinterpret_cast<std::uintptr_t>(large.data()) + (std::size_t{8} << 20);
  EXPECT_NE(flags_at(middle).find(" hg "), std::string::npos) << flags_at(middle);

  // Below a few megabytes nothing is advised: such a block shares its pages.
  std::string small;
  small.reserve(std::size_t{1} << 20);
  base::advise_huge_pages(small.data(), small.capacity());
  const auto inside = reinterpret_cast<std::uintptr_t>(small.data()) + (std::size_t{1} << 19);
  EXPECT_EQ(flags_at(inside).find(" hg "), std::string::npos) << flags_at(inside);
}

// Vectors of records (the fields and lines of a long invoice) are reserved and advised before
// resize() or push_back() writes them; a vector that has the room keeps its block.
TEST(HugePages, ReservedVectorsOfRecords) {
  if (!huge_pages_offered()) GTEST_SKIP() << "no transparent huge pages here";
  struct Record {
    char bytes[160];
  };
  struct Case {
    const char* name;
    std::size_t records;
    bool advised;
  };
  const Case cases[] = {
      {"some_megabytes", std::size_t{100'000}, true},
      {"a_few_kilobytes", std::size_t{100}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Record> v;
    base::reserve_in_huge_pages(v, c.records);
    EXPECT_EQ(v.capacity(), c.records);
    const Record* block = v.data();
    v.resize(c.records);
    EXPECT_EQ(v.data(), block);
    const auto middle = reinterpret_cast<std::uintptr_t>(v.data() + c.records / 2);
    EXPECT_EQ(flags_at(middle).find(" hg ") != std::string::npos, c.advised) << flags_at(middle);
    base::reserve_in_huge_pages(v, c.records / 2);
    EXPECT_EQ(v.data(), block);
  }
}

}  // namespace
