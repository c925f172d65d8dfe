/*
 * Assembles the set of callbacks the platform window uses: asset serving for the embedded scheme,
 * navigation and load filters, frame-only origins, the user agent, and bridge message handling.
 * The trust is computed once from the configuration and copied into each filter. Serving and
 * bridge handling reach the assets and dispatcher through a reference to the context. Every
 * callback is noexcept and turns any exception into a refusal, a missing response or an error
 * reply.
 */
#include "app/hooks.h"

#include "app/user_agent.h"
#include "bridge/message.h"
#include "navigation/navigation.h"

namespace orvex::app {

platform::ShellHooks make_shell_hooks(Context& context, std::string bridge_script) {
  const auto trust = origin_trust(context.config);
  platform::ShellHooks hooks;
  hooks.scheme = std::string(navigation::asset_scheme);
  // The asset response is converted field by field. Both "no asset" and a thrown exception come
  // out as nullopt.
  hooks.serve = [&context](std::string_view url) noexcept -> std::optional<platform::SchemeResponse> {
    try {
      auto response = context.assets.serve(url);
      if (!response) return std::nullopt;
      return platform::SchemeResponse{response->status, std::move(response->content_type),
                                      std::move(response->body), std::move(response->content_security_policy)};
    } catch (...) {
      return std::nullopt;
    }
  };
  hooks.allow_navigation = [trust](std::string_view url) noexcept {
    try {
      return navigation::is_allowed_navigation(url, trust);
    } catch (...) {
      return false;
    }
  };
  // The payment frame origins are copied into the capture alongside the trust.
  hooks.may_start_load = [trust, frames = context.config.payment_frame_origins](std::string_view url) noexcept {
    try {
      return navigation::may_start_load(url, trust, frames);
    } catch (...) {
      return false;
    }
  };
  hooks.frame_only_origins = navigation::frame_only_origins(context.config.payment_frame_origins, trust);
  // The function itself is handed over, and the platform calls it with the engine's own user
  // agent.
  hooks.user_agent = windows_user_agent;
  hooks.bridge_handler = "orvex";
  hooks.bridge_script = std::move(bridge_script);
  hooks.bridge_script_patterns = navigation::bridge_script_patterns(trust);
  // The message's window label, URL and minimised flag are moved into the Caller that the handler
  // receives.
  hooks.on_bridge_message = [&context](platform::BridgeMessage message, auto send_event, auto reply) noexcept {
    // handle_message answers every failure itself; this only guards building its arguments.
    try {
      bridge::handle_message(
          context.dispatcher, context.bridge_secret, message.json,
          bridge::Caller{std::move(message.window_label), std::move(message.url), std::move(message.window_minimized)},
          [send_event](std::int64_t channel, const bridge::Json& event) {
            // The event is dumped compactly, and invalid UTF-8 is replaced instead of making dump
            // throw.
            send_event(channel, event.dump(-1, ' ', false, bridge::Json::error_handler_t::replace));
          },
          reply);
    } catch (...) {
      // If building the call fails, the caller still gets an error reply rather than no answer.
      reply(bridge::encode_reply(bridge::Reply::error(bridge::text::not_available), 0).dump());
    }
  };
  return hooks;
}

}  // namespace orvex::app
