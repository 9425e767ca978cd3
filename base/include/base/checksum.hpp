// Fast 64-bit hashing, none of it cryptographic:
// - checksum64: a checksum of bytes, for data that the program itself wrote (stored images
//   that must be found damaged before they are read); the same on every run.
// - hash_key and mix64: the key and the mixer of hash tables over input, so that a document
//   cannot choose names or values that all fall into one bucket:
//
//     std::size_t h = base::mix64(base::hash_key() ^ value);
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace base {

inline std::uint64_t checksum64(std::string_view s) {
  constexpr std::uint64_t k1 = 0xC2B2AE3D27D4EB4Full;
  constexpr std::uint64_t k2 = 0x9E3779B185EBCA87ull;
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = std::rotl(h ^ (w * k1), 31) * k2;
  }
  std::uint64_t tail = 0;
  if (i < s.size()) std::memcpy(&tail, s.data() + i, s.size() - i);
  h = std::rotl(h ^ (tail * k1), 31) * k2;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

// The finaliser of MurmurHash3: every bit of the input moves every bit of the result.
constexpr std::uint64_t mix64(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

// A random key drawn once per process; hashes keyed with it differ from run to run, so nothing
// may depend on the order of a table hashed with it. Thread-safe.
std::uint64_t draw_hash_key();
inline std::uint64_t hash_key() {
  static const std::uint64_t key = draw_hash_key();
  return key;
}

}  // namespace base
