// Start-up that needs no window: configuration, asset store, permission set and commands.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "app/config.h"
#include "assets/assets.h"
#include "bridge/bridge.h"
#include "platform/platform.h"

namespace orvex::app {

// Start-up failures carry the description printed after "启动澜岳电竞失败".
struct StartupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Context {
  Context(Config c, const assets::AssetTable& table)
      : config(std::move(c)), assets(table, content_security_policy(config)) {}
  Config config;
  assets::AssetServer assets;
  bridge::Dispatcher dispatcher;
  std::string bridge_secret;
};

// Throws StartupError when the configuration or the asset store cannot run.
std::unique_ptr<Context> build_context(const Config& config, const assets::AssetTable& table,
                                       platform::Platform& platform);

// Every module's commands: the shell's own, then the remembered-login store and the updater when
// they are built in.
void register_commands(bridge::Dispatcher& dispatcher, const bridge::Services& services);

// The text written to stderr when start-up fails.
std::string startup_failure_text(std::string_view description);

}  // namespace orvex::app
