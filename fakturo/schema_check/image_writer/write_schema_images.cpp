// Build step: the three embedded schema sets built and written as the images that the program
// opens instead of building them.
//
//   fakturo_schema_images <out-dir>
//
// writes <out-dir>/<file> for each kind (the names of kImageFiles). A set that does not build
// stops the build: the text the schema check would have shown goes to stderr, exit status 1.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fakturo/artefacts/embedded.hpp"
#include "fakturo/schema_check/schema_build.hpp"

namespace {

// In the order of SchemaKind; the program's schema_images.cpp includes these files.
constexpr std::string_view kImageFiles[] = {"ubl-invoice.image", "ubl-creditnote.image",
                                            "cii.image"};

bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fakturo_schema_images <out-dir>\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // All three first: a failed build leaves the images of the last good one in place, older
  // than this program, so the next build runs the step again.
  std::vector<std::string> images;
  for (fakturo::SchemaKind kind : fakturo::kSchemaKinds) {
    auto image = fakturo::schema_image_of(fakturo::schema_kind_name(kind),
                                          fakturo::build_embedded_schema_set(kind),
                                          fakturo::embedded_schema_files_hash());
    if (!image) {
      std::fprintf(stderr, "%s\n", image.error().c_str());
      return 1;
    }
    images.push_back(std::move(*image));
  }
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::filesystem::path path = dir / kImageFiles[i];
    if (!write_file(path, images[i])) {
      std::fprintf(stderr, "fakturo_schema_images: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
