// The frame of a stored image (a schema set, compiled queries, a rule set): the bytes that name
// its format and guard its body, the same for every image the program writes.
//
//   const base::ImageFormat kFormat{"EXAMPLE1", 1, layout_hash};
//   std::string image = base::begin_frame(kFormat);
//   image += body;
//   base::end_frame(image);                      // what is appended now is the rest
//
//   auto framed = base::open_frame(bytes, kFormat, base::ImageCheck::checksums);
//   if (!framed) return framed.error().why;      // "the image is truncated", ...
//   read(framed->body);
//
// The layout (numbers little-endian):
//
//   offset  size  field
//        0     8  magic: the format's name
//        8     8  version of the format
//       16     8  layout: what else a reader must match to read the image as it lies (a hash
//                 of its record layouts, the sizes of its structures); 0 where the version
//                 says all
//       24     8  body length B
//       32     8  checksum of the body (base::checksum64)
//       40     B  body
//     40+B        rest: bytes the format keeps outside the checksum and checks itself
//
// The frame is 40 bytes long, so a body starts at an 8-byte boundary of the image.
//
// Thread safety: the functions share no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace base {

inline constexpr std::size_t kFrameSize = 40;

// What open_frame checks beyond the frame and the bounds of the body, which it always checks.
enum class ImageCheck : std::uint8_t {
  checksums,  // bytes from outside the program: the body's checksum too
  bounds,     // the program's own images, which its build wrote and read back whole: bounds
              // only, so that opening them at each start costs no pass over their bytes
};

struct ImageFormat {
  std::string_view magic;  // eight bytes
  std::uint64_t version = 0;
  std::uint64_t layout = 0;
};

struct FramedImage {
  std::string_view body;
  std::string_view rest;
};

struct FrameError {
  enum class Kind : std::uint8_t {
    other_format,   // shorter than a frame, or another magic
    other_version,  // the format's magic with another version
    other_layout,   // the format and version with another layout
    truncated,      // the body runs past the end of the bytes
    damaged,        // the body's checksum does not match
  };
  Kind kind = Kind::damaged;
  std::string why;  // in English, for the format's own error text
};

// A frame of `format` with the body's length and checksum still open, for the body to be
// appended to.
std::string begin_frame(const ImageFormat& format);

// Closes the frame over everything after it: that is the body; bytes appended afterwards are
// the rest.
void end_frame(std::string& image);

// Writes the body's checksum again over the body of the length the frame gives (which the
// image must hold): for tests that damage a body behind its checksum.
void seal_frame(std::string& image);

// The body and rest of an image of `format`: its magic, version and layout are the format's,
// its body lies within the bytes and, with ImageCheck::checksums, matches its checksum.
Result<FramedImage, FrameError> open_frame(std::string_view bytes, const ImageFormat& format,
                                           ImageCheck check);

}  // namespace base
