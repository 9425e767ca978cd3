// Threads with a name and a stack size (std::thread can set neither).
//
//   auto t = base::Thread::start("pruefung", 64 << 20, [&] { status = run(args); });
//   if (!t) return report(t.error());        // the operating system's error text
//   bool finished = t->join();               // false: the body ended by an unexpected failure
//
// An exception that escapes the body is reported through the failure hook
// (base/failure.hpp) and ends the thread; join() then answers false. A Thread that is
// destroyed or detached without join() lets the thread run on by itself; it is never
// awaited. A Thread object is owned by one thread at a time (movable, not copyable).
//
// In a program that keeps its run data until exit (base/until_exit.hpp) a thread's stack is
// mapped by Thread itself and stays until the process ends, pages and all: neither the
// thread's end nor join() gives it back.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace base {

// A function that every thread started by Thread::start runs before its body (none by
// default). Set by the program once, before it starts any thread; not thread-safe.
void set_thread_start_hook(void (*hook)());

class Thread {
 public:
  // Starts `body` on a new thread. The name is cut to the 15 bytes the kernel keeps.
  // Fails with the operating system's error text.
  static Result<Thread, std::string> start(std::string name, std::size_t stack_size,
                                           std::function<void()> body);
  // As start, without the thread start hook: for a body that allocates nothing (a digest of
  // given bytes), whose thread then never takes a heap of its own.
  static Result<Thread, std::string> start_unhooked(std::string name, std::size_t stack_size,
                                                    std::function<void()> body);

  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();  // detaches a thread that was not joined

  // Waits for the thread to end. True when the body returned normally. May be called once.
  bool join();

  // Releases the thread: it finishes on its own and is never joined.
  void detach();

  bool joinable() const { return joinable_; }

 private:
  Thread(pthread_t handle, std::shared_ptr<std::atomic<bool>> failed);
  static Result<Thread, std::string> launch(std::string name, std::size_t stack_size,
                                            std::function<void()> body, bool hooked);

  pthread_t handle_{};
  std::shared_ptr<std::atomic<bool>> failed_;  // set by the thread when its body failed
  bool joinable_ = false;
};

}  // namespace base
