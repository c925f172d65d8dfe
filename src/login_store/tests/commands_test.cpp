/*
 * Drives the three remembered-login commands through a bridge dispatcher, the way a page would,
 * and checks both the answers and the file left on disk. Most tests use a fake platform whose
 * store work runs only when drained, so each call can confirm that no answer arrives before the
 * background work runs. A threaded platform with four jittered workers checks that a save followed
 * at once by a clear ends with nothing stored, across thousands of rounds. A flaky platform shows
 * the queue keeps serving commands after one task loses its answer or cannot get a worker.
 */
#include <chrono>
#include <condition_variable>
#include <random>
#include <thread>

#include "bridge/bridge.h"
#include "fake_platform.h"
#include "fixture.h"

namespace orvex::login_store {
// register_commands is not declared in the store header, so the test declares it here in order to
// call it.
void register_commands(bridge::Dispatcher&, const bridge::Services&);
}

namespace orvex::login_store::testing {
namespace {

using nlohmann::json;

// Each Bridge gets its own temporary folder as the data folder and a fresh dispatcher with the
// commands registered.
struct Bridge {
  TempDir dir;
  orvex::testing::FakePlatform platform;
  bridge::Dispatcher dispatcher;
  Bridge() {
    platform.data_dir = dir.path / "cn.orvexesports.user";
    bridge::Services services{&platform, "0.3.65", "cn.orvexesports.user", "", "", ""};
    services.trust.development_origin = true;  // as in a test build
    register_commands(dispatcher, services);
  }
  // The defaults, the main window and a login page of the embedded origin, pass the access policy.
  bridge::Reply call(const std::string& command, json args = json::object(), std::string label = "main",
                     std::optional<std::string> url = "orvex://localhost/user/login/") {
    std::optional<bridge::Reply> reply;
    bridge::Invocation inv;
    inv.command = command;
    inv.args = std::move(args);
    inv.window_label = std::move(label);
    inv.url = std::move(url);
    dispatcher.dispatch(std::move(inv), [&](bridge::Reply r) { reply = std::move(r); });
    // Refusals answer at once with nothing queued, which this allows; an answer while store work
    // is still queued would mean the store had answered on the UI thread.
    EXPECT_FALSE(reply.has_value() && !platform.background.empty()) << "store work must not answer on the UI thread";
    // Runs the queued store work and the answer it posts back.
    platform.drain();
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(bridge::Reply::error("no answer"));
  }
  fs::path file() const { return *platform.data_dir / "remembered-login-v1.bin"; }
};

TEST(LoginBridgeCommands, SaveLoadClearFromTheMainWindow) {
  Bridge b;
  // The tab checks that a control character in a password survives escaping, sealing, unsealing
  // and parsing.
  auto saved = b.call("save_remembered_login", {{"username", "玩家"}, {"password", "pw\t1"}});
  ASSERT_TRUE(saved.ok) << saved.error_text;
  EXPECT_EQ(saved.result, json({{"saved", true}}));
  EXPECT_TRUE(fs::exists(b.file()));

  // Any page of the embedded origin, and the development origin, may use the store.
  for (const char* url : {"orvex://localhost/worker/pool/", "http://127.0.0.1:8743/user/login"}) {
    auto loaded = b.call("load_remembered_login", json::object(), "main", url);
    ASSERT_TRUE(loaded.ok) << url << ": " << loaded.error_text;
    EXPECT_EQ(loaded.result, json({{"supported", true}, {"credentials", {{"username", "玩家"}, {"password", "pw\t1"}}}}));
  }
  auto cleared = b.call("clear_remembered_login");
  ASSERT_TRUE(cleared.ok);
  EXPECT_EQ(cleared.result, json({{"cleared", true}}));
  EXPECT_FALSE(fs::exists(b.file()));
}

TEST(LoginBridgeCommands, AccessPolicyAndArgumentChecksComeFirst) {
  Bridge b;
  ASSERT_TRUE(b.call("save_remembered_login", {{"username", "alice"}, {"password", "pw"}}).ok);
  // Snapshot of the stored bytes, compared after every refused call below.
  auto before = read_file(b.file());

  struct Case {
    const char* command;
    json args;
    std::string label;
    std::optional<std::string> url;
    std::string_view error;
  } cases[] = {
      {"load_remembered_login", json::object(), "other", "orvex://localhost/user/login/", bridge::text::main_window_only},
      {"clear_remembered_login", json::object(), "other", "orvex://localhost/user/login/", bridge::text::main_window_only},
      {"save_remembered_login", {{"username", "x"}, {"password", "y"}}, "main", "https://example.com/", bridge::text::main_window_only},
      {"clear_remembered_login", json::object(), "main", "https://127.0.0.1:8743/", bridge::text::main_window_only},
      {"clear_remembered_login", json::object(), "main", "orvex://user:pw@localhost/user/", bridge::text::main_window_only},
      {"load_remembered_login", json::object(), "main", std::nullopt, bridge::text::window_unverifiable},
      // Argument errors win over the access policy.
      {"save_remembered_login", {{"username", "x"}}, "other", "https://example.com/", bridge::text::bad_arguments},
      {"save_remembered_login", {{"username", 5}, {"password", "y"}}, "main", "orvex://localhost/user/", bridge::text::bad_arguments},
  };
  // Each case must be refused with its exact message and leave the file byte for byte unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.label + " " + c.url.value_or("(none)"));
    auto r = b.call(c.command, c.args, c.label, c.url);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error_text, c.error);
    EXPECT_EQ(read_file(b.file()), before) << "a refused call does not touch the file";
  }
  // This call passes the access policy, so the refusal comes from the store's own validity check:
  // the newline makes the username unacceptable.
  EXPECT_EQ(b.call("save_remembered_login", {{"username", "a\nb"}, {"password", "y"}}).error_text,
            message::kInvalidCredentials);
}

