// Finds the inline <script> elements (those without a src attribute) of an HTML page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex::tools {

// The exact text between each inline script's start and end tag, in page order.
std::vector<std::string> inline_scripts(std::string_view html);

// "'sha256-" + base64(SHA-256(text)) + "'".
std::string csp_hash(std::string_view text);

}  // namespace orvex::tools
