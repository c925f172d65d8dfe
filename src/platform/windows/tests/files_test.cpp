// The data folder, and the file steps the remembered-login store takes.
#include <gtest/gtest.h>
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <thread>

#include "platform/native.h"
#include "platform/platform.h"
#include "support.h"

namespace orvex::windows_tests {
namespace {

using platform::FileSystem;

TEST(DataFolder, IsTheAppIdUnderLocalAppData) {
  PWSTR known = nullptr;
  ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)));
  fs::path local(known);
  ::CoTaskMemFree(known);
  wchar_t env[MAX_PATH + 1] = {};
  DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", env, MAX_PATH + 1);
  ASSERT_TRUE(n > 0 && n <= MAX_PATH) << "LOCALAPPDATA is not set";
  EXPECT_TRUE(fs::equivalent(local, fs::path(env)));

  auto folder = platform::user_data_dir_for("cn.orvexesports.user");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, local / L"cn.orvexesports.user");
  EXPECT_FALSE(platform::user_data_dir_for(""));
}

// One version of the file: its number, then a pattern of that number filling the rest, so any
// mix of two versions or a cut-off copy is seen.
std::vector<std::uint8_t> version_bytes(std::uint32_t version) {
  std::vector<std::uint8_t> bytes(200 * 1024 + version % 7);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i < 4 ? version >> (8 * i) : (version * 31 + i) % 251);
  return bytes;
}

bool write_version(FileSystem& files, const fs::path& temp, std::uint32_t version) {
  auto bytes = version_bytes(version);
  auto out = files.create_new(temp);
  if (!out) return false;
  bool ok = out->write(bytes) && out->flush_to_disk();
  return out->close() && ok;
}

TEST(NativeFileSystem, ReplacingWhileReadingShowsOneWholeVersion) {
  TempDir dir;
  auto files = platform::make_native_file_system();
  auto target = dir.path / "remembered-login-v1.bin";
  ASSERT_TRUE(write_version(*files, dir.path / "first.next", 0));
  ASSERT_TRUE(files->rename_replacing(dir.path / "first.next", target));

  constexpr std::uint32_t kVersions = 150;
  std::atomic<bool> writing{true};
  std::atomic<std::uint32_t> failed_step{0};
  std::thread writer([&] {
    for (std::uint32_t v = 1; v <= kVersions && failed_step == 0; ++v) {
      auto temp = dir.path / (".next-" + std::to_string(v));
      if (!write_version(*files, temp, v)) failed_step = v;
      else if (!files->rename_replacing(temp, target)) failed_step = v;
    }
    writing = false;
  });

  // Reads until the writer is done, and at least a few times whatever the scheduling.
  std::vector<std::string> faults;
  std::uint32_t reads = 0, last_seen = 0;
  auto reader = platform::make_native_file_system();
  while (writing || reads < 5) {
    std::vector<std::uint8_t> got;
    auto status = reader->read_all(target, got);
    ++reads;
    if (status != FileSystem::ReadStatus::ok) {
      faults.push_back("read " + std::to_string(reads) + " failed");
      continue;
    }
    std::uint32_t v = got.size() >= 4 ? got[0] | got[1] << 8 | got[2] << 16 | static_cast<std::uint32_t>(got[3]) << 24 : 0;
    if (v > kVersions || got != version_bytes(v)) faults.push_back("read " + std::to_string(reads) + " is torn");
    else if (v < last_seen) faults.push_back("read " + std::to_string(reads) + " went back to an older version");
    else last_seen = v;
  }
  writer.join();

  EXPECT_EQ(failed_step, 0u) << "replacing failed at version " << failed_step;
  EXPECT_TRUE(faults.empty()) << faults.size() << " bad reads of " << reads << ", first: " << faults.front();
  std::vector<std::uint8_t> last;
  ASSERT_EQ(reader->read_all(target, last), FileSystem::ReadStatus::ok);
  EXPECT_EQ(last, version_bytes(kVersions));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << "a temporary copy is left";
}

TEST(NativeFileSystem, ReadAndRemoveTellMissingFromRefused) {
  TempDir dir;
  auto files = platform::make_native_file_system();
  std::vector<std::uint8_t> out{1, 2, 3};
  EXPECT_EQ(files->read_all(dir.path / "missing.bin", out), FileSystem::ReadStatus::not_found);
  EXPECT_EQ(files->read_all(dir.path / "no-folder" / "missing.bin", out), FileSystem::ReadStatus::not_found);
  EXPECT_EQ(files->read_all(dir.path, out), FileSystem::ReadStatus::failed);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3})) << "a failed read changed the output";

  auto file = dir.path / "file.bin";
  ASSERT_TRUE(write_version(*files, file, 3));
  EXPECT_EQ(files->create_new(file), nullptr) << "create_new opened an existing file";
  ASSERT_EQ(files->read_all(file, out), FileSystem::ReadStatus::ok);
  EXPECT_EQ(out, version_bytes(3));
  EXPECT_EQ(files->remove(file), FileSystem::RemoveStatus::removed);
  EXPECT_EQ(files->remove(file), FileSystem::RemoveStatus::not_found);
  EXPECT_EQ(files->remove(dir.path / "no-folder" / "file.bin"), FileSystem::RemoveStatus::not_found);
}

}  // namespace
}  // namespace orvex::windows_tests
