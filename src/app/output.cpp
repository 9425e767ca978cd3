#include "app/output.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "base/file.hpp"
#include "fakturo/model/versions.hpp"

namespace fakturo {
namespace {

std::mutex g_stdout_lock;
bool g_written = false;                    // guarded by g_stdout_lock
std::optional<std::string> g_write_error;  // guarded by g_stdout_lock; the first failure

// Writes the whole text; a short write goes on with the rest. A failure is kept for the end
// of the process, which then reports it (the caller holds g_stdout_lock).
void write_all(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of nothing at all makes no progress either: no device accepts the rest.
      if (!g_write_error) g_write_error = base::system_error_text(n < 0 ? errno : EIO);
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

nlohmann::json error_object(std::string_view message) {
  return {{"core", kCoreVersion}, {"error", std::string(message)}};
}

}  // namespace

void print_json(const nlohmann::json& value) { print_framed_json(framed_json(value)); }

void print_framed_json(std::string text) {
  text.push_back('\n');
  std::lock_guard lock(g_stdout_lock);
  write_all(text);
  g_written = true;
}

void print_error(std::string_view message) { print_json(error_object(message)); }

void print_text_line(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  std::lock_guard lock(g_stdout_lock);
  write_all(line);
  g_written = true;
}

std::optional<std::string> output_failure() {
  std::lock_guard lock(g_stdout_lock);
  return g_write_error;
}

bool try_print_error_if_silent(std::string_view message) {
  std::unique_lock lock(g_stdout_lock, std::try_to_lock);
  if (!lock.owns_lock() || g_written) return false;
  std::string line = framed_json(error_object(message));
  line.push_back('\n');
  write_all(line);
  g_written = true;
  return true;
}

}  // namespace fakturo
