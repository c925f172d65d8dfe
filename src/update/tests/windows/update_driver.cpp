// Plays an installed client's page for the Wine release stage (scripts/test-windows-release.sh):
// calls the update commands through the bridge dispatcher, as the page does, with the Windows
// platform pieces, and prints what it saw as one JSON object on standard output.
//
//   update_driver --version V --endpoint URL --pubkey B64 [--ca FILE] [--as EXE] [--restart]
//
// --as names the installed client this run stands for: the installer's restart request carries it.
// Exit status: 0 when the installer was started and the process was told to end, 3 when a step was
// refused or there was no update (the answers are in the output), 2 for bad usage.
#include <windows.h>
#include <shellapi.h>

#include <condition_variable>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge.h"
#include "platform/native.h"
#include "platform/platform.h"
#include "platform/windows/text_windows.h"

namespace orvex::update {
void register_commands(bridge::Dispatcher&, const bridge::Services&);
}

namespace {

using namespace orvex;
using nlohmann::json;

// The launcher of this system, except that the running program is the installed client.
class InstalledClientLauncher final : public platform::ProcessLauncher {
 public:
  explicit InstalledClientLauncher(std::filesystem::path as) : as_(std::move(as)) {}
  std::string start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) override {
    return native_->start_detached(program, args);
  }
  std::string start_detached_fresh(const std::filesystem::path& program,
                                   const std::vector<std::string>& args) override {
    return native_->start_detached_fresh(program, args);
  }
  std::filesystem::path executable_path() override { return as_.empty() ? native_->executable_path() : as_; }

 private:
  std::filesystem::path as_;
  std::unique_ptr<platform::ProcessLauncher> native_ = platform::make_native_process_launcher();
};

// Workers are threads; the "UI thread" is main(), which runs posted tasks until told to stop.
class DriverPlatform final : public platform::Platform {
 public:
  explicit DriverPlatform(std::filesystem::path as) : launcher_(std::move(as)) {}
  ~DriverPlatform() override {
    link_->close();
    for (auto& worker : workers_) worker.join();
  }

  void run_off_ui_thread(std::function<void()> work) override { workers_.emplace_back(std::move(work)); }
  std::shared_ptr<platform::UiLink> ui_link() override { return link_; }
  std::optional<std::filesystem::path> user_data_dir() const override {
    return platform::user_data_dir_for("cn.orvexesports.user");
  }
  std::unique_ptr<platform::Sealer> sealer(const std::filesystem::path& folder) override {
    return platform::make_native_sealer(folder);
  }
  platform::FileSystem& files() override { return *files_; }
  platform::TemporaryFiles& temporary_files() override { return *temporary_; }
  platform::ProcessLauncher& process_launcher() override { return launcher_; }
  void quit(int status) override { quit_status = status; }

  // Runs posted tasks until `done` holds after one of them.
  void run_until(const std::function<bool()>& done) {
    while (!done()) {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return !queue_.empty(); });
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
    }
  }

  std::optional<int> quit_status;

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::shared_ptr<platform::UiLink> link_ = std::make_shared<platform::UiLink>([this](std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
  });
  std::vector<std::thread> workers_;
  InstalledClientLauncher launcher_;
  std::unique_ptr<platform::FileSystem> files_ = platform::make_native_file_system();
  std::unique_ptr<platform::TemporaryFiles> temporary_ = platform::make_native_temporary_files();
};

struct Call {
  std::optional<bridge::Reply> reply;
  std::vector<std::string> sequence;  // event names and "answer", repeats folded
  std::optional<json> started;
  std::uint64_t progress_bytes = 0;
  std::uint64_t progress_events = 0;
};

// Sends one command as the main window's page would and runs the UI loop until it is answered.
Call call(DriverPlatform& platform, const bridge::Dispatcher& dispatcher, const std::string& command, json args) {
  Call out;
  auto note = [&](const std::string& what) {
    if (out.sequence.empty() || out.sequence.back() != what) out.sequence.push_back(what);
  };
  bridge::Invocation invocation;
  invocation.command = command;
  invocation.args = std::move(args);
  invocation.window_label = std::string(bridge::main_window_label);
  invocation.url = "https://orvex.localhost/user/";
  invocation.emit = [&](const json& event) {
    auto name = event.value("event", std::string("?"));
    note(name);
    if (name == "Started") out.started = event["data"];
    if (name == "Progress") {
      ++out.progress_events;
      out.progress_bytes += event["data"]["chunkLength"].get<std::uint64_t>();
    }
  };
  dispatcher.dispatch(std::move(invocation), [&](bridge::Reply reply) {
    note("answer");
    out.reply = std::move(reply);
  });
  platform.run_until([&] { return out.reply.has_value(); });
  return out;
}

json describe(const Call& c) {
  json out = {{"sequence", c.sequence}};
  if (c.reply->withheld) {
    out["answer"] = "withheld";
  } else if (c.reply->ok) {
    out["value"] = c.reply->result;
  } else {
    out["error"] = c.reply->error_text;
  }
  if (c.started) out["started"] = *c.started;
  if (c.progress_events) {
    out["progressBytes"] = c.progress_bytes;
    out["progressEvents"] = c.progress_events;
  }
  return out;
}

std::map<std::string, std::string> parse_arguments(bool& restart) {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::map<std::string, std::string> options;
  for (int i = 1; argv && i < argc; ++i) {
    auto name = platform::windows::narrow(argv[i]);
    if (name == "--restart") {
      restart = true;
    } else if (name.starts_with("--") && i + 1 < argc) {
      options[name.substr(2)] = platform::windows::narrow(argv[++i]);
    } else {
      options["?"] = name;
    }
  }
  ::LocalFree(argv);
  return options;
}

}  // namespace

int main() {
  bool restart = false;
  auto options = parse_arguments(restart);
  for (const char* required : {"version", "endpoint", "pubkey"}) {
    if (!options.contains(required) || options.contains("?")) {
      std::cerr << "usage: update_driver --version V --endpoint URL --pubkey B64 [--ca FILE] [--as EXE] [--restart]\n";
      return 2;
    }
  }
  json report;
  int status = 3;
  {
    DriverPlatform platform(platform::windows::widen(options["as"]));
    bridge::Dispatcher dispatcher;
    bridge::Services services{&platform, options["version"], "cn.orvexesports.user", options["endpoint"],
                              options["pubkey"], options["ca"]};
    update::register_commands(dispatcher, services);

    auto checked = call(platform, dispatcher, "update_check", {{"timeout", 60000}});
    report["check"] = describe(checked);
    if (checked.reply->ok && checked.reply->result.is_object()) {
      auto handle = checked.reply->result["handle"];
      auto downloaded = call(platform, dispatcher, "update_download",
                             {{"handle", handle}, {"timeout", 300000}, {"onProgress", 1}});
      report["download"] = describe(downloaded);
      if (downloaded.reply->ok) {
        auto installed = call(platform, dispatcher, "update_install",
                              {{"updateHandle", handle}, {"bytesHandle", downloaded.reply->result},
                               {"restartAfterInstall", restart}});
        report["install"] = describe(installed);
        if (installed.reply->withheld) {
          // A started installer ends the process: no answer, and the shell is told to quit.
          platform.run_until([&] { return platform.quit_status.has_value(); });
          report["quit"] = *platform.quit_status;
          status = 0;
        }
      }
    }
  }
  std::cout << report.dump() << std::endl;
  return status;
}
