// The table of embedded artefacts, generated at configure time from the manifest, and their
// bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace fakturo::artefacts {

enum class ArtefactKind { schema, rules };

struct ArtefactEntry {
  ArtefactKind kind;
  std::string_view path;    // below the artefacts folder, as in the manifest
  std::string_view sha256;  // as the manifest lists it
};

extern const ArtefactEntry kArtefacts[];
extern const std::size_t kArtefactCount;
extern const std::string_view kSchemaFilesHash;

// The bytes of the file of kArtefacts[index], compiled into the program (fakturo_embed_files in
// this library's CMakeLists.txt).
std::string_view file_bytes(std::size_t index);

}  // namespace fakturo::artefacts
