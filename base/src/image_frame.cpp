/*
 * Builds and checks a binary image: a header with magic, version, layout, body length and
 * checksum, followed by the body. A writer takes the header from begin_frame, appends the body and
 * calls end_frame, which stores the length and then seals. open_frame checks the header fields in
 * order and splits the rest into the body and whatever follows it.
 */
#include "base/image_frame.hpp"

#include <cassert>

#include "base/bytes.hpp"
#include "base/checksum.hpp"

namespace base {
namespace {

constexpr std::size_t kMagicSize = 8;
constexpr std::size_t kVersionAt = 8;
constexpr std::size_t kLayoutAt = 16;
constexpr std::size_t kLengthAt = 24;
constexpr std::size_t kChecksumAt = 32;

Err<FrameError> frame_error(FrameError::Kind kind, std::string why) {
  return Err(FrameError{kind, std::move(why)});
}

}  // namespace

std::string begin_frame(const ImageFormat& format) {
  assert(format.magic.size() == kMagicSize);
  std::string image(kFrameSize, '\0');
  image.replace(0, kMagicSize, format.magic);
  store_le64(image, kVersionAt, format.version);
  store_le64(image, kLayoutAt, format.layout);
  return image;
}

void end_frame(std::string& image) {
  store_le64(image, kLengthAt, image.size() - kFrameSize);
  seal_frame(image);
}

// Reads the length from the header, so that must be stored first. Bytes past the body stay outside
// the checksum.
void seal_frame(std::string& image) {
  const std::string_view body = std::string_view(image).substr(
      kFrameSize, static_cast<std::size_t>(load_le64(image, kLengthAt)));
  store_le64(image, kChecksumAt, checksum64(body));
}

Result<FramedImage, FrameError> open_frame(std::string_view bytes, const ImageFormat& format,
                                           ImageCheck check) {
  using Kind = FrameError::Kind;
  // Runs first so that the loads below stay inside the header; an input shorter than the header
  // counts as other_format, not truncated.
  if (bytes.size() < kFrameSize || bytes.substr(0, kMagicSize) != format.magic) {
    return frame_error(Kind::other_format, "not an image of this format");
  }
  if (const std::uint64_t version = load_le64(bytes, kVersionAt); version != format.version) {
    return frame_error(Kind::other_version, "format version " + std::to_string(version) +
                                                ", this program reads " +
                                                std::to_string(format.version));
  }
  if (load_le64(bytes, kLayoutAt) != format.layout) {
    return frame_error(Kind::other_layout, "written by a program with other record layouts");
  }
  const std::uint64_t length = load_le64(bytes, kLengthAt);
  // The size check above keeps this subtraction from wrapping; adding kFrameSize to a huge stored
  // length instead could overflow and pass.
  if (length > bytes.size() - kFrameSize) {
    return frame_error(Kind::truncated, "the image is truncated");
  }
  const FramedImage framed{bytes.substr(kFrameSize, static_cast<std::size_t>(length)),
                           bytes.substr(kFrameSize + static_cast<std::size_t>(length))};
  if (check == ImageCheck::checksums && checksum64(framed.body) != load_le64(bytes, kChecksumAt)) {
    return frame_error(Kind::damaged, "the image is damaged (checksum)");
  }
  return framed;
}

}  // namespace base
