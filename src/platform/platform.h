// What the shell needs from the operating system and the web view, behind one narrow seam.
// The GTK implementation lives in platform/gtk/; tests use a fake.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace orvex::platform {

class Platform {
 public:
  virtual ~Platform() = default;

  // Runs `work` on a worker thread. It must not touch the window or the web view; results go back
  // through post_to_ui.
  virtual void run_off_ui_thread(std::function<void()> work) = 0;

  // Queues `task` to run on the UI thread; callable from any thread.
  virtual void post_to_ui(std::function<void()> task) = 0;

  // The per-user data folder of the application (not created here); nullopt when it cannot be found.
  virtual std::optional<std::filesystem::path> user_data_dir() const = 0;

  // Ends the event loop; the process then exits with `status`.
  virtual void quit(int status) = 0;
};

// $XDG_DATA_HOME/<app id>, or $HOME/.local/share/<app id>; only absolute bases count.
std::optional<std::filesystem::path> user_data_dir_for(std::string_view app_id);

}  // namespace orvex::platform
