// The WebView2 shell. This header stays free of Windows types so the application can include it.
#pragma once

#include <memory>
#include <string>

#include "platform/shell.h"

namespace orvex::platform::windows {

// The origin under which the web view shows the embedded assets.
inline constexpr std::string_view asset_origin = "https://orvex.localhost";

// Loads the WebView2 loader and checks that a runtime is installed; throws std::runtime_error
// (with a description for the start-up failure text) when the web view cannot run here.
std::unique_ptr<Shell> make_shell(std::string app_id);

}  // namespace orvex::platform::windows
