/*
 * Implements the file system and temporary-file interfaces with POSIX calls: capped whole-file
 * reads, exclusive creation of new files wrapped as writable handles, renames made durable, and
 * removal. PosixFile owns one descriptor and closes it at most once. Its write and flush_to_disk
 * calls come before rename_replacing, so the data is on disk before the name changes.
 * write_program puts an executable installer into a uniquely named temporary file.
 */
#include "platform/linux/files_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/linux/fd_io.h"

namespace orvex::platform {
namespace {

class PosixFile final : public WritableFile {
public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool write(std::span<const std::uint8_t> bytes) override { return posix::write_all(fd_, bytes.data(), bytes.size()); }
  bool flush_to_disk() override { return ::fsync(fd_) == 0; }
  // Clearing fd_ first keeps the destructor from closing the descriptor a second time, whatever
  // close returns.
  bool close() override {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

private:
  int fd_;
};

class PosixFileSystem final : public FileSystem {
public:
  ReadStatus read_all(const std::filesystem::path& file, std::vector<std::uint8_t>& out,
                      std::uint64_t max_bytes) override {
    out.clear();
    // Non-blocking, so a FIFO put in the file's place cannot hold the caller at the open.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A missing file, or a non-directory in the path, reads as not_found. Any other open error,
    // including a symbolic link refused by O_NOFOLLOW, is failed.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadStatus::not_found : ReadStatus::failed;
    struct stat st {};
    ReadStatus status = ReadStatus::failed;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      // Capping at SIZE_MAX - 1 keeps the one-byte overshoot in read_to_end from overflowing.
      auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, SIZE_MAX - 1));
      // The size from fstat rejects an oversized file before any read; read_to_end still catches a
      // file that grew after this check.
      bool too_long = static_cast<std::uint64_t>(st.st_size) > max_bytes;
      if (!too_long && posix::read_to_end(fd, out, limit, too_long)) status = ReadStatus::ok;
      if (too_long) status = ReadStatus::too_large;
    }
    ::close(fd);
    return status;
  }

  bool create_directories(const std::filesystem::path& dir) override {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Also returns false when the path exists but is not a directory.
    return !ec && std::filesystem::is_directory(dir, ec);
  }

  std::unique_ptr<WritableFile> create_new(const std::filesystem::path& file) override {
    // O_EXCL makes this fail when the file already exists, so an existing file is never truncated
    // or reused.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }

  bool rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    // Make the rename itself durable; the data is already flushed.
    int dir = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return true;
  }

  RemoveStatus remove(const std::filesystem::path& file) override {
    if (::unlink(file.c_str()) == 0) return RemoveStatus::removed;
    return errno == ENOENT || errno == ENOTDIR ? RemoveStatus::not_found : RemoveStatus::failed;
  }

  std::uint64_t process_id() override { return static_cast<std::uint64_t>(::getpid()); }
};

}  // namespace

std::unique_ptr<FileSystem> make_posix_file_system() { return std::make_unique<PosixFileSystem>(); }

std::variant<std::filesystem::path, std::string> PosixTemporaryFiles::write_program(
    std::span<const std::uint8_t> bytes, const std::filesystem::path& dir) {
  std::error_code ec;
  auto folder = dir.empty() ? std::filesystem::temp_directory_path(ec) : dir;
  if (ec) return std::string("no temporary folder for the installer");
  std::string pattern = (folder / "orvex-update-XXXXXX").string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return std::string("cannot create the installer file: ") + std::strerror(errno);
  std::filesystem::path written = pattern;
  // Mode 0700 lets only the owner run the installer, and fsync puts its bytes on disk before it
  // can be started.
  bool ok = posix::write_all(fd, bytes.data(), bytes.size()) && ::fchmod(fd, 0700) == 0 && ::fsync(fd) == 0;
  // The close runs even after an earlier failure, and its result is combined with the others.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(written.c_str());
    return std::string("cannot write the installer file");
  }
  return written;
}

}  // namespace orvex::platform
