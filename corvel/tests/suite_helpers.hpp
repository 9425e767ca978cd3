// What the runs over the W3C XML Schema test suite share: where the suite lies, how many of
// its cases a sanitizer build takes, and the committed exclusion lists.
#pragma once

#include <cstddef>
#include <fstream>
#include <set>
#include <string>

namespace corvel::testing {

inline const std::string kSuite = std::string(FAKTURO_SHARED_DIR) + "/xsdtests/";

// Under the sanitizers every seventh case is enough; the release suite runs them all.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kSuiteStride = 7;
#else
inline constexpr std::size_t kSuiteStride = 1;
#endif

// The ids of an exclusion list in the test data folder: the first word of each line that is
// neither empty nor a comment (the rest of the line is the reason).
inline std::set<std::string> read_exclusions(const std::string& file_name) {
  std::set<std::string> out;
  std::ifstream in(std::string(FAKTURO_TEST_DATA_DIR) + "/" + file_name);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    out.insert(line.substr(0, line.find(' ')));
  }
  return out;
}

}  // namespace corvel::testing
