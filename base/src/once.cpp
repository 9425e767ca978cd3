#include "base/once.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace base {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex word is the atomic itself");

std::uint32_t* futex_word(std::atomic<std::uint32_t>& state) {
  return reinterpret_cast<std::uint32_t*>(&state);
}

// Sleeps while the word holds `expected`; returns at once when it no longer does. A spurious
// return is harmless: the caller looks at the state again.
void futex_wait(std::atomic<std::uint32_t>& state, std::uint32_t expected) {
  (void)syscall(SYS_futex, futex_word(state), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futex_wake_all(std::atomic<std::uint32_t>& state) {
  (void)syscall(SYS_futex, futex_word(state), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

void OnceFlag::call_slow(void (*run)(void*), void* work) {
  std::uint32_t seen = state_.load(std::memory_order_acquire);
  for (;;) {
    switch (seen) {
      case kDone:
        return;
      case kUnset:
        if (state_.compare_exchange_weak(seen, kRunning, std::memory_order_acquire)) {
          try {
            run(work);
          } catch (...) {
            // Unset again, so that a waiter (or the next caller) runs the work itself.
            if (state_.exchange(kUnset, std::memory_order_release) == kRunningWaited) {
              futex_wake_all(state_);
            }
            throw;
          }
          if (state_.exchange(kDone, std::memory_order_release) == kRunningWaited) {
            futex_wake_all(state_);
          }
          return;
        }
        continue;  // `seen` holds the state found instead
      case kRunning:
        if (!state_.compare_exchange_weak(seen, kRunningWaited, std::memory_order_acquire)) {
          continue;
        }
        [[fallthrough]];
      case kRunningWaited:
        futex_wait(state_, kRunningWaited);
        seen = state_.load(std::memory_order_acquire);
        continue;
      default:
        return;  // no other value is ever stored
    }
  }
}

}  // namespace base
