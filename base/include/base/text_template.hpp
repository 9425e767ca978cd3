// Filling text templates: each "{}" takes the next argument.
//
//   base::fill("Position {}: {} fehlt.", {"3", "BT-131"})   == "Position 3: BT-131 fehlt."
//   base::fill("{} und {}", {"a"})                          == "a und {}"
//   base::join({"a", "b"}, ", ")                            == "a, b"
//
// An argument is inserted as it is: a "{}" inside an argument is never filled itself. Pure;
// safe on any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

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
