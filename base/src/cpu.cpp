#include "base/cpu.hpp"

#if defined(__x86_64__) && !defined(__clang__)
#include <sys/platform/x86.h>
#endif

namespace base {

#if defined(__x86_64__) && !defined(__clang__)

bool cpu_has_avx2() noexcept { return CPU_FEATURE_ACTIVE(AVX2); }
bool cpu_has_ssse3() noexcept { return CPU_FEATURE_ACTIVE(SSSE3); }

#elif defined(__x86_64__)

// glibc's header is written for C (_Bool), which g++ takes in C++ and clang does not: a clang
// build asks libgcc's probe, which may not have run yet.
bool cpu_has_avx2() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
bool cpu_has_ssse3() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}

#else

bool cpu_has_avx2() noexcept { return false; }
bool cpu_has_ssse3() noexcept { return false; }

#endif

}  // namespace base
