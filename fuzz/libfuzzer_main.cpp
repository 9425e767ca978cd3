// The libFuzzer entry of one target; FUZZ_TARGET names its function (fuzz/CMakeLists.txt).
#include <cstddef>
#include <cstdint>

#include "targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fakturo::fuzz::FUZZ_TARGET(data, size);
  return 0;
}
