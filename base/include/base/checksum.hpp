// Fast 64-bit hashing, none of it cryptographic:
// - checksum64: a checksum of bytes, for data that the program itself wrote (stored images
//   that must be found damaged before they are read, base/image_frame.hpp) and for keys
//   looked up in them; the same on every run.
// - hash_key and mix64: the key and the mixer of hash tables over input, so that a document
//   cannot choose names or values that all fall into one bucket:
//
//     std::size_t h = base::mix64(base::hash_key() ^ value);
#pragma once

#include <cstdint>
#include <string_view>

namespace base {

// Four independent lanes, so that a large image is checked at memory speed. Thread-safe.
std::uint64_t checksum64(std::string_view s);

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
