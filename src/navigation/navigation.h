// Which URLs the shell trusts, and where the main window may go.
#pragma once

#include <string>
#include <string_view>

#include "navigation/url.h"

namespace orvex::navigation {

inline constexpr std::string_view asset_scheme = "orvex";
inline constexpr std::string_view asset_host = "localhost";
inline constexpr std::string_view start_url = "orvex://localhost/user/";
inline constexpr std::string_view development_origin = "http://127.0.0.1:8743";

// Embedded asset origin (also in the http(s)://orvex.localhost form) or the development origin, with
// no user name and no password.
bool is_trusted_origin(std::string_view url);

// Top-level navigations of the main window: trusted origin and a listed workspace view page.
bool is_allowed_navigation(std::string_view url);

// "/worker/index.html" -> "/worker", "/worker/" -> "/worker", anything else unchanged.
std::string normalise_view_path(std::string_view path);

}  // namespace orvex::navigation
