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

// Bytes a JSON string cannot hold as they are: the quote, the backslash and the controls.
bool needs_escape(unsigned char u) { return u < 0x20 || u == '"' || u == '\\'; }

void append_escape(std::string& out, unsigned char u) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (u) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += "\\u00";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0x0f]);
  }
}

// The text between escapes goes out in runs: a report is mostly plain text.
void append_escaped(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (!needs_escape(u)) continue;
    out.append(text, run, i - run);
    append_escape(out, u);
    run = i + 1;
  }
  out.append(text, run);
  out.push_back('"');
}

void append_string(std::string& out, std::string_view raw) {
  if (base::is_valid_utf8(raw)) {
    append_escaped(out, raw);
  } else {
    append_escaped(out, base::to_valid_utf8(raw));
  }
}

void append_value(std::string& out, const nlohmann::json& v);

const nlohmann::json& member_value(const nlohmann::json& value) { return value; }
const nlohmann::json& member_value(const nlohmann::json* value) { return *value; }

// Key and value pairs in the order given, the keys valid UTF-8 already.
template <typename Members>
void append_members(std::string& out, const Members& members) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out.push_back(',');
    first = false;
    append_escaped(out, key);
    out.push_back(':');
    append_value(out, member_value(value));
  }
  out.push_back('}');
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
      // An object's keys are already in byte order; only a repaired key can move, and then
      // the keys are sorted again.
      const auto& object = v.get_ref<const nlohmann::json::object_t&>();
      if (std::all_of(object.begin(), object.end(),
                      [](const auto& m) { return base::is_valid_utf8(m.first); })) {
        append_members(out, object);
        return;
      }
      std::vector<std::pair<std::string, const nlohmann::json*>> members;
      members.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) {
        members.emplace_back(base::to_valid_utf8(it.key()), &it.value());
      }
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      append_members(out, members);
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
  return {{"core", kCoreVersion}, {"error", std::string(message)}};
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
