/*
 * Raises internal errors that carry their source location, turns exceptions into text, and hands
 * failure descriptions to a replaceable hook. The hook is one atomic pointer shared by the whole
 * process; null selects the default, which writes a line to standard error.
 */
#include "base/failure.hpp"

#include <unistd.h>

#include <atomic>
#include <new>
#include <string>

namespace base {
namespace {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    // An error drops the rest of the text, while a short write goes on with the remainder.
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void default_hook(std::string_view description) {
  std::string line(description);
  line.push_back('\n');
  write_all(STDERR_FILENO, line);
}

std::atomic<FailureHook> g_hook{nullptr};

}  // namespace

void set_failure_hook(FailureHook hook) { g_hook.store(hook); }

void report_failure(std::string_view description) {
  FailureHook hook = g_hook.load();
  (hook ? hook : default_hook)(description);
}

InternalError::InternalError(std::string message, std::source_location where)
    : message_(std::move(message)), where_(where) {
  description_ =
      std::string(where_.file_name()) + ":" + std::to_string(where_.line()) + ": " + message_;
}

void fail(std::string_view message, std::source_location where) {
  throw InternalError(std::string(message), where);
}

std::string describe_exception(const std::exception_ptr& error) {
  if (!error) return "unknown failure";
  // Rethrowing lets the handlers sort the error by type. std::bad_alloc must come before
  // std::exception, its base, which would otherwise catch it.
  try {
    std::rethrow_exception(error);
  } catch (const InternalError& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return std::string("unexpected exception: ") + e.what();
  } catch (...) {
    return "unexpected exception of unknown type";
  }
}

}  // namespace base
