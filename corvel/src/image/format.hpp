// The frame of a schema image: the header that names the format and the identity, the table
// of the three parts (names, set, models) and the checksums over header and parts.
//
//   offset  size  field
//        0     8  magic "CORVELSI"
//        8     4  format version                      (all numbers little-endian)
//       12     4  identity length L (at most 4096)
//       16     8  format hash (schema_image_format_hash)
//       24     8  checksum of the bytes after the header
//       32     4  part count (3)
//       36     4  zero
//       40     L  identity
//     40+L    48  per part: offset and length (8 bytes each), from the image's start
//     88+L     8  checksum of the header's bytes before it
//
// Shared by the reader and writer and by the tests and fuzz program, which damage an image and
// seal it again to reach the checks behind the checksums.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvel::image {

inline constexpr std::string_view kMagic = "CORVELSI";
// Raised with every change of the encoding that the format hash does not see.
inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::size_t kMaxIdentity = 4096;
inline constexpr std::size_t kPartCount = 3;
inline constexpr std::size_t kFixedHeader = 40;

enum class Part : std::size_t { Names = 0, Set = 1, Models = 2 };

std::uint64_t checksum(std::string_view bytes);

inline std::size_t header_size(std::size_t identity_size) {
  return kFixedHeader + identity_size + 16 * kPartCount + 8;
}

std::uint64_t load64(std::string_view bytes, std::size_t at);
std::uint32_t load32(std::string_view bytes, std::size_t at);
void store64(std::string& bytes, std::size_t at, std::uint64_t v);
void store32(std::string& bytes, std::size_t at, std::uint32_t v);

// Where the offset and length of a part stand in the header.
inline std::size_t part_entry(std::size_t identity_size, Part part) {
  return kFixedHeader + identity_size + 16 * static_cast<std::size_t>(part);
}

// Writes both checksums anew (the image's header must be complete up to them).
void seal(std::string& image);

}  // namespace corvel::image
