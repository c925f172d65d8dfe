// Which URLs the shell trusts, and where the main window may go.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "navigation/url.h"

namespace orvex::navigation {

inline constexpr std::string_view asset_scheme = "orvex";
inline constexpr std::string_view asset_host = "localhost";
inline constexpr std::string_view start_url = "orvex://localhost/user/";
inline constexpr std::string_view development_origin = "http://127.0.0.1:8743";

// Origins trusted besides orvex://localhost. Any local process can serve the development origin,
// so only development and test builds trust it; the http(s)://orvex.localhost forms are how the
// Windows web view shows the embedded origin, so only that platform layer turns them on.
struct Trust {
  bool development_origin = false;
  bool windows_asset_forms = false;
};

// The embedded asset origin (or a form of it the trust allows), with no user name and no password.
bool is_trusted_origin(std::string_view url, const Trust& trust);

// Top-level navigations of the main window: trusted origin and a listed workspace view page.
bool is_allowed_navigation(std::string_view url, const Trust& trust);

// First decision on a load the web view starts, before any request leaves; top-level and frame
// loads cannot be told apart there. An http(s) load must be an allowed page or go to one of the
// `frame_origins`; the embedded scheme and about:srcdoc frames stay in the process.
bool may_start_load(std::string_view url, const Trust& trust, std::span<const std::string> frame_origins);

// The http(s) `frame_origins` the trust does not cover, as scheme://host[:port]: origins only frames
// may show. may_start_load lets loads of them start because it cannot tell a frame's load from a
// top-level one; a platform that can tell them apart refuses top-level loads of these before any
// request is sent.
std::vector<std::string> frame_only_origins(std::span<const std::string> frame_origins, const Trust& trust);

// The trusted origins as scheme://host[:port] (location.protocol + "//" + location.host): the bridge
// script installs itself only in documents of these.
std::vector<std::string> bridge_script_origins(const Trust& trust);

// The engine's URL patterns for the same documents. They cannot name a port, so the script itself
// checks the exact origin against bridge_script_origins.
std::vector<std::string> bridge_script_patterns(const Trust& trust);

// "/worker/index.html" -> "/worker", "/worker/" -> "/worker", anything else unchanged.
std::string normalise_view_path(std::string_view path);

}  // namespace orvex::navigation
