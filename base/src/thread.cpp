#include "base/thread.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/failure.hpp"
#include "base/until_exit.hpp"

namespace base {

namespace {

void (*thread_start_hook)() = nullptr;

struct Launch {
  std::string name;
  std::function<void()> body;
  std::shared_ptr<std::atomic<bool>> failed;
  bool hooked;
};

void* thread_entry(void* arg) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(arg));
  // Naming is best effort: a failure leaves the thread unnamed, nothing else.
  (void)pthread_setname_np(pthread_self(), launch->name.c_str());
  if (thread_start_hook && launch->hooked) thread_start_hook();
  if (!run_guarded(launch->body)) launch->failed->store(true);
  return nullptr;
}

// A stack for a thread of a program that ends by _exit (run data kept until exit), mapped here
// and never given back. glibc frees a stack that it mapped itself twice over: when the thread
// ends (madvise MADV_DONTNEED of all but the thread's descriptor) and at join (munmap); both
// walk every page the thread touched, and a munmap beside running threads interrupts their
// cores, while the process's end frees the same pages at once. A stack that the caller gives
// glibc is left alone. Lowest page: the guard that turns an overflow into a fault.
Result<void*, std::string> map_kept_stack(std::size_t stack_size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* block = mmap(nullptr, stack_size + page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (block == MAP_FAILED) return Err(std::system_category().message(errno));
  if (mprotect(block, page, PROT_NONE) != 0) {
    const int error = errno;
    (void)munmap(block, stack_size + page);
    return Err(std::system_category().message(error));
  }
  return static_cast<void*>(static_cast<char*>(block) + page);
}

}  // namespace

void set_thread_start_hook(void (*hook)()) { thread_start_hook = hook; }

Result<Thread, std::string> Thread::start(std::string name, std::size_t stack_size,
                                          std::function<void()> body) {
  return launch(std::move(name), stack_size, std::move(body), true);
}

Result<Thread, std::string> Thread::start_unhooked(std::string name, std::size_t stack_size,
                                                   std::function<void()> body) {
  return launch(std::move(name), stack_size, std::move(body), false);
}

Result<Thread, std::string> Thread::launch(std::string name, std::size_t stack_size,
                                           std::function<void()> body, bool hooked) {
  static constexpr std::size_t kMaxName = 15;  // the kernel keeps 16 bytes with the NUL
  if (name.size() > kMaxName) name.resize(kMaxName);
  auto failed = std::make_shared<std::atomic<bool>>(false);
  auto launch = std::make_unique<Launch>(Launch{std::move(name), std::move(body), failed, hooked});

  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    return Err(std::system_category().message(rc));
  }
  // The size is checked by glibc either way; a stack of our own only past that check.
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  void* kept_stack = nullptr;
  if (rc == 0 && run_data_kept_until_exit()) {
    auto stack = map_kept_stack(stack_size);
    if (!stack) {
      pthread_attr_destroy(&attr);
      return Err(stack.error());
    }
    kept_stack = *stack;
    rc = pthread_attr_setstack(&attr, kept_stack, stack_size);
  }
  pthread_t handle{};
  if (rc == 0) rc = pthread_create(&handle, &attr, &thread_entry, launch.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    if (kept_stack) {
      const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
      (void)munmap(static_cast<char*>(kept_stack) - page, stack_size + page);
    }
    return Err(std::system_category().message(rc));
  }
  (void)launch.release();  // owned by the new thread now
  return Thread(handle, std::move(failed));
}

Thread::Thread(pthread_t handle, std::shared_ptr<std::atomic<bool>> failed)
    : handle_(handle), failed_(std::move(failed)), joinable_(true) {}

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), failed_(std::move(other.failed_)), joinable_(other.joinable_) {
  other.joinable_ = false;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (joinable_) detach();
    handle_ = other.handle_;
    failed_ = std::move(other.failed_);
    joinable_ = other.joinable_;
    other.joinable_ = false;
  }
  return *this;
}

Thread::~Thread() {
  if (joinable_) detach();
}

bool Thread::join() {
  ensure(joinable_, "join of a thread that is not joinable");
  joinable_ = false;
  int rc = pthread_join(handle_, nullptr);
  ensure(rc == 0, "pthread_join succeeded");
  return !failed_->load();
}

void Thread::detach() {
  if (!joinable_) return;
  joinable_ = false;
  (void)pthread_detach(handle_);
}

}  // namespace base
