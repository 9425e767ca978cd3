#include "app/output.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "base/failure.hpp"
#include "base/file.hpp"
#include "base/utf8.hpp"
#include "fakturo/model/versions.hpp"

namespace fakturo {
namespace {

std::mutex g_stdout_lock;
bool g_written = false;                    // guarded by g_stdout_lock
std::optional<std::string> g_write_error;  // guarded by g_stdout_lock; the first failure

void append_string(std::string& out, std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = base::to_valid_utf8(raw);
  out.push_back('"');
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 0x0f]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void append_value(std::string& out, const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
      out += "null";
      return;
    case T::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case T::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return;
    case T::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return;
    case T::number_float:
      out += v.dump();
      return;
    case T::string:
      append_string(out, v.get_ref<const std::string&>());
      return;
    case T::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, item);
      }
      out.push_back(']');
      return;
    }
    case T::object: {
      // Keys are sorted again after repair: a replaced byte may move a key.
      std::vector<std::pair<std::string, const nlohmann::json*>> members;
      members.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) {
        members.emplace_back(base::to_valid_utf8(it.key()), &it.value());
      }
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : members) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, key);
        out.push_back(':');
        append_value(out, *value);
      }
      out.push_back('}');
      return;
    }
    case T::binary:
      base::fail("binary value in an output document");
  }
}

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
  return {{"core", CORE_VERSION}, {"error", std::string(message)}};
}

}  // namespace

std::string framed_json(const nlohmann::json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

void print_json(const nlohmann::json& value) {
  std::string line = framed_json(value);
  line.push_back('\n');
  std::lock_guard lock(g_stdout_lock);
  write_all(line);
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
