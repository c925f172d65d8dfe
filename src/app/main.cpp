// orvex-client: the desktop shell (WebView2 on Windows, WebKitGTK on Linux). Takes no arguments of
// its own; a Linux test build also accepts --automation (hands its window to WebDriver) and
// --report-first-paint (for the launch benchmark).
#include <cstring>
#include <iostream>

#include "app/hooks.h"
#include "app/startup.h"
#include "bridge/bridge.h"
#include "navigation/navigation.h"
#ifdef _WIN32
#include "platform/windows/text_windows.h"
#include "platform/windows/windows_shell.h"
#else
#include "platform/gtk/gtk_shell.h"
#endif

namespace orvex::generated {
// These tables feed the asset server for pages and the lookup of built-in resources.
const assets::AssetTable& ui_assets();
const assets::AssetTable& app_resources();
}  // namespace orvex::generated

namespace {

using namespace orvex;

// A throwaway server with an empty policy is built just to use find. A key that is missing or does
// not decompress stops start-up with a StartupError.
std::string resource(std::string_view key) {
  assets::AssetServer resources(generated::app_resources(), "");
  const auto* entry = resources.find(key);
  auto bytes = entry ? assets::decompress(*entry) : std::nullopt;
  if (!bytes) throw app::StartupError("内置资源缺失：" + std::string(key));
  return *bytes;
}

// Each placeholder must occur, or start-up fails, and only its first occurrence is replaced. The
// secret goes in as raw text, and the origins go in as a JSON array.
std::string bridge_script(const std::string& secret, const std::vector<std::string>& origins) {
  auto script = resource("/bridge.js");
  auto fill = [&](std::string_view placeholder, const std::string& value) {
    auto at = script.find(placeholder);
    if (at == std::string::npos) throw app::StartupError("内置资源已损坏：/bridge.js");
    script.replace(at, placeholder.size(), value);
  };
  fill("__ORVEX_BRIDGE_SECRET__", secret);
  fill("__ORVEX_BRIDGE_ORIGINS__", bridge::Json(origins).dump());
  return script;
}

void report_failure(const std::string& text) {
#ifdef _WIN32
  platform::windows::write_error_line(text);
#else
  std::cerr << text << std::endl;
#endif
}

// Arguments are scanned from index 1 and must match the flag exactly.
bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto& config = app::compiled_config();
    // Both flags are ignored unless this is a test build.
    const bool automation = config.test_build && has_flag(argc, argv, "--automation");
    const bool report_first_paint = config.test_build && has_flag(argc, argv, "--report-first-paint");
#ifdef _WIN32
    auto shell = platform::windows::make_shell(config.app_id);
    const std::string start_url = std::string(platform::windows::asset_origin) + "/user/";
#else
    auto shell = platform::gtk::make_shell(&argc, &argv, config.app_id);
    const std::string start_url(navigation::start_url);
#endif
    // Throws StartupError on an invalid configuration or a missing index page. The throw ends up
    // in the catch below.
    auto context = app::build_context(config, generated::ui_assets(), *shell);

    platform::WindowSpec spec;
    spec.label = std::string(bridge::main_window_label);
    // An empty product name falls back to a fixed title.
    spec.title = config.product_name.empty() ? "澜岳电竞" : config.product_name;
    spec.start_url = start_url;
    spec.icon_png = resource("/icon.png");
    spec.automation = automation;
    spec.automation_name = "orvex-client";
    spec.report_first_paint = report_first_paint;
    spec.accepted_certificates = app::accepted_certificates(config);

    auto origins = navigation::bridge_script_origins(app::origin_trust(config));
    // The hooks keep references into *context, which lives in this scope until run returns.
    auto hooks = app::make_shell_hooks(*context, bridge_script(context->bridge_secret, origins));
    // The shell's return value becomes the process exit code.
    return shell->run(spec, hooks);
  } catch (const std::exception& e) {
    report_failure(app::startup_failure_text(e.what()));
    return 1;
  } catch (...) {
    report_failure(app::startup_failure_text("未知错误"));
    return 1;
  }
}
