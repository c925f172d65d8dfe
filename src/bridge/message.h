// Wire format between the page's bridge script and the dispatcher.
//
// Page → shell: {"secret": <launch secret>, "command": <name>, "args": <object>, "channel": <id>?}
// Shell → page: {"ok": <value>, "events": n} or {"error": <text>, "events": n}; the script settles the
// promise only after it has delivered n channel events, so progress always arrives before the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/bridge.h"

namespace orvex::bridge {

struct Request {
  std::string command;
  Json args = Json::object();
  std::optional<std::int64_t> channel;
};

// A message without the launch secret comes from somewhere other than the top frame's bridge script
// (a frame, or a page that found the handler) and is refused.
// Takes the message so that its arguments are moved, not copied.
std::variant<Request, std::string_view> decode_message(Json message, std::string_view secret);

// Takes the reply so that its value (a server's document, say) is moved into the envelope.
Json encode_reply(Reply reply, std::uint64_t events_sent);

// A fresh random secret for this launch (hex text).
std::string make_launch_secret();

}  // namespace orvex::bridge

namespace orvex::bridge {

struct Caller {
  std::string window_label;
  std::optional<std::string> url;  // read from the web view when the message arrived
  std::function<bool()> window_minimized = [] { return false; };
};

// Decodes one page message (JSON text), runs it through the dispatcher and answers with the reply
// envelope (JSON text) exactly once: a command that drops its answer is answered with
// text::no_answer, one that withholds it (the process is ending) is never answered. The answer may
// come from any thread; `reply_json` takes it to the UI thread. `send_event(channel, event)`
// delivers a progress event to the page. Never throws.
void handle_message(const Dispatcher& dispatcher, std::string_view secret, std::string_view message_json,
                    Caller caller, std::function<void(std::int64_t, const Json&)> send_event,
                    std::function<void(std::string)> reply_json);

}  // namespace orvex::bridge
