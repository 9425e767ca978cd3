// The frame of stored images: an image opens to the body and rest it was written with; another
// format, version or layout, a cut or a damaged body are refused, and only the checksum is
// left out when the program opens its own images.
#include "base/image_frame.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/bytes.hpp"

namespace {

const base::ImageFormat kFormat{"TESTIMG1", 2, 0x5EED};

std::string image_of(std::string_view body, std::string_view rest) {
  std::string image = base::begin_frame(kFormat);
  image += body;
  base::end_frame(image);
  image += rest;
  return image;
}

TEST(ImageFrame, OpensToItsBodyAndRest) {
  for (const base::ImageCheck check : {base::ImageCheck::checksums, base::ImageCheck::bounds}) {
    for (const auto& [body, rest] : {std::pair{"", ""}, std::pair{"body", ""},
                                     std::pair{"", "rest"}, std::pair{"a body", "and a rest"}}) {
      const std::string image = image_of(body, rest);
      auto framed = base::open_frame(image, kFormat, check);
      ASSERT_TRUE(framed) << body << "|" << rest << ": " << framed.error().why;
      EXPECT_EQ(framed->body, body);
      EXPECT_EQ(framed->rest, rest);
      // The body lies at an 8-byte boundary of the image, so that it can be read in place.
      EXPECT_EQ((framed->body.data() - image.data()) % 8, 0);
    }
  }
}

TEST(ImageFrame, ForeignAndDamagedImagesAreRefused) {
  using Kind = base::FrameError::Kind;
  const std::string good = image_of("the body of an image", "its rest");
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    Kind kind;
    std::string why;
  };
  const Case cases[] = {
      {"empty", [](std::string& i) { i.clear(); }, Kind::other_format,
       "not an image of this format"},
      {"shorter than a frame", [](std::string& i) { i.resize(base::kFrameSize - 1); },
       Kind::other_format, "not an image of this format"},
      {"other magic", [](std::string& i) { i[7] = '2'; }, Kind::other_format,
       "not an image of this format"},
      {"other version", [](std::string& i) { base::store_le64(i, 8, 3); }, Kind::other_version,
       "format version 3, this program reads 2"},
      {"version in its high bytes", [](std::string& i) { i[12] = 1; }, Kind::other_version,
       "format version 4294967298, this program reads 2"},
      {"other layout", [](std::string& i) { i[16] ^= 1; }, Kind::other_layout,
       "written by a program with other record layouts"},
      {"cut in the body", [](std::string& i) { i.resize(base::kFrameSize + 3); }, Kind::truncated,
       "the image is truncated"},
      {"body longer than the bytes", [](std::string& i) { i[24] = 40; }, Kind::truncated,
       "the image is truncated"},
      {"body length past 64 bits of offset",
       [](std::string& i) { base::store_le64(i, 24, ~std::uint64_t{0}); }, Kind::truncated,
       "the image is truncated"},
      {"body byte changed", [](std::string& i) { i[base::kFrameSize + 5] ^= 0x20; }, Kind::damaged,
       "the image is damaged (checksum)"},
      {"checksum changed", [](std::string& i) { i[39] ^= 0x01; }, Kind::damaged,
       "the image is damaged (checksum)"},
      {"body shorter, same bytes",
       [](std::string& i) { base::store_le64(i, 24, base::load_le64(i, 24) - 1); }, Kind::damaged,
       "the image is damaged (checksum)"},
  };
  for (const Case& c : cases) {
    std::string image = good;
    c.damage(image);
    auto framed = base::open_frame(image, kFormat, base::ImageCheck::checksums);
    ASSERT_FALSE(framed) << c.name;
    EXPECT_EQ(framed.error().kind, c.kind) << c.name;
    EXPECT_EQ(framed.error().why, c.why) << c.name;
  }
}

// With ImageCheck::bounds (the images the program embeds) the checksum is not computed: a
// changed body opens, one that lies past the bytes does not; sealing makes the checksum fit.
TEST(ImageFrame, BoundsOnlyLeavesTheChecksumOut) {
  std::string image = image_of("the body of an image", "its rest");
  image[base::kFrameSize + 2] ^= 0x04;
  EXPECT_FALSE(base::open_frame(image, kFormat, base::ImageCheck::checksums));
  auto unchecked = base::open_frame(image, kFormat, base::ImageCheck::bounds);
  ASSERT_TRUE(unchecked);
  EXPECT_EQ(unchecked->body, "tha body of an image");
  base::seal_frame(image);
  EXPECT_TRUE(base::open_frame(image, kFormat, base::ImageCheck::checksums));
  image.resize(base::kFrameSize + 10);
  EXPECT_FALSE(base::open_frame(image, kFormat, base::ImageCheck::bounds));
}

}  // namespace