TEST(LoginBridgeCommands, WithoutDataFolder) {
  Bridge b;
  // run_store_command asks for the data folder on every call, so clearing it after registration
  // takes effect at once.
  b.platform.data_dir = std::nullopt;
  EXPECT_EQ(b.call("load_remembered_login").error_text, message::kNoDataFolder);
  EXPECT_EQ(b.call("save_remembered_login", {{"username", "a"}, {"password", "b"}}).error_text, message::kNoDataFolder);
}

// Real workers that, like the shell's pool, may start queued work in any order (each waits a random
// moment after taking a job, as a preempted thread would), and a UI thread that is the test's own.
class ThreadedPlatform final : public platform::Platform {
 public:
  explicit ThreadedPlatform(fs::path data) : data_(std::move(data)) {
    // Four workers, so two queued jobs can run on different threads at the same time.
    for (int i = 0; i < 4; ++i) workers_.emplace_back([this] { work(); });
  }
  ~ThreadedPlatform() override {
    // The link is closed first; workers then keep taking jobs until the queue is empty and only
    // then return, so every job queued before shutdown still runs.
    link_->close();
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
  }
  void run_off_ui_thread(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(work));
    }
    wake_.notify_one();
  }
  std::shared_ptr<platform::UiLink> ui_link() override { return link_; }
  std::optional<fs::path> user_data_dir() const override { return data_; }
  void quit(int) override {}
  std::unique_ptr<platform::Sealer> sealer(const fs::path& folder) override {
    return platform::make_native_sealer(folder);
  }
  platform::FileSystem& files() override { return *files_; }
  platform::TemporaryFiles& temporary_files() override { return *temporary_; }
  platform::ProcessLauncher& process_launcher() override { return *launcher_; }

  // Runs UI tasks as they are posted until `done()` holds.
  void run_ui_until(const std::function<bool()>& done) {
    // done() is tested before each wait, so the loop returns without blocking once both answers
    // are in.
    while (!done()) {
      std::unique_lock lock(mutex_);
      ui_ready_.wait(lock, [this] { return !ui_.empty(); });
      auto task = std::move(ui_.front());
      ui_.pop_front();
      lock.unlock();
      task();
    }
  }

 private:
  void work() {
    // Each worker seeds its own generator, so the workers do not share random state.
    std::minstd_rand jitter(std::random_device{}());
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      // With stop_ set, a worker leaves only when no job is left.
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      // A pause of 0 to 49 microseconds after taking a job lets a job queued later, on another
      // worker, start first; only the store's serial queue keeps the commands in order.
      std::this_thread::sleep_for(std::chrono::microseconds(jitter() % 50));
      job();
    }
  }

  fs::path data_;
  std::unique_ptr<platform::FileSystem> files_ = platform::make_native_file_system();
  std::unique_ptr<platform::TemporaryFiles> temporary_ = platform::make_native_temporary_files();
  std::unique_ptr<platform::ProcessLauncher> launcher_ = platform::make_native_process_launcher();
  std::mutex mutex_;
  std::condition_variable wake_, ui_ready_;
  std::deque<std::function<void()>> jobs_, ui_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
  // Posted UI tasks join ui_ under the same mutex that run_ui_until waits on, and wake it.
  std::shared_ptr<platform::UiLink> link_ = std::make_shared<platform::UiLink>([this](std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      ui_.push_back(std::move(task));
    }
    ui_ready_.notify_one();
  });
};

// The real worker pool drops what a task throws and goes on.
void drain_like_the_pool(orvex::testing::FakePlatform& platform) {
  // Each throw is swallowed and draining starts again, until one drain returns normally.
  for (;;) {
    try {
      platform.drain();
      return;
    } catch (...) {
    }
  }
}

