// The file facilities on POSIX.
#pragma once

#include <memory>

#include "platform/files.h"

namespace orvex::platform {

// Returns a new POSIX-backed FileSystem owned by the caller.
std::unique_ptr<FileSystem> make_posix_file_system();

// Writes installer programs into the system temporary folder or a given one.
class PosixTemporaryFiles final : public TemporaryFiles {
 public:
  std::variant<std::filesystem::path, std::string> write_program(std::span<const std::uint8_t> bytes,
                                                                 const std::filesystem::path& dir) override;
};

}  // namespace orvex::platform
