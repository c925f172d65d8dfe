// A platform without a display: "off the UI thread" work and UI posts are queued and run by the test;
// sealing, files and processes are this machine's.
#pragma once

#include <deque>
#include <functional>

#include "platform/native.h"
#include "platform/platform.h"

namespace orvex::testing {

class FakePlatform : public platform::Platform {
 public:
  void run_off_ui_thread(std::function<void()> work) override { background.push_back(std::move(work)); }
  std::shared_ptr<platform::UiLink> ui_link() override { return link; }
  std::optional<std::filesystem::path> user_data_dir() const override { return data_dir; }
  void quit(int status) override { quit_status = status; }
  std::unique_ptr<platform::Sealer> sealer(const std::filesystem::path& folder) override {
    return platform::make_native_sealer(folder);
  }
  platform::FileSystem& files() override { return *file_system; }
  platform::TemporaryFiles& temporary_files() override { return *temporary; }
  platform::ProcessLauncher& process_launcher() override { return *launcher; }

  // Runs queued work until both queues are empty.
  void drain() {
    while (!background.empty() || !ui.empty()) {
      auto& queue = background.empty() ? ui : background;
      auto task = std::move(queue.front());
      queue.pop_front();
      task();
    }
  }

  std::deque<std::function<void()>> background, ui;
  std::shared_ptr<platform::UiLink> link =
      std::make_shared<platform::UiLink>([this](std::function<void()> task) { ui.push_back(std::move(task)); });
  std::optional<std::filesystem::path> data_dir = std::filesystem::temp_directory_path() / "orvex-fake-data";
  std::optional<int> quit_status;
  std::unique_ptr<platform::FileSystem> file_system = platform::make_native_file_system();
  std::unique_ptr<platform::TemporaryFiles> temporary = platform::make_native_temporary_files();
  std::unique_ptr<platform::ProcessLauncher> launcher = platform::make_native_process_launcher();
};

}  // namespace orvex::testing
