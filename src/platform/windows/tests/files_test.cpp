// The data folder, and the file steps the remembered-login store takes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/native.h"
#include "platform/platform.h"
#include "support.h"

namespace orvex::windows_tests {
namespace {

using platform::FileSystem;

TEST(DataFolder, IsTheAppIdUnderLocalAppData) {
  wchar_t local[MAX_PATH + 1] = {};
  DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH + 1);
  ASSERT_TRUE(n > 0 && n <= MAX_PATH) << "LOCALAPPDATA is not set";

  // The data folder should be LOCALAPPDATA plus the id. fs::equivalent compares the real folders,
  // so differences in spelling or separators do not matter.
  auto folder = platform::user_data_dir_for("cn.orvexesports.user");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->filename(), fs::path(L"cn.orvexesports.user"));
  EXPECT_TRUE(fs::equivalent(folder->parent_path(), fs::path(local))) << utf8(*folder);
  EXPECT_FALSE(platform::user_data_dir_for(""));
}

// One version of the file: its number, then a pattern of that number filling the rest, so any
// mix of two versions or a cut-off copy is seen.
std::vector<std::uint8_t> version_bytes(std::uint32_t version) {
  // The length varies with version % 7, so a copy cut short or mixed with another version differs
  // in size as well as in content.
  std::vector<std::uint8_t> bytes(96 * 1024 + version % 7);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i < 4 ? version >> (8 * i) : (version * 31 + i) % 251);
  return bytes;
}

bool write_version(FileSystem& files, const fs::path& temp, std::uint32_t version) {
  auto bytes = version_bytes(version);
  auto out = files.create_new(temp);
  if (!out) return false;
  bool ok = out->write(bytes) && out->flush_to_disk();
  // close runs even after a failed write, so the handle is released before the result is reported.
  return out->close() && ok;
}

constexpr std::uint64_t kReadLimit = 1 << 20;

TEST(NativeFileSystem, ReplacingWhileReadingShowsOneWholeVersion) {
  TempDir dir;
  auto files = platform::make_native_file_system();
  auto target = dir.path / "remembered-login-v1.bin";
  // Version 0 is put in place first, so the reader always finds a target file.
  ASSERT_TRUE(write_version(*files, dir.path / "first.next", 0));
  ASSERT_TRUE(files->rename_replacing(dir.path / "first.next", target));

  // A system may refuse to replace a file while it is open (Wine does, as Windows does without
  // POSIX renames). The writer then has the reader pause and replaces it again, so every version
  // lands and the reads see many of them.
  constexpr std::uint32_t kVersions = 60;
  std::mutex mutex;
  std::condition_variable changed;
  bool pause_wanted = false, reader_paused = false, writing = true;
  std::uint32_t refused = 0, failed_version = 0;
  std::thread writer([&] {
    for (std::uint32_t v = 1; v <= kVersions && failed_version == 0; ++v) {
      auto temp = dir.path / (".next-" + std::to_string(v));
      // A version that cannot be written stops the writer's loop through failed_version.
      if (!write_version(*files, temp, v)) {
        failed_version = v;
      } else if (!files->rename_replacing(temp, target)) {
        std::unique_lock lock(mutex);
        ++refused;
        pause_wanted = true;
        // When a replace is refused, the writer waits until the reader holds no handle, then tries
        // again. A second refusal is a real failure.
        changed.wait(lock, [&] { return reader_paused; });
        if (!files->rename_replacing(temp, target)) failed_version = v;
        pause_wanted = false;
        changed.notify_all();
      }
    }
    std::lock_guard lock(mutex);
    writing = false;
  });

  std::vector<std::string> faults;
  std::uint32_t reads = 0, last_seen = 0;
  auto reader = platform::make_native_file_system();
  for (;;) {
    {
      std::unique_lock lock(mutex);
      // Reading goes on until the writer has finished and at least five reads have been made.
      if (!writing && reads >= 5) break;
      // The reader pauses only between reads, so no handle of its own is open while the writer
      // retries.
      if (pause_wanted) {
        reader_paused = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !pause_wanted; });
        reader_paused = false;
      }
    }
    std::vector<std::uint8_t> got;
    auto status = reader->read_all(target, got, kReadLimit);
    ++reads;
    // Reads the version back from the first four bytes; a read shorter than that decodes as 0.
    std::uint32_t v = got.size() >= 4 ? got[0] | got[1] << 8 | got[2] << 16 | static_cast<std::uint32_t>(got[3]) << 24 : 0;
    if (status != FileSystem::ReadStatus::ok) faults.push_back("read " + std::to_string(reads) + " failed");
    else if (v > kVersions || got != version_bytes(v)) faults.push_back("read " + std::to_string(reads) + " is torn");
    else if (v < last_seen) faults.push_back("read " + std::to_string(reads) + " went back to an older version");
    else last_seen = v;
  }
  writer.join();

  ::testing::Test::RecordProperty("replacements_refused_while_reading", static_cast<int>(refused));
  EXPECT_EQ(failed_version, 0u) << "version " << failed_version << " could not be written or put in place";
  EXPECT_TRUE(faults.empty()) << faults.size() << " bad reads of " << reads << ", first: " << faults.front();
  std::vector<std::uint8_t> last;
  ASSERT_EQ(reader->read_all(target, last, kReadLimit), FileSystem::ReadStatus::ok);
  // After the writer finishes, the target must hold the last version.
  EXPECT_EQ(last, version_bytes(kVersions));
}

