// Work done once, by the first caller, that every later caller sees done.
//
//   mutable base::OnceFlag index_once_;
//   base::call_once(index_once_, [this] { build_index(); });
//
// What std::call_once promises: callers that come while the first one runs wait for it; when
// the callable throws, the exception reaches its caller and the flag stays unset, so the next
// caller runs it again. The difference is the cost: a flag already set is one load, and the
// first caller makes a system call only when another thread waits (glibc's pthread_once, under
// std::call_once, wakes after every first call, about a hundred times per check). A flag may be
// shared between threads; it is neither copied nor moved. Linux only (futex).
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace base {

class OnceFlag {
 public:
  constexpr OnceFlag() noexcept = default;
  OnceFlag(const OnceFlag&) = delete;
  OnceFlag& operator=(const OnceFlag&) = delete;

  // Whether the work has been done (true only after a call that returned normally).
  bool done() const noexcept { return state_.load(std::memory_order_acquire) == kDone; }

 private:
  template <class F>
  friend void call_once(OnceFlag& flag, F&& work);

  // The states of the flag.
  static constexpr std::uint32_t kUnset = 0;
  static constexpr std::uint32_t kRunning = 1;
  static constexpr std::uint32_t kRunningWaited = 2;  // and at least one thread sleeps on it
  static constexpr std::uint32_t kDone = 3;

  // Runs `run(work)` unless another caller did or does; waits for one that runs it.
  void call_slow(void (*run)(void*), void* work);

  std::atomic<std::uint32_t> state_{kUnset};
};

// Runs `work()` unless it already returned normally on this flag; waits while another thread
// runs it. An exception from `work` leaves the flag unset and passes to the caller. Calling it
// again on the same flag from within `work` deadlocks, as with std::call_once.
template <class F>
void call_once(OnceFlag& flag, F&& work) {
  if (flag.state_.load(std::memory_order_acquire) == OnceFlag::kDone) [[likely]] {
    return;
  }
  using Work = std::remove_reference_t<F>;
  flag.call_slow([](void* w) { (*static_cast<Work*>(w))(); },
                 const_cast<void*>(static_cast<const void*>(&work)));
}

}  // namespace base
