// What a run built, kept until the process ends instead of freed at the run's end.
//
// The program ends by _exit right after its one run: freeing the run's data there costs
// processor time and buys nothing, since the kernel takes back the pages at once. A longer
// process (tests, benchmarks) does not ask for this and frees as usual.
//
//   base::keep_run_data_until_exit();            // once, at the start of the program
//   ...
//   base::keep_until_exit(std::move(rule_sets));  // kept, or freed here in a longer process
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace base {

// From now on keep_until_exit keeps what it is given. Called by a program that ends with its
// run, before the run starts.
void keep_run_data_until_exit();

// Whether keep_run_data_until_exit was called.
bool run_data_kept_until_exit();

namespace detail {
void keep(std::shared_ptr<const void> data);
}  // namespace detail

// Keeps `value` alive and reachable until the process ends when run data is kept; otherwise
// it is freed here, as the caller's own destructor would.
template <class T>
void keep_until_exit(T&& value) {
  static_assert(!std::is_lvalue_reference_v<T>, "hand the value over with std::move");
  using Value = std::remove_cvref_t<T>;
  if (run_data_kept_until_exit()) {
    detail::keep(std::make_shared<const Value>(std::forward<T>(value)));
  } else {
    [[maybe_unused]] Value dropped(std::forward<T>(value));
  }
}

}  // namespace base
