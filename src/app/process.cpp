#include "app/process.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/output.hpp"
#include "base/failure.hpp"
#include "base/file.hpp"
#include "base/thread.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kInternalError = "Interner Fehler im Prüfkern.";
constexpr std::string_view kCannotStart = "Prüfung konnte nicht starten: ";
constexpr std::string_view kOutputFailed = "Standardausgabe konnte nicht geschrieben werden: ";

[[noreturn]] void on_terminate() {
  // An exception that no boundary caught, or a fault of the runtime: report it like every
  // other failure, answer with the error object when nothing was written yet, and end.
  std::exception_ptr error = std::current_exception();
  panic_hook(error ? base::describe_exception(error) : "terminate called without an exception");
  try_print_error_if_silent(kInternalError);
  ::_exit(1);
}

}  // namespace

void panic_hook(std::string_view description) {
  std::string line = "fakturo_check: ";
  line.append(description);
  line.push_back('\n');
  std::string_view rest = line;  // one write, so that lines of two threads do not mix
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void install_panic_hook() {
  base::set_failure_hook(&panic_hook);
  std::set_terminate(&on_terminate);
  std::signal(SIGPIPE, SIG_IGN);
}

int run_on_check_thread(const std::vector<std::string>& args,
                        const std::function<int(const std::vector<std::string>&)>& body) {
  int status = 1;
  auto worker =
      base::Thread::start("pruefung", CHECK_THREAD_STACK_SIZE, [&] { status = body(args); });
  if (!worker) {
    print_error(std::string(kCannotStart) + worker.error());
    return 1;
  }
  if (!worker->join()) {
    print_error(kInternalError);
    return 1;
  }
  return status;
}

void end_process(int status) {
  // The output is written straight to the descriptor; a stream that still failed to flush
  // lost output all the same.
  std::optional<std::string> failure = output_failure();
  if (std::fflush(nullptr) != 0 && !failure) failure = base::system_error_text(errno);
  if (failure) {
    panic_hook(std::string(kOutputFailed) + *failure);
    status = 1;
  }
  ::_exit(status);
}

}  // namespace fakturo
