#include "base/cpu.hpp"

#if defined(__x86_64__)
#include <sys/platform/x86.h>
#endif

namespace base {

bool cpu_has_avx2() noexcept {
#if defined(__x86_64__)
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  return false;
#endif
}

bool cpu_has_ssse3() noexcept {
#if defined(__x86_64__)
  return CPU_FEATURE_ACTIVE(SSSE3);
#else
  return false;
#endif
}

}  // namespace base
