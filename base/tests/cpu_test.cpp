#include "base/cpu.hpp"

#include <gtest/gtest.h>

namespace {

// The byte loops read glibc's table of features rather than asking the processor again; the
// table must say what libgcc's own probe finds, or a loop would run without its instructions.
TEST(CpuFeatures, AgreeWithTheCompilersProbe) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  EXPECT_EQ(base::cpu_has_avx2(), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(base::cpu_has_ssse3(), __builtin_cpu_supports("ssse3") != 0);
#else
  EXPECT_FALSE(base::cpu_has_avx2());
  EXPECT_FALSE(base::cpu_has_ssse3());
#endif
}

}  // namespace
