/*
 * Runs the WebKitGTK application. The shell's UI link posts tasks to the GTK main loop, and a pool
 * of up to four worker threads runs off-thread work. run builds the MainWindow, spins gtk_main
 * until the window is destroyed or quit is called, and returns the stored exit status. Tasks are
 * heap-allocated std::function objects held by GLib until they run or are dropped; exceptions they
 * throw are swallowed on both paths. stop_work must come before the window is released.
 */
#include "platform/gtk/gtk_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/gtk/web_view.h"
#include "platform/linux/files_posix.h"
#include "platform/linux/process_posix.h"
#include "platform/linux/seal_sodium.h"

namespace orvex::platform::gtk {
namespace {

using Task = std::function<void()>;

// A task that throws must not unwind through GLib: it is dropped as if it had not been posted.
gboolean run_task_once(gpointer data) {
  try {
    (*static_cast<Task*>(data))();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

// Used as the free function for both the idle source and the pool, so a task posted but never run
// is still deleted.
void delete_task(gpointer data) { delete static_cast<Task*>(data); }

void run_pooled(gpointer data, gpointer) {
  // Ownership passes here, so the task is deleted after it runs even if it throws.
  std::unique_ptr<Task> task(static_cast<Task*>(data));
  try {
    (*task)();
  } catch (...) {
  }
}

class GtkShell final : public Shell {
 public:
  explicit GtkShell(std::string app_id)
      : app_id_(std::move(app_id)), link_(std::make_shared<UiLink>([](Task task) {
          g_idle_add_full(G_PRIORITY_DEFAULT, run_task_once, new Task(std::move(task)), delete_task);
        })) {
    // At most four tasks run at once; queued items dropped at shutdown are freed by delete_task.
    pool_ = g_thread_pool_new_full(run_pooled, nullptr, delete_task, 4, FALSE, nullptr);
  }
  ~GtkShell() override { stop_work(); }

  void run_off_ui_thread(Task work) override {
    // Once stop_work has run, the pool is gone and new work is dropped without running.
    if (pool_) g_thread_pool_push(pool_, new Task(std::move(work)), nullptr);
  }

  std::shared_ptr<UiLink> ui_link() override { return link_; }

  std::optional<std::filesystem::path> user_data_dir() const override { return user_data_dir_for(app_id_); }
  std::unique_ptr<Sealer> sealer(const std::filesystem::path& folder) override {
    return std::make_unique<SodiumSealer>(folder);
  }
  FileSystem& files() override { return *files_; }
  TemporaryFiles& temporary_files() override { return temporary_; }
  ProcessLauncher& process_launcher() override { return launcher_; }

  void quit(int status) override {
    // The status is stored even when no main loop is running, and run returns it.
    exit_status_ = status;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  int run(const WindowSpec& spec, const ShellHooks& hooks) override {
    main_window_ = std::make_unique<MainWindow>(spec, hooks, user_data_dir());
    g_signal_connect(main_window_->window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                       if (gtk_main_level() > 0) gtk_main_quit();
                     }),
                     nullptr);
    main_window_->show();
    gtk_main();
    // Work still running (a download, a store write) ends before anything it uses goes away.
    stop_work();
    main_window_.reset();
    return exit_status_;
  }

 private:
  // Tells running work to give up, drops what has not started and waits for the rest.
  void stop_work() {
    link_->close();
    // Dropping queued tasks and waiting for running ones to return happen here; nulling the
    // pointer makes a later call, such as the destructor's, skip this.
    if (pool_) g_thread_pool_free(pool_, TRUE, TRUE);
    pool_ = nullptr;
  }

  std::string app_id_;
  std::unique_ptr<FileSystem> files_ = make_posix_file_system();
  PosixTemporaryFiles temporary_;
  PosixProcessLauncher launcher_;
  std::shared_ptr<UiLink> link_;
  GThreadPool* pool_ = nullptr;
  std::unique_ptr<MainWindow> main_window_;
  int exit_status_ = 0;
};

}  // namespace

std::unique_ptr<Shell> make_shell(int* argc, char*** argv, std::string app_id) {
  // gtk_init_check fails when no display can be opened.
  if (!gtk_init_check(argc, argv)) throw std::runtime_error("无法打开图形界面（没有可用的显示器）");
  return std::make_unique<GtkShell>(std::move(app_id));
}

}  // namespace orvex::platform::gtk
