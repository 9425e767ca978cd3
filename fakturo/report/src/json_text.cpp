#include "fakturo/report/json_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/failure.hpp"
#include "base/utf8.hpp"

namespace fakturo {
namespace {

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

// Whether any of the eight bytes of the word needs an escape. Each test sets a byte's high bit
// exactly for the bytes it looks for, given that the byte's own high bit is clear (masked by ~w).
bool word_needs_escape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  const std::uint64_t found = (w - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes);
  return (found & ~w & kHigh) != 0;
}

// The text between escapes goes out in runs: a report is mostly plain text, looked at eight
// bytes at a time.
void append_escaped(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if (!word_needs_escape(w)) {
        i += 8;
        continue;
      }
    }
    const auto u = static_cast<unsigned char>(text[i]);
    if (needs_escape(u)) {
      out.append(text, run, i - run);
      append_escape(out, u);
      run = i + 1;
    }
    ++i;
  }
  out.append(text, run);
  out.push_back('"');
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
      append_json_string(out, v.get_ref<const std::string&>());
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

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (base::is_valid_utf8(text)) {
    append_escaped(out, text);
  } else {
    append_escaped(out, base::to_valid_utf8(text));
  }
}

std::string framed_json(const nlohmann::json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace fakturo