struct FlakyPlatform : orvex::testing::FakePlatform {
  int workers_refused = 0;
  // Throws for the next workers_refused calls, then hands work to the fake platform as usual.
  void run_off_ui_thread(std::function<void()> work) override {
    if (workers_refused > 0) {
      --workers_refused;
      throw std::runtime_error("no worker");
    }
    FakePlatform::run_off_ui_thread(std::move(work));
  }
};

// A store task that throws outside its lock frame loses its own answer, and a command whose worker
// cannot start is refused; either way the commands after it are served.
TEST(LoginBridgeCommands, TheStoreQueueOutlivesAFailedTask) {
  enum class Fault { answer_cannot_be_posted, worker_cannot_start };
  for (auto fault : {Fault::answer_cannot_be_posted, Fault::worker_cannot_start}) {
    SCOPED_TRACE(fault == Fault::answer_cannot_be_posted ? "the answer cannot be posted" : "no worker starts");
    TempDir dir;
    FlakyPlatform platform;
    platform.data_dir = dir.path / "cn.orvexesports.user";
    bridge::Dispatcher dispatcher;
    register_commands(dispatcher, bridge::Services{&platform, "0.3.65", "cn.orvexesports.user", "", "", ""});
    if (fault == Fault::answer_cannot_be_posted) {
      // Only the first post throws, which loses the first save's answer; later answers go to the
      // UI list as usual.
      platform.link = std::make_shared<orvex::platform::UiLink>([&platform, posts = 0](std::function<void()> task) mutable {
        if (posts++ == 0) throw std::runtime_error("cannot post");
        platform.ui.push_back(std::move(task));
      });
    } else {
      platform.workers_refused = 1;
    }
    auto call = [&](const char* command, json args) {
      std::optional<bridge::Reply> reply;
      bridge::Invocation inv;
      inv.command = command;
      inv.args = std::move(args);
      inv.window_label = "main";
      inv.url = "orvex://localhost/user/login/";
      dispatcher.dispatch(std::move(inv), [&reply](bridge::Reply r) { reply = std::move(r); });
      drain_like_the_pool(platform);
      return reply;
    };
    auto first = call("save_remembered_login", {{"username", "alice"}, {"password", "pw"}});
    // Only a refused worker gives the first save an answer (not_available); a lost post leaves it
    // unanswered, so it is not checked in that case.
    if (fault == Fault::worker_cannot_start) {
      ASSERT_TRUE(first.has_value());
      EXPECT_EQ(first->error_text, bridge::text::not_available);
    }
    auto saved = call("save_remembered_login", {{"username", "bob"}, {"password", "pw2"}});
    ASSERT_TRUE(saved.has_value()) << "a command after the failed one is answered";
    EXPECT_TRUE(saved->ok) << saved->error_text;
    auto loaded = call("load_remembered_login", json::object());
    ASSERT_TRUE(loaded.has_value());
    // Loading bob shows the second save ran and replaced the first, so the failed task left the
    // queue usable.
    EXPECT_EQ(loaded->result, json({{"supported", true}, {"credentials", {{"username", "bob"}, {"password", "pw2"}}}}));
  }
}

// A save answered, then a clear asked for at once: the clear must win every time.
TEST(LoginBridgeCommands, CommandsRunInArrivalOrderOnRealWorkers) {
  // On tmpfs where there is one, so thousands of rounds stay quick.
  TempDir dir(fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
  auto data = dir.path / "cn.orvexesports.user";
  ThreadedPlatform platform(data);
  bridge::Dispatcher dispatcher;
  register_commands(dispatcher, bridge::Services{&platform, "0.3.65", "cn.orvexesports.user", "", "", ""});
  auto call = [&](const char* command, json args, std::optional<bridge::Reply>& out) {
    bridge::Invocation inv;
    inv.command = command;
    inv.args = std::move(args);
    inv.window_label = "main";
    inv.url = "orvex://localhost/user/login/";
    dispatcher.dispatch(std::move(inv), [&out](bridge::Reply r) { out = std::move(r); });
  };
  int left_behind = 0;
  for (int round = 0; round < 3000; ++round) {
    std::optional<bridge::Reply> saved, cleared;
    // Both commands are dispatched before any UI task runs, so their store jobs are queued back to
    // back and, without the serial queue, could run on different workers in either order.
    call("save_remembered_login", {{"username", "alice"}, {"password", "pw"}}, saved);
    call("clear_remembered_login", json::object(), cleared);
    platform.run_ui_until([&] { return saved && cleared; });
    ASSERT_TRUE(saved->ok && cleared->ok) << saved->error_text << cleared->error_text;
    // A file left here means the save ran after the clear; it is counted and removed so the next
    // round starts empty.
    if (fs::exists(data / "remembered-login-v1.bin")) {
      ++left_behind;
      fs::remove(data / "remembered-login-v1.bin");
    }
  }
  EXPECT_EQ(left_behind, 0) << "rounds that ended with a login stored after clearing it";
}

}  // namespace
}  // namespace orvex::login_store::testing
