// The table of embedded artefacts, generated at configure time from the manifest.
#pragma once

#include <cstddef>
#include <string_view>

namespace fakturo::artefacts {

enum class ArtefactKind { schema, rules };

struct ArtefactEntry {
  ArtefactKind kind;
  std::string_view path;    // below the artefacts folder, as in the manifest
  std::string_view text;    // the file's bytes (followed by one NUL byte in memory)
  std::string_view sha256;  // as the manifest lists it
};

extern const ArtefactEntry kArtefacts[];
extern const std::size_t kArtefactCount;
extern const std::string_view kSchemaFilesHash;

}  // namespace fakturo::artefacts
