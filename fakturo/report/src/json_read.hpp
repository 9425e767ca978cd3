// Reading back the report object: members looked up by name, where a missing member, or a
// member of something that is not an object, reads as null.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace fakturo::json_read {

using nlohmann::json;

inline const json& null_value() {
  static const json kNull = nullptr;
  return kNull;
}

inline const json& member(const json& j, std::string_view key) {
  if (!j.is_object()) return null_value();
  const auto it = j.find(key);
  return it == j.end() ? null_value() : *it;
}

inline const json& path(const json& j, std::initializer_list<std::string_view> keys) {
  const json* at = &j;
  for (std::string_view key : keys) at = &member(*at, key);
  return *at;
}

// The text of a string value, else the fallback.
inline std::string_view text_or(const json& value, std::string_view fallback) {
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : fallback;
}

inline bool is_text(const json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

}  // namespace fakturo::json_read
