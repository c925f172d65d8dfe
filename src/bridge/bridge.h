// Command bridge: the only door from the page to native code.
//
// A command is a Handler. It receives the Invocation and a Respond callback that it must call exactly
// once, on the UI thread, possibly later (work that runs off the UI thread posts its answer back with
// platform::Platform::post_to_ui). Own commands serve every web view of the process; platform commands
// are only reachable when they are in the permission set `desktop-updater` and the caller's window
// label is `main`.
//
// Modules register their commands with a function of this shape, called once at start-up:
//   namespace orvex::<module> { void register_commands(bridge::Dispatcher&, const bridge::Services&); }
// and announce it in <module>/CMakeLists.txt with
//   set(ORVEX_<MODULE>_REGISTERS_COMMANDS ON PARENT_SCOPE)   # e.g. ORVEX_LOGIN_STORE_REGISTERS_COMMANDS
// next to a library target named orvex_<module>, which the application then links.
// (login_store: load/save/clear_remembered_login as own commands, each beginning with its argument
//  check and then check_login_access; update: update_* and resource_close as platform commands).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "navigation/navigation.h"

namespace orvex::platform {
class Platform;
}

namespace orvex::bridge {

using Json = nlohmann::json;

// The bridge's own rejection texts, shown by the UI as they stand.
namespace text {
inline constexpr std::string_view unknown_command = "未知的客户端命令";
inline constexpr std::string_view bad_arguments = "客户端命令参数无效";
inline constexpr std::string_view not_permitted = "当前窗口无权使用该客户端命令";
inline constexpr std::string_view not_available = "当前客户端暂不支持该功能";
inline constexpr std::string_view window_unverifiable = "无法核验当前登录窗口";
inline constexpr std::string_view main_window_only = "仅本机软件主窗口可以读取登录信息";
inline constexpr std::string_view no_answer = "客户端没有返回结果";
}  // namespace text

struct Invocation {
  std::string command;
  Json args = Json::object();  // always a JSON object
  std::string window_label;
  // URL of the page the calling web view shows, read when the call arrived; nullopt when unreadable.
  std::optional<std::string> url;
  // Sends one event to the page's `args.onProgress` function; does nothing when the page gave none.
  // Callable from the UI thread only, and only before the reply.
  std::function<void(const Json&)> emit = [](const Json&) {};
  // Whether the calling window is minimised right now (UI thread only).
  std::function<bool()> window_minimized = [] { return false; };
};

// Either a JSON value or one complete Chinese error text; or, when the command ends the process
// (a started installer), no answer at all: the page's call never completes.
struct Reply {
  static Reply value(Json v) { return Reply{true, std::move(v), {}}; }
  static Reply error(std::string_view message) { return Reply{false, nullptr, std::string(message)}; }
  static Reply process_ending() { return Reply{false, nullptr, {}, true}; }
  bool ok = false;
  Json result;
  std::string error_text;
  bool withheld = false;
};

using Respond = std::function<void(Reply)>;
using Handler = std::function<void(const Invocation&, Respond)>;

// What a command module may use besides the invocation. Everything here outlives the dispatcher.
struct Services {
  platform::Platform* platform = nullptr;
  std::string app_version;
  std::string app_id;
  std::string update_endpoint;
  std::string update_pubkey;    // minisign public key (base64); empty when none is configured
  std::string extra_ca_file;    // additional CA for the updater (sandbox builds only); may be empty
  navigation::Trust trust;      // origins the access policy accepts besides the embedded one
};

// Platform commands granted to the main window. Anything else that is not an own command is refused.
const std::set<std::string, std::less<>>& desktop_updater_permissions();
inline constexpr std::string_view main_window_label = "main";

// Access policy of the remembered-login commands: nullopt when the call may proceed, else the error
// text to reject it with. Runs before any store work.
std::optional<std::string_view> check_login_access(std::string_view window_label,
                                                   const std::optional<std::string>& url,
                                                   const navigation::Trust& trust);

// Reads a required string argument; nullopt when it is missing or not a JSON string.
std::optional<std::string> string_arg(const Json& args, std::string_view name);

class Dispatcher {
 public:
  void add_own_command(std::string name, Handler handler);
  // Only names in the permission set may be added; returns false otherwise.
  bool add_platform_command(std::string name, Handler handler);

  // Runs the command or rejects the call. `respond` is called exactly once, even if a handler
  // answers twice or throws.
  void dispatch(Invocation invocation, Respond respond) const;

 private:
  std::unordered_map<std::string, Handler> own_;
  std::unordered_map<std::string, Handler> platform_;
};

// The shell's own commands that do not belong to another module: identity_runtime, app_version,
// window_is_minimized.
void register_shell_commands(Dispatcher& dispatcher, const Services& services);

}  // namespace orvex::bridge
