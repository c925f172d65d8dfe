// What the shell needs from the operating system and the web view, behind one narrow seam.
// The GTK implementation lives in platform/gtk/; tests use a fake.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/seal.h"

namespace orvex::platform {

// What work off the UI thread holds instead of the platform: it stays valid after the shell has
// gone. Once the shell starts shutting down, posted tasks are dropped and stopping() is true, so
// long work (a download) gives up instead of outliving what it would report to.
class UiLink {
 public:
  using Poster = std::function<void(std::function<void()>)>;
  explicit UiLink(Poster poster) : poster_(std::move(poster)) {}

  // Queues `task` on the UI thread; callable from any thread.
  void post(std::function<void()> task);
  bool stopping() const { return stopping_.load(); }
  // The platform's shutdown: from now on posts are dropped. Waits for a post in progress.
  void close();

 private:
  std::mutex mutex_;
  Poster poster_;
  std::atomic<bool> stopping_{false};
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Runs `work` on a worker thread. It must not touch the window or the web view; results go back
  // through ui_link(). The platform waits for running work before it goes away.
  virtual void run_off_ui_thread(std::function<void()> work) = 0;

  virtual std::shared_ptr<UiLink> ui_link() = 0;
  void post_to_ui(std::function<void()> task) { ui_link()->post(std::move(task)); }

  // The per-user data folder of the application (not created here); nullopt when it cannot be found.
  virtual std::optional<std::filesystem::path> user_data_dir() const = 0;

  // Sealing for the current user (the role DPAPI plays on Windows); its key lives in `data_folder`.
  virtual std::unique_ptr<Sealer> sealer(const std::filesystem::path& data_folder) = 0;
  // These live as long as the platform and may be used from its workers.
  virtual FileSystem& files() = 0;
  virtual TemporaryFiles& temporary_files() = 0;
  virtual ProcessLauncher& process_launcher() = 0;

  // Ends the event loop; the process then exits with `status`. UI thread only.
  virtual void quit(int status) = 0;
};

// Where the user's data of `app_id` lives: Local AppData\<app id> on Windows; on Linux
// $XDG_DATA_HOME/<app id>, or $HOME/.local/share/<app id> (only absolute bases count).
std::optional<std::filesystem::path> user_data_dir_for(std::string_view app_id);

}  // namespace orvex::platform
