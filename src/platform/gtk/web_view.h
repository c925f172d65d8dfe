// The main window and its web view (GTK types allowed here: platform/gtk only).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

#include "platform/shell.h"

namespace orvex::platform::gtk {

class MainWindow {
 public:
  MainWindow(const WindowSpec& spec, const ShellHooks& hooks, std::optional<std::filesystem::path> data_dir);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWidget* window() const { return window_; }
  void show();

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

  void compile_top_frame_rules(const std::optional<std::filesystem::path>& data_dir);
  gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);
  bool minimized() const;
  void send_event(std::int64_t channel, const std::string& json);
  void report_first_paint();

  WindowSpec spec_;
  const ShellHooks& hooks_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  bool handed_to_automation_ = false;
  bool rules_pending_ = false;    // the start page waits for the navigation rules
  bool start_requested_ = false;
  bool first_paint_reported_ = false;
  // Outlives the window so that late replies and events from worker-thread commands find it gone.
  std::shared_ptr<MainWindow*> self_;
};

}  // namespace orvex::platform::gtk
