// The layout of a schema image: base's frame (base/image_frame.hpp: magic "CORVELSI", the
// format version, the format hash as its layout, the body's length and checksum) and a body
// that starts with the identity and the table of the three parts (names, set, models):
//
//   offset  size  field
//        0    40  frame
//       40     4  identity length L (at most 4096)        (all numbers little-endian)
//       44     4  part count (3)
//       48     L  identity
//     48+L    48  per part: offset and length (8 bytes each), from the image's start
//     96+L        the parts, up to the end of the body; nothing follows it
//
// Shared by the reader and writer and by the tests and fuzz program, which damage an image and
// seal its frame again (base::seal_frame) to reach the checks behind the checksum.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/image_frame.hpp"

namespace corvel::image {

inline constexpr std::string_view kMagic = "CORVELSI";
// Raised with every change of the encoding that the format hash does not see.
inline constexpr std::uint64_t kFormatVersion = 4;
inline constexpr std::size_t kMaxIdentity = 4096;
inline constexpr std::size_t kPartCount = 3;
inline constexpr std::size_t kIdentityAt = base::kFrameSize + 8;

enum class Part : std::size_t { Names = 0, Set = 1, Models = 2 };

// Where the parts start.
inline std::size_t header_size(std::size_t identity_size) {
  return kIdentityAt + identity_size + 16 * kPartCount;
}

// Where the offset and length of a part stand in the header.
inline std::size_t part_entry(std::size_t identity_size, Part part) {
  return kIdentityAt + identity_size + 16 * static_cast<std::size_t>(part);
}

}  // namespace corvel::image
