// Whole reads and writes on a file descriptor, retried across interruptions and short counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvex::platform::posix {

bool write_all(int fd, const void* data, std::size_t size);
// Exactly `size` bytes; false on an error or an early end.
bool read_exact(int fd, void* out, std::size_t size);
// Everything up to the end, when that is at most `max` bytes; `too_long` says when it was more
// (nothing past the first `max` + 1 bytes is read).
bool read_to_end(int fd, std::vector<std::uint8_t>& out, std::size_t max, bool& too_long);

}  // namespace orvex::platform::posix
