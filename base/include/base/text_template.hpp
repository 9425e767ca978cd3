// Filling text templates: each "{}" takes the next argument.
//
//   base::fill("Position {}: {} fehlt.", {"3", "BT-131"})   == "Position 3: BT-131 fehlt."
//   base::fill("{} und {}", {"a"})                          == "a und {}"
//   base::join({"a", "b"}, ", ")                            == "a, b"
//   base::excerpt("Rechnungsnummer", 8)                     == "Rechnung…"
//
// An argument is inserted as it is: a "{}" inside an argument is never filled itself. Pure;
// safe on any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace base {

// The template with its "{}" markers replaced by the arguments in order; markers without an
// argument stay as written, surplus arguments are ignored.
inline std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(tmpl.size() + 32);
  auto arg = args.begin();
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    const std::size_t mark = tmpl.find("{}", pos);
    if (mark == std::string_view::npos || arg == args.end()) {
      out.append(tmpl.substr(pos));
      break;
    }
    out.append(tmpl.substr(pos, mark - pos));
    out.append(*arg++);
    pos = mark + 2;
  }
  return out;
}

// A value as a text quotes it when the value may be long: the value itself when it has at most
// `max_bytes` bytes, else its bytes up to the first character boundary at or after `max_bytes`
// and then "…". Copies only the part it keeps.
inline std::string excerpt(std::string_view value, std::size_t max_bytes) {
  if (value.size() <= max_bytes) return std::string(value);
  const std::size_t cut = utf8_boundary_at_or_after(value, max_bytes);
  if (cut == value.size()) return std::string(value);
  std::string out;
  out.reserve(cut + 3);
  out.append(value.substr(0, cut));
  out.append("…");
  return out;
}

// A count as decimal digits, for filling into a template.
inline std::string number(std::uint64_t n) { return std::to_string(n); }

// The parts with the separator between each two of them.
inline std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

}  // namespace base
