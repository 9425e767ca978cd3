// Samples pinned by a digest: the manifest of "<digest>  <sample path>" lines that a pinning
// test compares with, and the sample documents on disk that the manifest must list.
//
//   for (const PinnedSample& p : read_pinned(data_dir / "x.sha256")) ...
//   EXPECT_EQ(listed, sample_documents(FAKTURO_SAMPLES_DIR));
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace fakturo::test_io {

struct PinnedSample {
  std::string digest;
  std::string sample;  // path below the samples folder
};

inline void PrintTo(const PinnedSample& p, std::ostream* os) { *os << p.sample; }

inline std::vector<PinnedSample> read_pinned(const std::filesystem::path& manifest) {
  std::vector<PinnedSample> rows;
  std::ifstream in(manifest);
  std::string line;
  while (std::getline(in, line)) {
    const auto gap = line.find("  ");
    if (gap == std::string::npos) continue;
    rows.push_back({line.substr(0, gap), line.substr(gap + 2)});
  }
  return rows;
}

// Every sample document below root, sorted: all files but the notes and the outcomes of the
// reference tools.
inline std::vector<std::string> sample_documents(const std::filesystem::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path rel = std::filesystem::relative(entry.path(), root);
    if (*rel.begin() == "expected" || rel.extension() == ".md") continue;
    found.push_back(rel.string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace fakturo::test_io
