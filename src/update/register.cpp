// The updater's platform commands. Network, file and signature work runs off the UI thread;
// download events and answers are posted back to the UI thread in the order they happen.
#include "bridge/bridge.h"
#include "platform/platform.h"
#include "update/update.h"

namespace orvex::update {
namespace {

using bridge::Json;
using bridge::Reply;

std::optional<std::uint64_t> handle_arg(const Json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
  return std::nullopt;
}

bool header_text_ok(const std::string& s, bool name) {
  if (name && s.empty()) return false;
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0' || (name && (c == ':' || c == ' '))) return false;
  return true;
}

// `timeout` in milliseconds and `headers` as [name, value] pairs or a name → value object.
std::optional<RequestOptions> request_options(const Json& args) {
  RequestOptions options;
  if (auto t = args.find("timeout"); t != args.end() && !t->is_null()) {
    if (!t->is_number() || t->get<double>() < 0 || t->get<double>() > 86400000.0) return std::nullopt;
    options.timeout_ms = static_cast<long>(t->get<double>());
  }
  if (auto h = args.find("headers"); h != args.end() && !h->is_null()) {
    auto add = [&](const Json& name, const Json& value) {
      if (!name.is_string() || !value.is_string()) return false;
      auto n = name.get<std::string>(), v = value.get<std::string>();
      if (!header_text_ok(n, true) || !header_text_ok(v, false)) return false;
      options.headers.emplace_back(std::move(n), std::move(v));
      return true;
    };
    if (h->is_array()) {
      for (const auto& pair : *h)
        if (!pair.is_array() || pair.size() != 2 || !add(pair[0], pair[1])) return std::nullopt;
    } else if (h->is_object()) {
      for (auto it = h->begin(); it != h->end(); ++it)
        if (!add(Json(it.key()), it.value())) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

std::optional<bool> restart_arg(const Json& args) {
  auto it = args.find("restartAfterInstall");
  if (it == args.end() || it->is_null()) return false;
  if (!it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

struct Shared {
  platform::Platform* platform = nullptr;  // UI thread only: workers hold the link instead
  std::shared_ptr<platform::UiLink> link;
  std::unique_ptr<Updater> updater;
};

Reply to_reply(Outcome outcome) {
  return outcome.ok ? Reply::value(std::move(outcome.value)) : Reply::error(outcome.error);
}

// Runs `work` off the UI thread and posts its reply back.
void in_background(const std::shared_ptr<Shared>& shared, bridge::Respond respond, std::function<Outcome()> work) {
  shared->platform->run_off_ui_thread([link = shared->link, respond = std::move(respond), work = std::move(work)] {
    auto reply = to_reply(work());
    link->post([respond, reply = std::move(reply)]() mutable { respond(std::move(reply)); });
  });
}

// Events go through the same UI queue as the answer, so they arrive in order and before it.
ProgressSink progress_to_page(const std::shared_ptr<Shared>& shared, const bridge::Invocation& call) {
  return [link = shared->link, emit = call.emit](const Json& event) { link->post([emit, event] { emit(event); }); };
}

// A transfer gives up as soon as the shell starts shutting down.
RequestOptions stoppable(RequestOptions options, const std::shared_ptr<Shared>& shared) {
  options.cancelled = [link = shared->link] { return link->stopping(); };
  return options;
}

// Answers a failed install; a successful one ends the process and is never answered.
void answer_install(const std::shared_ptr<platform::UiLink>& link, bridge::Respond respond, const Outcome& outcome) {
  auto reply = outcome.ok ? Reply::process_ending() : Reply::error(outcome.error);
  link->post([respond, reply = std::move(reply)] { respond(reply); });
}

}  // namespace

void register_commands(bridge::Dispatcher& dispatcher, const bridge::Services& services) {
  auto shared = std::make_shared<Shared>();
  shared->platform = services.platform;
  shared->link = services.platform->ui_link();
  Settings settings{services.app_version, services.update_endpoint, services.update_pubkey, services.extra_ca_file, {}};
  // The installer replaces this program; end it through the event loop so the page's storage is
  // closed cleanly. The link only runs the task while the shell is still there.
  // The launcher and the temporary files belong to the platform, which waits for its workers.
  shared->updater = std::make_unique<Updater>(settings, services.platform->process_launcher(),
                                              services.platform->temporary_files(),
                                              [link = shared->link, platform = services.platform] {
    link->post([platform] { platform->quit(0); });
  });
  auto bad = [](bridge::Respond& respond) { respond(Reply::error(bridge::text::bad_arguments)); };

  dispatcher.add_platform_command("update_check", [shared, bad](const bridge::Invocation& call, bridge::Respond respond) {
    auto options = request_options(call.args);
    if (!options) return bad(respond);
    in_background(shared, std::move(respond),
                  [shared, options = stoppable(*options, shared)] { return shared->updater->check(options); });
  });

  dispatcher.add_platform_command("update_download", [shared, bad](const bridge::Invocation& call, bridge::Respond respond) {
    auto options = request_options(call.args);
    auto handle = handle_arg(call.args, "handle");
    if (!options || !handle) return bad(respond);
    in_background(shared, std::move(respond), [shared, options = stoppable(*options, shared), handle = *handle,
                                                sink = progress_to_page(shared, call)] {
      return shared->updater->download(handle, options, sink);
    });
  });

  dispatcher.add_platform_command("update_install", [shared, bad](const bridge::Invocation& call, bridge::Respond respond) {
    auto update_handle = handle_arg(call.args, "updateHandle");
    auto bytes_handle = handle_arg(call.args, "bytesHandle");
    auto restart = restart_arg(call.args);
    if (!update_handle || !bytes_handle || !restart) return bad(respond);
    shared->platform->run_off_ui_thread([shared, respond = std::move(respond), u = *update_handle, b = *bytes_handle, r = *restart] {
      answer_install(shared->link, respond, shared->updater->install(u, b, r));
    });
  });

  dispatcher.add_platform_command("update_download_and_install", [shared, bad](const bridge::Invocation& call, bridge::Respond respond) {
    auto options = request_options(call.args);
    auto handle = handle_arg(call.args, "handle");
    auto restart = restart_arg(call.args);
    if (!options || !handle || !restart) return bad(respond);
    shared->platform->run_off_ui_thread([shared, respond = std::move(respond), options = stoppable(*options, shared),
                                         handle = *handle, restart = *restart, sink = progress_to_page(shared, call)] {
      answer_install(shared->link, respond, shared->updater->download_and_install(handle, options, sink, restart));
    });
  });

  dispatcher.add_platform_command("resource_close", [shared, bad](const bridge::Invocation& call, bridge::Respond respond) {
    auto handle = handle_arg(call.args, "handle");
    if (!handle) return bad(respond);
    respond(to_reply(shared->updater->close(*handle)));
  });
}

}  // namespace orvex::update
