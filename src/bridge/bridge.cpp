/*
 * Implements the command dispatcher and the shell's built-in commands. Registration fills two
 * name-to-handler maps; dispatch tries the own map first, then, for names in the fixed updater
 * permission set, requires the main window and a registered platform handler, and rejects anything
 * else. Every outcome, including a rejection, a throwing handler or a handler that answers twice,
 * passes through one once-only wrapper around the caller's respond callback.
 */
#include "bridge/bridge.h"

#include <atomic>
#include <exception>

#include "navigation/navigation.h"

namespace orvex::bridge {

// The transparent comparator lets contains() take a string or string_view; the set is built on
// first use.
const std::set<std::string, std::less<>>& desktop_updater_permissions() {
  static const std::set<std::string, std::less<>> names{
      "app_version",     "update_check",   "update_download",    "update_install",
      "update_download_and_install",       "resource_close",     "window_is_minimized",
  };
  return names;
}

std::optional<std::string_view> check_login_access(std::string_view window_label,
                                                   const std::optional<std::string>& url,
                                                   const navigation::Trust& trust) {
  // An unreadable URL is refused before the label is looked at, with its own text.
  if (!url) return text::window_unverifiable;
  // Both must hold: a main window showing an untrusted URL is refused just like another window.
  if (window_label != main_window_label || !navigation::is_trusted_origin(*url, trust)) {
    return text::main_window_only;
  }
  return std::nullopt;
}

std::optional<std::string> string_arg(const Json& args, std::string_view name) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void Dispatcher::add_own_command(std::string name, Handler handler) {
  // Registering a name again replaces the earlier handler.
  own_[std::move(name)] = std::move(handler);
}

bool Dispatcher::add_platform_command(std::string name, Handler handler) {
  // platform_ can thus only hold names that the permission branch of dispatch can reach.
  if (!desktop_updater_permissions().contains(name)) return false;
  platform_[std::move(name)] = std::move(handler);
  return true;
}

void Dispatcher::dispatch(Invocation invocation, Respond respond) const {
  // A handler that answers twice must not settle the page's promise twice.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // exchange returns the old flag, so only the first answer is forwarded, even when two race from
  // different threads.
  Respond once = [answered, respond = std::move(respond)](Reply reply) {
    if (!answered->exchange(true)) respond(std::move(reply));
  };

  const Handler* handler = nullptr;
  // Own commands are looked up first, so an own command under a permission-set name shadows the
  // platform one and skips the main-window check.
  if (auto own = own_.find(invocation.command); own != own_.end()) {
    handler = &own->second;
  } else if (desktop_updater_permissions().contains(invocation.command)) {
    // The window is checked before registration, so other windows get not_permitted even for
    // commands that are not available.
    if (invocation.window_label != main_window_label) return once(Reply::error(text::not_permitted));
    auto granted = platform_.find(invocation.command);
    if (granted == platform_.end()) return once(Reply::error(text::not_available));
    handler = &granted->second;
  } else {
    return once(Reply::error(text::unknown_command));
  }

  // Arguments are checked only after the command resolves, so an unknown name reports
  // unknown_command, not bad_arguments.
  if (!invocation.args.is_object()) return once(Reply::error(text::bad_arguments));
  try {
    (*handler)(invocation, once);
  } catch (...) {
    // If the handler answered before throwing, once drops this error.
    once(Reply::error(text::not_available));
  }
}

void register_shell_commands(Dispatcher& dispatcher, const Services& services) {
  dispatcher.add_own_command("identity_runtime", [](const Invocation&, Respond respond) {
    respond(Reply::value({{"mobile", false}, {"platform", "windows"}}));
  });
  dispatcher.add_platform_command("app_version",
                                  [version = services.app_version](const Invocation&, Respond respond) {
                                    respond(Reply::value(version));
                                  });
  dispatcher.add_platform_command("window_is_minimized", [](const Invocation& call, Respond respond) {
    respond(Reply::value(call.window_minimized()));
  });
}

}  // namespace orvex::bridge
