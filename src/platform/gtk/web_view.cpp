#include "platform/gtk/web_view.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/first_paint.h"

namespace orvex::platform::gtk {
namespace {

using Task = std::function<void()>;

// WebKit objects are only touched on the UI thread; anything else hops there.
void on_ui_thread(Task task) {
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

// A reply the page is waiting for. The bridge decides whether and when it is answered (a call
// that ends the process never is); this only carries the answer to WebKit.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const std::string& envelope) {
    JSCValue* value = jsc_value_new_string(context_, envelope.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

  ~PendingReply() {
    on_ui_thread([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

GdkPixbuf* pixbuf_from_png(const std::string& png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

// Pages keep their timers at full rate while the window is hidden or minimised.
void keep_timers_running_in_background(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const char* id = webkit_feature_get_identifier(feature);
    if (std::strcmp(id, "HiddenPageDOMTimerThrottling") == 0 ||
        std::strcmp(id, "HiddenPageDOMTimerThrottlingAutoIncreases") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

// WebKit turns such a response into a download instead of showing it.
bool would_download(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (!disposition) return false;
  std::string_view type(disposition);
  type = type.substr(0, type.find(';'));
  while (!type.empty() && g_ascii_isspace(type.front())) type.remove_prefix(1);
  while (!type.empty() && g_ascii_isspace(type.back())) type.remove_suffix(1);
  return type.size() == 10 && g_ascii_strncasecmp(type.data(), "attachment", 10) == 0;
}

// WebKit content-blocker rules (JSON) blocking top-frame documents of these origins.
std::string top_frame_block_rules(const std::vector<std::string>& origins) {
  std::string rules = "[";
  for (const auto& origin : origins) {
    std::string pattern = "^";
    for (char c : origin) {
      // Anything else ('.', '[' of an IPv6 host) is escaped for the pattern, and that backslash for JSON.
      if (!g_ascii_isalnum(c) && c != ':' && c != '/' && c != '-') pattern += "\\\\";
      pattern += c;
    }
    pattern += "/";  // the origin ends here: no longer host, no other port
    if (rules.size() > 1) rules += ",";
    rules += R"({"trigger":{"url-filter":")" + pattern +
             R"(","resource-type":["document"],"load-context":["top-frame"]},"action":{"type":"block"}})";
  }
  return rules + "]";
}

}  // namespace

MainWindow::MainWindow(const WindowSpec& spec, const ShellHooks& hooks,
                       std::optional<std::filesystem::path> data_dir)
    : spec_(spec), hooks_(hooks), self_(std::make_shared<MainWindow*>(this)) {
  WebKitWebsiteDataManager* data = nullptr;
  if (data_dir) {
    auto base = (*data_dir / "webkit").string();
    auto cache = (*data_dir / "webkit-cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(context_, hooks_.scheme.c_str(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, hooks_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, hooks_.scheme.c_str());
  for (const auto& [host, file] : spec_.accepted_certificates) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(file.c_str(), &error);
    if (!certificate) {
      g_warning("certificate for %s not loaded: %s", host.c_str(), error ? error->message : "?");
      g_clear_error(&error);
      continue;
    }
    webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host.c_str());
    g_object_unref(certificate);
  }
  // Nothing the page or a frame loads is ever saved to disk.
  g_signal_connect(context_, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);
  if (spec_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, hooks_.bridge_handler.c_str(),
                                                                          nullptr);
  auto signal = "script-message-with-reply-received::" + hooks_.bridge_handler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), this);
  // Only documents of trusted origins get the script (and its launch secret): an untrusted page
  // that somehow became the top document never holds it.
  std::vector<const gchar*> allow;
  for (const auto& pattern : hooks_.bridge_script_patterns) allow.push_back(pattern.c_str());
  allow.push_back(nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(hooks_.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  auto agent = hooks_.user_agent(webkit_settings_get_user_agent(settings));
  webkit_settings_set_user_agent(settings, agent.c_str());
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  keep_timers_running_in_background(settings);
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                       "settings", settings, "website-policies", policies,
                                       "is-controlled-by-automation", spec_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  g_object_unref(policies);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  // No window is ever opened for the page: window.open and target=_blank get nothing.
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  // A failed load shows nothing rather than the engine's error page.
  g_signal_connect(view_, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) -> gboolean {
                     return TRUE;
                   }),
                   nullptr);

  if (!hooks_.frame_only_origins.empty()) compile_top_frame_rules(data_dir);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) throw std::runtime_error("无法创建主窗口");
  gtk_widget_set_name(window_, spec_.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), spec_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), spec_.width, spec_.height);
  GdkGeometry limits{};
  limits.min_width = spec_.min_width;
  limits.min_height = spec_.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (GdkPixbuf* icon = pixbuf_from_png(spec_.icon_png)) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                     gtk_widget_destroy(GTK_WIDGET(window));
                   }),
                   window_);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<MainWindow*>(data);
                     self->window_ = nullptr;
                     self->view_ = nullptr;
                   }),
                   this);
}

MainWindow::~MainWindow() {
  *self_ = nullptr;
  if (window_) gtk_widget_destroy(window_);
  if (context_) g_object_unref(context_);
}

void MainWindow::show() {
  gtk_widget_show_all(window_);
  start_requested_ = true;
  if (!rules_pending_) webkit_web_view_load_uri(view_, spec_.start_url.c_str());
}

