/*
 * Reads a whole regular file into a string, up to a byte limit, and reports a failure with its
 * errno value or the size found. The path is checked before opening and the descriptor after it.
 * The size from fstat only sets the first buffer; the loop reads on to the end of the file and
 * applies the limit to the bytes that arrive.
 */
#include "base/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/huge_pages.hpp"

namespace base {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Err<FileError> system_failure(int error_code) {
  return Err(FileError{FileError::Kind::system, error_code, 0});
}

Err<FileError> not_regular() { return Err(FileError{FileError::Kind::not_regular, 0, 0}); }

Err<FileError> too_large(std::uint64_t size) {
  return Err(FileError{FileError::Kind::too_large, 0, size});
}

}  // namespace

std::string system_error_text(int error_code) {
  return std::generic_category().message(error_code);
}

Result<std::string, FileError> read_regular_file(const std::string& path, std::uint64_t max_bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return system_failure(errno);
  if (!S_ISREG(st.st_mode)) return not_regular();
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    return too_large(static_cast<std::uint64_t>(st.st_size));
  }

  // O_NONBLOCK: should the path have been replaced by a FIFO since the test above, opening
  // it must not wait for a writer; the descriptor itself is tested again.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return system_failure(errno);
  struct stat opened {};
  if (::fstat(file.fd, &opened) != 0) return system_failure(errno);
  if (!S_ISREG(opened.st_mode)) return not_regular();

  // One byte past the limit is enough to prove a file too large: with max_bytes 10, filled stops
  // at 11.
  const std::uint64_t cap = max_bytes + 1;
  std::string bytes;
  // The extra byte lets a 100-byte file meet its end without growing the buffer: 100 bytes arrive,
  // and the next read returns 0.
  const auto first = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(opened.st_size) + 1, cap));
  bytes.reserve(first);
  // Must come before resize, which writes zeros and so touches the pages; after reserve, resize
  // does not move the buffer.
  advise_huge_pages(bytes.data(), first);
  bytes.resize(first);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() >= cap) break;
      bytes.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max<std::uint64_t>(bytes.size() * 2, 4096), cap)));
    }
    ssize_t n = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > max_bytes) return too_large(filled);
  bytes.resize(filled);
  return bytes;
}

}  // namespace base
