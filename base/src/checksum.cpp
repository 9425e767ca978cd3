#include "base/checksum.hpp"

#include <random>

namespace base {

std::uint64_t draw_hash_key() {
  std::random_device rd;
  return (std::uint64_t{rd()} << 32) ^ rd();
}

}  // namespace base