// Whether this system renames with POSIX semantics (Windows 10 1709 and later, on NTFS): only then
// can a file another handle reads be replaced.
bool system_has_posix_rename() {
  TempDir scratch;
  auto from = scratch.path / "from", to = scratch.path / "to";
  write_bytes(from, bytes_of("a"));
  write_bytes(to, bytes_of("b"));
  // Opens and renames the source file exactly as posix_rename does, to learn whether the system
  // accepts the call.
  HANDLE h = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring& name = to.native();
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // Here the SDK's Flags member is set directly, and the vector's zero fill leaves RootDirectory
  // null and terminates the name.
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  // FileRenameInfoEx; mingw-w64 names it only for a newer _WIN32_WINNT than the client's.
  bool ok = ::SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), info,
                                         static_cast<DWORD>(buffer.size()));
  ::CloseHandle(h);
  return ok;
}

// Holds the target open with delete sharing across the replace, as read_all does. The replace must
// still succeed, and the new bytes must be what is read afterwards.
TEST(NativeFileSystem, ReplacesAFileAnotherHandleIsReading) {
  if (!system_has_posix_rename()) GTEST_SKIP() << "this system cannot replace an open file (no POSIX rename)";
  TempDir dir;
  auto files = platform::make_native_file_system();
  auto target = dir.path / "remembered-login-v1.bin";
  write_bytes(target, version_bytes(1));
  ASSERT_TRUE(write_version(*files, dir.path / "next", 2));
  // Opened as read_all opens it, and as a virus scanner might.
  HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(files->rename_replacing(dir.path / "next", target)) << "error " << ::GetLastError();
  ::CloseHandle(held);
  std::vector<std::uint8_t> got;
  ASSERT_EQ(files->read_all(target, got, kReadLimit), FileSystem::ReadStatus::ok);
  EXPECT_EQ(got, version_bytes(2));
}

// Checks each status: a missing file or folder gives not_found, a directory gives failed, and an
// over-limit file gives too_large. None of these changes the output vector.
TEST(NativeFileSystem, ReadAndRemoveTellMissingFromRefused) {
  TempDir dir;
  auto files = platform::make_native_file_system();
  std::vector<std::uint8_t> out{1, 2, 3};
  EXPECT_EQ(files->read_all(dir.path / "missing.bin", out, kReadLimit), FileSystem::ReadStatus::not_found);
  EXPECT_EQ(files->read_all(dir.path / "no-folder" / "missing.bin", out, kReadLimit), FileSystem::ReadStatus::not_found);
  EXPECT_EQ(files->read_all(dir.path, out, kReadLimit), FileSystem::ReadStatus::failed);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3})) << "a failed read changed the output";

  auto file = dir.path / "file.bin";
  ASSERT_TRUE(write_version(*files, file, 3));
  EXPECT_EQ(files->create_new(file), nullptr) << "create_new opened an existing file";
  std::vector<std::uint8_t> kept{7};
  // A limit of one byte is far below the file's roughly 96 KiB, so the size check refuses it
  // before any read.
  EXPECT_EQ(files->read_all(file, kept, 1), FileSystem::ReadStatus::too_large);
  EXPECT_EQ(kept, std::vector<std::uint8_t>{7}) << "a refused read changed the output";
  ASSERT_EQ(files->read_all(file, out, kReadLimit), FileSystem::ReadStatus::ok);
  EXPECT_EQ(out, version_bytes(3));
  EXPECT_EQ(files->remove(file), FileSystem::RemoveStatus::removed);
  EXPECT_EQ(files->remove(file), FileSystem::RemoveStatus::not_found);
  EXPECT_EQ(files->remove(dir.path / "no-folder" / "file.bin"), FileSystem::RemoveStatus::not_found);
}

}  // namespace
}  // namespace orvex::windows_tests
