// Whole files as the tests read them: samples, golden files, the program's output.
//
//   using fakturo::test_io::read_file;
//   std::string xml = read_file(std::string(FAKTURO_SAMPLES_DIR) + "/xml/ubl/a.xml");
//
// A file that cannot be read (missing, no regular file, above 1 GiB) fails the running test
// and reads as the empty text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "base/file.hpp"

namespace fakturo::test_io {

inline constexpr std::uint64_t kMaxTestFileBytes = std::uint64_t{1} << 30;

inline std::string read_file(const std::filesystem::path& path) {
  auto bytes = base::read_regular_file(path.string(), kMaxTestFileBytes);
  if (!bytes) {
    ADD_FAILURE() << "cannot read " << path.string();
    return {};
  }
  return std::move(*bytes);
}

}  // namespace fakturo::test_io
