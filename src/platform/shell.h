// The window and web view side of the platform: one main window whose web view is fed by callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace orvex::platform {

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;
};

struct WindowSpec {
  std::string label;
  std::string title;
  int width = 1440, height = 900;
  int min_width = 820, min_height = 580;
  std::string start_url;
  std::string icon_png;  // PNG bytes; empty for none
  // Test builds only: let WebDriver drive this window's web view under this application name.
  bool automation = false;
  std::string automation_name;
  // Test builds only: print "first-paint <epoch ms>" on stdout once the start page has painted.
  bool report_first_paint = false;
  // Test builds only: certificates (PEM files) accepted for one host each, whatever signed them.
  std::vector<std::pair<std::string, std::string>> accepted_certificates;  // host, file
};

struct BridgeMessage {
  std::string json;  // the message as the page posted it
  std::string window_label;
  std::optional<std::string> url;  // the web view's URL when the message arrived
  std::function<bool()> window_minimized;
};

// None of the callbacks throws: they are called from GLib, which cannot unwind.
struct ShellHooks {
  std::string scheme;  // the embedded asset scheme
  std::function<std::optional<SchemeResponse>(std::string_view url)> serve;
  // Top-level navigations of the main window; frames follow the page's frame-src instead.
  std::function<bool(std::string_view url)> allow_navigation;
  // Any load, top-level or frame, before its request is sent.
  std::function<bool(std::string_view url)> may_start_load;
  // Origins (scheme://host[:port]) that may_start_load lets through for frames only: a top-level
  // load of one is refused before its request is sent.
  std::vector<std::string> frame_only_origins;
  std::function<std::string(std::string_view engine_user_agent)> user_agent;
  std::string bridge_handler;  // name of the script message handler
  std::string bridge_script;   // injected into the top frame only, at document start
  std::vector<std::string> bridge_script_patterns;  // and only into documents matching these
  // `reply(json)` is called at most once, from any thread; `send_event(channel, json)` may be
  // called before it, on the UI thread.
  std::function<void(BridgeMessage, std::function<void(std::int64_t, std::string)> send_event,
                     std::function<void(std::string)> reply)>
      on_bridge_message;
};

class Shell : public Platform {
 public:
  // Creates the main window and runs the event loop; returns the exit status. Throws
  // std::runtime_error when the window cannot be created.
  virtual int run(const WindowSpec& spec, const ShellHooks& hooks) = 0;
};

}  // namespace orvex::platform
