// A URL parser following the WHATWG rules that matter for origin and path decisions: scheme and host
// case, special-scheme slashes and backslashes, user info, IPv4 number forms, default ports and dot
// segments. Anything it cannot read faithfully (non-ASCII hosts, malformed IPv6) is a parse failure,
// which every caller treats as untrusted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::navigation {

struct Url {
  std::string scheme;    // lower case
  std::string username;  // as written (still percent-encoded)
  std::string password;
  std::optional<std::string> host;  // serialised host; nullopt for URLs without authority
  std::optional<std::uint16_t> port;  // nullopt when absent or the scheme's default
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

std::optional<Url> parse_url(std::string_view input);

}  // namespace orvex::navigation
