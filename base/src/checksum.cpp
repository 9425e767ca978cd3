/*
 * Computes a 64-bit checksum of a byte string and draws random 64-bit keys. Whole 32-byte blocks
 * feed four lanes, a zero-padded tail takes the same step once more, and the lanes are then folded
 * into one value. Words are read in the machine's own byte order, so the result depends on it.
 */
#include "base/checksum.hpp"

#include <cstring>
#include <random>

namespace base {
namespace {

inline std::uint64_t fold_mul(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

inline std::uint64_t word_at(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

std::uint64_t checksum64(std::string_view s) {
  // Four lanes of multiply-fold, each on every fourth word: no lane waits for another.
  constexpr std::uint64_t kMul[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                                     0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull};
  std::uint64_t lane[4] = {s.size(), 0x243F6A8885A308D3ull, 0x13198A2E03707344ull,
                           0xA4093822299F31D0ull};
  const char* p = s.data();
  std::size_t n = s.size();
  while (n >= 32) {
    for (int i = 0; i < 4; ++i)
      lane[i] = fold_mul(lane[i] ^ word_at(p + std::ptrdiff_t{8} * i), kMul[i]);
    p += 32;
    n -= 32;
  }
  // The tail is mixed in even when empty. Of 40 bytes, 32 go through the loop and 8 land here
  // before 24 zeros; the size in lane 0 sets such padding apart from real zero bytes.
  char tail[32] = {};
  if (n > 0) std::memcpy(tail, p, n);
  for (int i = 0; i < 4; ++i)
    lane[i] = fold_mul(lane[i] ^ word_at(tail + std::ptrdiff_t{8} * i), kMul[i]);
  std::uint64_t h = n;
  for (int i = 0; i < 4; ++i) h = fold_mul(h ^ lane[i], kMul[(i + 1) % 4]);
  return fold_mul(h, kMul[0]) ^ (h >> 29);
}

std::uint64_t draw_hash_key() {
  std::random_device rd;
  return (std::uint64_t{rd()} << 32) ^ rd();
}

}  // namespace base
