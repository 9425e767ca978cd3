// How much of the calling thread's stack is left: the evaluator and the parser stop with an
// error before they could exhaust it, however small the thread's stack is. Internal.
#pragma once

#include <cstdint>

namespace xpath::detail {

// Bytes kept free below the deepest frame the engine allows itself.
inline constexpr std::uintptr_t kStackMargin = std::uintptr_t{256} * 1024;

// The lowest address the engine may use on this thread's stack (its end plus kStackMargin), or
// 0 when the platform does not tell. Computed once per thread.
std::uintptr_t stack_floor();

inline std::uintptr_t frame_address() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

}  // namespace xpath::detail
