#include "base/until_exit.hpp"

#include <atomic>
#include <mutex>
#include <vector>

namespace base {
namespace {

std::atomic<bool> keeping{false};

struct Kept {
  std::mutex lock;
  std::vector<std::shared_ptr<const void>> data;
};

// Never destroyed: what it holds goes with the process.
Kept& kept() {
  static Kept* const all = new Kept;
  return *all;
}

}  // namespace

void keep_run_data_until_exit() { keeping.store(true, std::memory_order_relaxed); }

bool run_data_kept_until_exit() { return keeping.load(std::memory_order_relaxed); }

namespace detail {

void keep(std::shared_ptr<const void> data) {
  Kept& k = kept();
  std::lock_guard<std::mutex> hold(k.lock);
  k.data.push_back(std::move(data));
}

}  // namespace detail
}  // namespace base
