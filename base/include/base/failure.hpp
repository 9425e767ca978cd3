// Unexpected failures: one process-wide hook and the boundaries that catch them.
//
// Results are values across library boundaries; an exception is only ever an
// internal error (a violated invariant, a bug, memory exhaustion). The program
// installs one hook at start-up; every boundary that catches such a failure
// reports it there before turning it into its own result.
//
//   base::set_failure_hook([](std::string_view d) { write_to_stderr(d); });
//   base::ensure(index < size, "index inside the table");   // throws InternalError
//   bool ok = base::run_guarded([&] { findings = run_rules(model); });
//   if (!ok) findings = {one_internal_warning()};
//
// The hook may be called from any thread; it must be thread-safe itself.
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace base {

using FailureHook = void (*)(std::string_view description);

// Replaces the hook; nullptr restores the default, which writes the description and a
// line feed to standard error.
void set_failure_hook(FailureHook hook);

// Hands one failure description to the hook.
void report_failure(std::string_view description);

// The exception of a violated invariant: carries where it was raised.
class InternalError : public std::exception {
 public:
  InternalError(std::string message, std::source_location where);
  const char* what() const noexcept override { return description_.c_str(); }
  const std::string& message() const { return message_; }
  const std::source_location& where() const { return where_; }

 private:
  std::string message_;
  std::source_location where_;
  std::string description_;  // "file:line: message"
};

// Throws InternalError with the caller's source location.
[[noreturn]] void fail(std::string_view message,
                       std::source_location where = std::source_location::current());

// Throws InternalError when the condition does not hold.
inline void ensure(bool condition, std::string_view message,
                   std::source_location where = std::source_location::current()) {
  if (!condition) fail(message, where);
}

// Description of an exception: its source location and message where known.
std::string describe_exception(const std::exception_ptr& error);

// Runs f; an exception that escapes it is reported through the hook and makes the result
// false. Use at the few boundaries where an internal failure becomes a value.
template <class F>
bool run_guarded(F&& f) noexcept {
  try {
    f();
    return true;
  } catch (...) {
    try {
      report_failure(describe_exception(std::current_exception()));
    } catch (...) {
      // Reporting itself failed (out of memory): the failure still becomes a value.
    }
    return false;
  }
}

}  // namespace base
