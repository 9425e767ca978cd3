// Whole files as the benchmarks read them: samples in place, schema and rule files.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace bench_io {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A shared sample by its path below the samples folder.
inline std::string read_sample(const std::string& relative) {
  return read_file(std::string(FAKTURO_SAMPLES_DIR) + "/" + relative);
}

}  // namespace bench_io
