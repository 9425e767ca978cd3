// The images of the three embedded schema sets, as the build wrote them (see the build step in
// this library's CMakeLists.txt) and compiled them into the program.
#pragma once

#include <cstddef>
#include <string_view>

namespace fakturo::schema_images {

// The image of the kind numbered `kind` (SchemaKind's value), for the life of the process;
// empty past the last.
std::string_view image(std::size_t kind);

}  // namespace fakturo::schema_images
