// The schema images, included byte for byte from the files the build step wrote into
// FAKTURO_SCHEMA_IMAGE_DIR: no compiler reads them as source, so this takes no time to build.
#include "schema_images.hpp"

#include <cstdint>

// One image: its bytes under the symbol, then their count as a 64-bit number.
// clang-format off
#define FAKTURO_SCHEMA_IMAGE(sym, file)                                         \
  "  .globl " sym "\n"                                                          \
  "  .type " sym ", @object\n"                                                  \
  "  .balign 16\n"                                                              \
  sym ":\n"                                                                     \
  "  .incbin \"" FAKTURO_SCHEMA_IMAGE_DIR "/" file "\"\n"                       \
  sym "_end:\n"                                                                 \
  "  .size " sym ", " sym "_end - " sym "\n"                                    \
  "  .globl " sym "_size\n"                                                     \
  "  .balign 8\n"                                                               \
  sym "_size:\n"                                                                \
  "  .quad " sym "_end - " sym "\n"

asm("  .pushsection .rodata.fakturo_schema_images, \"a\"\n"
    FAKTURO_SCHEMA_IMAGE("fakturo_schema_image_0", "ubl-invoice.image")
    FAKTURO_SCHEMA_IMAGE("fakturo_schema_image_1", "ubl-creditnote.image")
    FAKTURO_SCHEMA_IMAGE("fakturo_schema_image_2", "cii.image")
    "  .popsection\n");
// clang-format on

extern "C" const char fakturo_schema_image_0[];
extern "C" const char fakturo_schema_image_1[];
extern "C" const char fakturo_schema_image_2[];
extern "C" const std::uint64_t fakturo_schema_image_0_size;
extern "C" const std::uint64_t fakturo_schema_image_1_size;
extern "C" const std::uint64_t fakturo_schema_image_2_size;

namespace fakturo::schema_images {

std::string_view image(std::size_t kind) {
  switch (kind) {
    case 0:
      return {fakturo_schema_image_0, fakturo_schema_image_0_size};
    case 1:
      return {fakturo_schema_image_1, fakturo_schema_image_1_size};
    case 2:
      return {fakturo_schema_image_2, fakturo_schema_image_2_size};
  }
  return {};
}

}  // namespace fakturo::schema_images
