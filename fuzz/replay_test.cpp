// Every fuzz target on every committed input of its own: the seeds and the inputs that once
// crashed it (regressions/). Under the asan preset the sanitizers watch each run.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "fakturo/testing/read_file.hpp"
#include "targets.hpp"

namespace fakturo::fuzz {
namespace {

using fakturo::test_io::read_file;

namespace fs = std::filesystem;

TEST(FuzzReplay, EveryTargetHasSeedsAndRunsOnItsInputs) {
  const fs::path root(FAKTURO_FUZZ_DIR);
  for (const FuzzTarget& target : fuzz_targets()) {
    std::size_t inputs = 0;
    for (const char* folder : {"seeds", "regressions"}) {
      const fs::path dir = root / folder / target.name;
      if (!fs::is_directory(dir)) continue;
      for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        SCOPED_TRACE(e.path().string());
        const std::string bytes = read_file(e.path());
        target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++inputs;
      }
    }
    EXPECT_GT(inputs, 0u) << target.name << " has no committed input";
    target.run(nullptr, 0);  // the empty input
  }
}

}  // namespace
}  // namespace fakturo::fuzz
