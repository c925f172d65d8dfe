/*
 * Performs start-up that needs no window. It validates the configuration, builds the context with
 * its asset server and policy, requires a decodable index page, registers every bridge command,
 * and creates the launch secret. build_context runs these steps in that order and returns the
 * context only when all of them succeed.
 */
#include "app/startup.h"

#include "bridge/message.h"

// Each module's registration hook; a module announces it from its CMakeLists.txt (see bridge/bridge.h).
#if ORVEX_HAVE_LOGIN_STORE
namespace orvex::login_store {
void register_commands(bridge::Dispatcher&, const bridge::Services&);
}
#endif
#if ORVEX_HAVE_UPDATE
namespace orvex::update {
void register_commands(bridge::Dispatcher&, const bridge::Services&);
}
#endif

namespace orvex::app {

// The shell's commands are registered first. The optional modules follow, each only when its
// compile-time flag is set.
void register_commands(bridge::Dispatcher& dispatcher, const bridge::Services& services) {
  bridge::register_shell_commands(dispatcher, services);
#if ORVEX_HAVE_LOGIN_STORE
  login_store::register_commands(dispatcher, services);
#endif
#if ORVEX_HAVE_UPDATE
  update::register_commands(dispatcher, services);
#endif
}

std::unique_ptr<Context> build_context(const Config& config, const assets::AssetTable& table,
                                       platform::Platform& platform) {
  if (auto problem = validate(config); !problem.empty()) throw StartupError(problem);
  auto context = std::make_unique<Context>(config, table);
  const auto* root = context->assets.find("/index.html");
  // /index.html is what the asset server falls back to for unknown paths, so it must exist and
  // decompress.
  if (!root || !assets::decompress(*root)) throw StartupError("内置页面缺失或已损坏");

  bridge::Services services{&platform,           config.version,       config.app_id,
                            config.update_endpoint, config.update_pubkey, config.extra_ca_file,
                            origin_trust(config)};
  register_commands(context->dispatcher, services);
  try {
    // A failure to create the secret is rethrown as StartupError with the same text.
    context->bridge_secret = bridge::make_launch_secret();
  } catch (const std::exception& e) {
    throw StartupError(e.what());
  }
  return context;
}

std::string startup_failure_text(std::string_view description) {
  return "启动澜岳电竞失败：" + std::string(description);
}

}  // namespace orvex::app
