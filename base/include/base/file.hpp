// Whole-file reads of regular files under a size bound.
//
//   auto bytes = base::read_regular_file(path, 256u << 20);
//   if (!bytes) switch (bytes.error().kind) { ... }   // system / not_regular / too_large
//
// The path is examined first (symbolic links followed): anything but a regular file is
// refused without being opened for long, so a FIFO or a device never blocks or streams.
// At most max_bytes + 1 bytes are ever read: a file that grows after the size test, or
// whose reported size is wrong, is still refused as too large. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace base {

struct FileError {
  enum class Kind { system, not_regular, too_large };
  Kind kind;
  int error_code = 0;      // errno, for `system`
  std::uint64_t size = 0;  // for `too_large`: the size reported, or the bytes read
};

Result<std::string, FileError> read_regular_file(const std::string& path, std::uint64_t max_bytes);

// The operating system's text for an errno value ("No such file or directory").
std::string system_error_text(int error_code);

}  // namespace base
