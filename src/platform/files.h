// Files the shell writes: the remembered-login file beside its temporary copies, and the update
// installer in the temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace orvex::platform {

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  virtual bool flush_to_disk() = 0;
  virtual bool close() = 0;
};

// The file steps the remembered-login store needs, so tests can make each one fail.
class FileSystem {
 public:
  enum class ReadStatus { ok, not_found, failed, too_large };
  enum class RemoveStatus { removed, not_found, failed };
  virtual ~FileSystem() = default;
  // The whole of `file` when it is a regular file of at most `max_bytes`, checked before reading.
  // Never waits (a FIFO or device in its place fails at once) and never follows a final link.
  virtual ReadStatus read_all(const std::filesystem::path& file, std::vector<std::uint8_t>& out,
                              std::uint64_t max_bytes) = 0;
  virtual bool create_directories(const std::filesystem::path& dir) = 0;
  // Fails if the file already exists.
  virtual std::unique_ptr<WritableFile> create_new(const std::filesystem::path& file) = 0;
  virtual bool rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual RemoveStatus remove(const std::filesystem::path& file) = 0;
  virtual std::uint64_t process_id() = 0;
};

class TemporaryFiles {
 public:
  virtual ~TemporaryFiles() = default;
  // Writes `bytes` to a new file that only this user may read and run, in `dir` (empty: the
  // system's temporary folder). The file's path, or a description of the failure.
  virtual std::variant<std::filesystem::path, std::string> write_program(std::span<const std::uint8_t> bytes,
                                                                         const std::filesystem::path& dir) = 0;
};

}  // namespace orvex::platform
