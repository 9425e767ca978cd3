// The report of every shared sample, pinned by its digest: a change that is meant to keep
// what the program prints (speed, memory, structure) must leave every digest as it is.
//
// The digests stand in data/sample_reports.sha256; `scripts/sample-reports --write` writes
// them anew from a build, and `scripts/sample-reports --dump DIR` writes the reports
// themselves, so that two builds can be compared with diff -r.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/sha256.hpp"
#include "fakturo/testing/pinned_samples.hpp"

namespace {

namespace fs = std::filesystem;

using Pinned = fakturo::test_io::PinnedSample;

std::vector<Pinned> manifest() {
  return fakturo::test_io::read_pinned(fs::path(FAKTURO_TEST_DATA_DIR) / "sample_reports.sha256");
}

// Every sample document, as the script lists them.
std::vector<std::string> samples_on_disk() {
  return fakturo::test_io::sample_documents(FAKTURO_SAMPLES_DIR);
}

std::string report_with_status(const std::string& sample) {
  const std::string command = "cd '" FAKTURO_SAMPLES_DIR "' && '" FAKTURO_CHECK_BINARY
                              "' --json '" +
                              sample + "' 2>/dev/null";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 65536> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int raw = pclose(pipe);
  out += "status=" + std::to_string(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1) + "\n";
  return out;
}

TEST(SampleReports, ManifestListsEverySample) {
  std::vector<std::string> pinned;
  for (const auto& row : manifest()) pinned.push_back(row.sample);
  EXPECT_EQ(pinned, samples_on_disk())
      << "the samples changed: write the digests anew with scripts/sample-reports --write";
}

class SampleReport : public testing::TestWithParam<Pinned> {};

TEST_P(SampleReport, SameAsPinned) {
  const Pinned& p = GetParam();
  EXPECT_EQ(base::sha256_hex(report_with_status(p.sample)), p.digest)
      << p.sample << ": the report differs from the pinned one (scripts/sample-reports --dump "
      << "shows it; --write pins it anew when the change is meant)";
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleReport, testing::ValuesIn(manifest()),
                         [](const testing::TestParamInfo<Pinned>& info) {
                           std::string name = std::to_string(info.index) + "_";
                           for (char c : fs::path(info.param.sample).filename().string()) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

}  // namespace
