/*
 * Moves whole buffers through a file descriptor by looping over read or write. Each call retries
 * after EINTR and continues after short counts, and ends with false on any other error or on a
 * zero count.
 */
#include "platform/linux/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace orvex::platform::posix {

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t put = 0;
  while (put < size) {
    ssize_t w = ::write(fd, p + put, size - put);
    if (w < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin forever without progress.
    if (w <= 0) return false;
    put += static_cast<std::size_t>(w);
  }
  return true;
}

bool read_exact(int fd, void* out, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(out);
  std::size_t got = 0;
  while (got < size) {
    ssize_t r = ::read(fd, p + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    // A zero return here is end of file before all `size` bytes arrived.
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool read_to_end(int fd, std::vector<std::uint8_t>& out, std::size_t max, bool& too_long) {
  out.clear();
  too_long = false;
  std::uint8_t chunk[16384];
  for (;;) {
    // One byte past the limit is enough to tell a file that grew after it was measured.
    std::size_t room = max - out.size() + 1;
    ssize_t r = ::read(fd, chunk, room < sizeof chunk ? room : sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    out.insert(out.end(), chunk, chunk + r);
    if (out.size() > max) {
      too_long = true;
      out.clear();
      return false;
    }
  }
}

}  // namespace orvex::platform::posix
