// Filling the German message templates of the rules: each "{}" takes the next argument.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace fakturo::validate_detail {

// The template with its "{}" markers replaced by the arguments in order; surplus
// markers stay as written, surplus arguments are ignored.
inline std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(tmpl.size() + 32);
  auto arg = args.begin();
  size_t pos = 0;
  while (pos < tmpl.size()) {
    const size_t mark = tmpl.find("{}", pos);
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

}  // namespace fakturo::validate_detail
