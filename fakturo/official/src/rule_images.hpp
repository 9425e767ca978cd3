// The rule images that fakturo_prepare_rules wrote at build time, compiled into the program
// (see the build step in this library's CMakeLists.txt).
#pragma once

#include <cstddef>
#include <string_view>

namespace fakturo::rule_images {

// The image of the rule set numbered `index` in the build's list of keys, for the life of the
// process; empty past the last.
std::string_view image(std::size_t index);

}  // namespace fakturo::rule_images
