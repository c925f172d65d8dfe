// The whole update as the shell runs it: check, download and install against the sandbox's signed
// release, with the real Windows launcher and temporary files. The release is the probe program,
// so the installer's start can be seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/windows/files_windows.h"
#include "support.h"
#include "update/update.h"

namespace orvex::windows_tests {
namespace {

using nlohmann::json;

// The installers the Windows temporary files left in `folder`.
std::vector<fs::path> installer_copies(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().wstring().starts_with(L"orvex-update-")) out.push_back(entry.path());
  return out;
}

// The installer owns its file; once it has ended the test tidies up after it. The system's
// temporary folder outlives the test, so this is worth a short wait, but no failure.
void remove_when_ended(const fs::path& file) {
  std::error_code ec;
  for (int attempt = 0; attempt < 100 && !fs::remove(file, ec) && fs::exists(file, ec); ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

struct UpdateFlow : ::testing::Test {
  Sandbox sandbox;
  std::vector<std::uint8_t> installer;
  platform::WindowsProcessLauncher launcher;
  platform::WindowsTemporaryFiles temporary_files;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(load_sandbox(sandbox));
    installer = read_bytes(probe_program());
    ASSERT_FALSE(installer.empty());
  }

  update::Settings settings(const fs::path& temp_dir) const {
    update::Settings s;
    s.current_version = "0.0.1";
    s.endpoint = sandbox.tls_origin + "/updates/windows/latest.json";
    s.pubkey = sandbox.pubkey;
    s.extra_ca_file = sandbox.ca_file;
    s.temp_dir = temp_dir;
    return s;
  }

  // Check and download; the handles of the release and of its verified bytes.
  std::pair<std::uint64_t, std::uint64_t> fetch(update::Updater& updater) {
    update::RequestOptions options;
    options.timeout_ms = 60000;
    auto checked = updater.check(options);
    EXPECT_TRUE(checked.ok) << checked.error;
    if (!checked.ok || !checked.value.is_object()) return {0, 0};
    EXPECT_EQ(checked.value["version"], sandbox.release_version);

    std::vector<json> events;
    auto downloaded = updater.download(checked.value["handle"].get<std::uint64_t>(), options,
                                       [&](const json& event) { events.push_back(event); });
    EXPECT_TRUE(downloaded.ok) << downloaded.error;
    if (!downloaded.ok) return {0, 0};
    std::uint64_t progressed = 0;
    for (const auto& e : events)
      if (e["event"] == "Progress") progressed += e["data"]["chunkLength"].get<std::uint64_t>();
    EXPECT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (json{{"event", "Started"}, {"data", {{"contentLength", installer.size()}}}}));
    EXPECT_EQ(events.back(), (json{{"event", "Finished"}}));
    EXPECT_EQ(progressed, installer.size());
    return {checked.value["handle"].get<std::uint64_t>(), downloaded.value.get<std::uint64_t>()};
  }
};

TEST_F(UpdateFlow, InstallStartsTheVerifiedInstallerWithTheAgreedArgumentsThenEnds) {
  struct Case {
    const char* what;
    bool restart;
    bool own_temp_dir;
  };
  for (auto c : {Case{"restart, in the system's temporary folder", true, false},
                 Case{"no restart, in a given folder", false, true}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::path temp_dir = c.own_temp_dir ? dir.path / "updates" : fs::path();
    if (c.own_temp_dir) fs::create_directories(temp_dir);
    fs::path expected_folder = c.own_temp_dir ? temp_dir : fs::temp_directory_path();

    // When the process is told to end, the installer must already be written where it belongs.
    auto earlier = installer_copies(expected_folder);
    int ended = 0;
    fs::path written;
    update::Updater updater(settings(temp_dir), launcher, temporary_files, [&] {
      ++ended;
      for (const auto& file : installer_copies(expected_folder))
        if (std::find(earlier.begin(), earlier.end(), file) == earlier.end() && read_bytes(file) == installer)
          written = file;
    });
    auto [release, bytes] = fetch(updater);
    ASSERT_NE(bytes, 0u);

    auto record = dir.path / "installer-run.bin";
    expect_probe_output(record);
    auto installed = updater.install(release, bytes, c.restart);
    ASSERT_TRUE(installed.ok) << installed.error;
    EXPECT_EQ(ended, 1);
    ASSERT_FALSE(written.empty()) << "no new copy of the installer in " << utf8(expected_folder);

    auto run = wait_for_probe(record);
    ASSERT_TRUE(run) << "the installer never ran";
    EXPECT_TRUE(fs::equivalent(run->program, written)) << utf8(run->program);
    std::vector<std::string> expected{"--passive", "--update"};
    if (c.restart) {
      expected.push_back("--restart");
      expected.push_back(utf8(this_executable()));
    }
    EXPECT_EQ(run->args, expected);
    remove_when_ended(written);
  }
}

TEST_F(UpdateFlow, AnInstallerThatCannotBeWrittenDoesNotEndTheProcess) {
  TempDir dir;
  int ended = 0;
  update::Updater updater(settings(dir.path / "no such folder"), launcher, temporary_files, [&] { ++ended; });
  auto [release, bytes] = fetch(updater);
  ASSERT_NE(bytes, 0u);
  auto installed = updater.install(release, bytes, true);
  EXPECT_FALSE(installed.ok);
  EXPECT_FALSE(installed.error.empty());
  EXPECT_EQ(ended, 0);
}

}  // namespace
}  // namespace orvex::windows_tests
