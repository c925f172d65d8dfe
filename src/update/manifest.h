#pragma once
// The release manifest served at the update endpoint.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "update/semver.h"

namespace orvex::update {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  nlohmann::json raw;
  std::string version_text;
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
};

// Target names this client accepts, best first.
inline constexpr std::string_view kTargets[] = {"windows-x86_64-nsis", "windows-x86_64"};

// The string alternative is the error text (never worded like a signature or TLS failure).
std::variant<Manifest, std::string> parse_manifest(std::string_view body);
std::variant<PlatformEntry, std::string> platform_entry(const Manifest& manifest);

bool is_rfc3339_date_time(std::string_view text);

}  // namespace orvex::update
