/*
 * Asks pthreads once per thread for the stack's bounds and caches the lowest usable address.
 */
#include "stack.hpp"

#include <pthread.h>

namespace xpath::detail {

namespace {

std::uintptr_t find_floor() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  std::uintptr_t floor = 0;
  // A stack must exceed 512 KiB, leaving over 256 KiB above the floor; otherwise the result stays
  // 0.
  if (pthread_attr_getstack(&attr, &low, &size) == 0 && low != nullptr && size > 2 * kStackMargin) {
    floor = reinterpret_cast<std::uintptr_t>(low) + kStackMargin;
  }
  pthread_attr_destroy(&attr);
  return floor;
}

}  // namespace

std::uintptr_t stack_floor() {
  thread_local const std::uintptr_t floor = find_floor();
  return floor;
}

}  // namespace xpath::detail
