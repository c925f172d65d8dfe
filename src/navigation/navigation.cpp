#include "navigation/navigation.h"

#include <algorithm>
#include <array>
#include <string>

namespace orvex::navigation {
namespace {

// Exactly the workspace view pages that the UI build produces; a new view page needs an entry here.
constexpr std::array<std::string_view, 31> view_paths{
    "/user",          "/user/hall",       "/user/chat",         "/user/order",
    "/user/login",    "/user/worker",     "/user/orders",       "/user/service",
    "/user/payment",  "/user/workers",    "/user/profile",      "/user/checkout",
    "/user/benefits", "/user/favorites",  "/user/play-menu",    "/user/aftersales",
    "/user/application", "/user/notifications",
    "/worker",        "/worker/pool",     "/worker/chat",       "/worker/order",
    "/worker/gifts",  "/worker/orders",   "/worker/income",     "/worker/profile",
    "/worker/ratings", "/worker/deposit", "/worker/workbench",  "/worker/withdrawals",
    "/worker/notifications",
};

bool trusted(const Url& url, const Trust& trust) {
  if (!url.host || !url.username.empty() || !url.password.empty()) return false;
  const std::string& host = *url.host;
  if (url.scheme == asset_scheme) return host == asset_host && !url.port;
  if (trust.windows_asset_forms && (url.scheme == "http" || url.scheme == "https")) {
    if (host == std::string(asset_scheme) + ".localhost" && !url.port) return true;
  }
  return trust.development_origin && url.scheme == "http" && host == "127.0.0.1" && url.port == 8743;
}

// Ports compare as optionals: a URL without a port matches only another URL without one.
bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

bool is_trusted_origin(std::string_view text, const Trust& trust) {
  auto url = parse_url(text);
  return url && trusted(*url, trust);
}

std::string normalise_view_path(std::string_view path) {
  constexpr std::string_view index = "/index.html";
  // Only one suffix is removed: "/worker/index.html" becomes "/worker", but "/worker//" becomes
  // "/worker/", which is not listed, and "/index.html" becomes "", which is not listed either.
  if (path.size() >= index.size() && path.substr(path.size() - index.size()) == index) {
    path.remove_suffix(index.size());
  } else if (!path.empty() && path.back() == '/') {
    path.remove_suffix(1);
  }
  return std::string(path);
}

bool is_allowed_navigation(std::string_view text, const Trust& trust) {
  auto url = parse_url(text);
  if (!url || !trusted(*url, trust)) return false;
  auto path = normalise_view_path(url->path);
  for (auto allowed : view_paths) {
    if (path == allowed) return true;
  }
  return false;
}

bool may_start_load(std::string_view text, const Trust& trust, std::span<const std::string> frame_origins) {
  // Compared as raw text before parsing, so only this exact spelling passes.
  if (text == "about:srcdoc") return true;
  auto url = parse_url(text);
  if (!url) return false;
  // Any URL of the asset scheme may start, whatever its host or path.
  if (url->scheme == asset_scheme) return true;
  if (url->scheme != "http" && url->scheme != "https") return false;
  if (is_allowed_navigation(text, trust)) return true;
  // Frames carry no user info; a URL with some is never a payment page.
  if (!url->username.empty() || !url->password.empty()) return false;
  for (const auto& origin : frame_origins) {
    auto allowed = parse_url(origin);
    // A frame origin that fails to parse is skipped. Only scheme, host and port are compared, so
    // any path on a listed origin may start.
    if (allowed && same_origin(*url, *allowed)) return true;
  }
  return false;
}

std::vector<std::string> frame_only_origins(std::span<const std::string> frame_origins, const Trust& trust) {
  std::vector<std::string> origins;
  for (const auto& text : frame_origins) {
    auto url = parse_url(text);
    // Kept only if it parses, has a host, is http or https and is not trusted, so an origin the
    // trust already covers never counts as frame-only.
    if (!url || !url->host || (url->scheme != "http" && url->scheme != "https") || trusted(*url, trust)) continue;
    auto origin = url->scheme + "://" + *url->host + (url->port ? ":" + std::to_string(*url->port) : "");
    // Duplicates are dropped, and the first-seen order is kept.
    if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(std::move(origin));
  }
  return origins;
}

std::vector<std::string> bridge_script_origins(const Trust& trust) {
  // The embedded asset origin always comes first, with no port.
  std::vector<std::string> origins{std::string(asset_scheme) + "://" + std::string(asset_host)};
  if (trust.windows_asset_forms) {
    for (const char* scheme : {"http", "https"}) {
      origins.push_back(std::string(scheme) + "://" + std::string(asset_scheme) + ".localhost");
    }
  }
  if (trust.development_origin) origins.emplace_back(development_origin);
  return origins;
}

std::vector<std::string> bridge_script_patterns(const Trust& trust) {
  std::vector<std::string> patterns;
  for (const auto& origin : bridge_script_origins(trust)) {
    auto url = parse_url(origin);
    if (!url || !url->host) continue;
    auto pattern = url->scheme + "://" + *url->host + "/*";
    if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) patterns.push_back(pattern);
  }
  return patterns;
}

}  // namespace orvex::navigation
