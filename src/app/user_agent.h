#pragma once

#include <string>
#include <string_view>

namespace orvex::app {

// The engine's own user agent with its platform token replaced by the Windows one, so the page
// takes its Windows paths: "Mozilla/5.0 (X11; Linux x86_64) …" -> "Mozilla/5.0 (Windows NT 10.0; Win64; x64) …".
std::string windows_user_agent(std::string_view engine_user_agent);

}  // namespace orvex::app