// Content-blocker rules refusing top-frame documents of the frame-only origins. The navigation
// decision cannot tell a frame from the main frame, so it lets those origins through for frames;
// the engine's rules can tell them apart, and act before the request is sent. The compiler answers
// through the main loop, so the start page waits for the rules rather than the constructor (waiting
// there would serve a WebDriver session before the window exists).
void MainWindow::compile_top_frame_rules(const std::optional<std::filesystem::path>& data_dir) {
  struct Compiling {
    std::weak_ptr<MainWindow*> window;
    std::filesystem::path folder;
    bool temporary;
  };
  auto* compiling = new Compiling{self_, data_dir ? *data_dir / "webkit-rules" : std::filesystem::path(), !data_dir};
  if (compiling->temporary) {
    gchar* made = g_dir_make_tmp("orvex-rules-XXXXXX", nullptr);
    compiling->folder = made ? made : "";
    g_free(made);
  } else {
    std::error_code ec;
    std::filesystem::create_directories(compiling->folder, ec);
  }
  rules_pending_ = true;
  auto rules = top_frame_block_rules(hooks_.frame_only_origins);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(compiling->folder.c_str());
  webkit_user_content_filter_store_save(
      store, "top-frame-origins", source, nullptr,
      [](GObject* from, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Compiling> compiling(static_cast<Compiling*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(from), result, &error);
        g_object_unref(from);
        if (compiling->temporary) {
          std::error_code ec;
          std::filesystem::remove_all(compiling->folder, ec);  // the rules are held in memory now
        }
        auto alive = compiling->window.lock();
        MainWindow* self = alive ? *alive : nullptr;
        if (filter && self && self->view_) {
          webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(self->view_), filter);
          self->rules_pending_ = false;
          if (self->start_requested_) webkit_web_view_load_uri(self->view_, self->spec_.start_url.c_str());
        } else if (self && self->window_) {
          // Without the rules the window would send what it must not: it closes instead.
          g_critical("navigation rules not compiled: %s", error ? error->message : "no rules");
          gtk_widget_destroy(self->window_);
        }
        if (filter) webkit_user_content_filter_unref(filter);
        g_clear_error(&error);
      },
      compiling);
  g_bytes_unref(source);
}

bool MainWindow::minimized() const {
  if (!window_) return false;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

void MainWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  std::optional<SchemeResponse> response;
  try {
    response = self->hooks_.serve(webkit_uri_scheme_request_get_uri(request));
  } catch (...) {
    // GLib cannot unwind: a request that fails is answered with an error response instead.
  }
  if (!response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto size = static_cast<gint64>(response->body.size());
  // The stream takes the decoded body as it is rather than a copy of it.
  auto* body = new std::string(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(reply, response->status, nullptr);
  webkit_uri_scheme_response_set_content_type(reply, response->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response->content_type.c_str());
  if (response->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", response->content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  try {
    return self->decide(decision, type);
  } catch (...) {
    webkit_policy_decision_ignore(decision);  // what cannot be decided does not load
    return TRUE;
  }
}

gboolean MainWindow::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  auto* self = this;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // This fires for frames too and cannot tell them apart, so it lets through what may be a
      // page or a payment frame and refuses the rest before any request is sent. A top-level load
      // of a payment origin is then refused by the content rules, also before its request; every
      // top-level load is checked again on its response.
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (self->hooks_.may_start_load(uri ? uri : "")) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Left to WebKit, an attachment or a type it cannot show, in any frame, is downloaded.
      if (would_download(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (!self->hooks_.allow_navigation(uri ? uri : "")) {
        webkit_policy_decision_ignore(decision);  // the current page stays
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void MainWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  try {
    if (event == WEBKIT_LOAD_FINISHED && self->spec_.report_first_paint) self->report_first_paint();
    // Top-level loads that never reach a response decision (about:blank, for one) are stopped here.
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (!self->hooks_.allow_navigation(uri ? uri : "")) webkit_web_view_stop_loading(view);
  } catch (...) {
    webkit_web_view_stop_loading(view);
  }
}

gboolean MainWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer data) {
  try {
    static_cast<MainWindow*>(data)->receive(value, reply);
  } catch (...) {
    // Nothing reached the bridge (it answers its own failures): the page still gets an error.
    webkit_script_message_reply_return_error_message(reply, "当前客户端暂不支持该功能");
  }
  return TRUE;
}

void MainWindow::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto* self = this;
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));

  BridgeMessage message;
  gchar* json = jsc_value_to_json(value, 0);
  message.json = json ? json : "null";
  g_free(json);
  message.window_label = self->spec_.label;
  if (self->view_) {
    if (const char* uri = webkit_web_view_get_uri(self->view_)) message.url = uri;
  }
  std::weak_ptr<MainWindow*> weak = self->self_;
  message.window_minimized = [weak] {
    auto alive = weak.lock();
    return alive && *alive && (*alive)->minimized();
  };
  auto send_event = [weak](std::int64_t channel, std::string event) {
    auto alive = weak.lock();
    if (alive && *alive) (*alive)->send_event(channel, event);
  };
  self->hooks_.on_bridge_message(std::move(message), send_event, [pending](std::string envelope) {
    on_ui_thread([pending, envelope = std::move(envelope)] { pending->send(envelope); });
  });
}

void MainWindow::send_event(std::int64_t channel, const std::string& json) {
  if (!view_) return;
  auto script = "window.__orvexBridgeEvent && window.__orvexBridgeEvent(" + std::to_string(channel) + ", " + json + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::report_first_paint() {
  if (first_paint_reported_ || !view_) return;
  first_paint_reported_ = true;
  print_first_paint(view_);
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->spec_.automation_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     auto* self = static_cast<MainWindow*>(data);
                     // The driver gets the one main window; it cannot open more.
                     if (self->handed_to_automation_ || !self->view_) return nullptr;
                     self->handed_to_automation_ = true;
                     return self->view_;
                   }),
                   self);
}

}  // namespace orvex::platform::gtk
