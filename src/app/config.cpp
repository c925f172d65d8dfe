/*
 * Builds the shell's configuration from compile-time values and derives from it the origin trust,
 * the content-security policy and the certificate exceptions for test frames. It also provides a
 * check that start-up runs. compiled_config holds a single instance, and the other functions take
 * any Config.
 */
#include "app/config.h"

#include <sstream>

#include "app/config_values.h"
#include "navigation/navigation.h"

namespace orvex::app {
namespace {

// The text is split on whitespace, so an empty or blank setting gives an empty list.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Accepts exactly three non-empty digit groups. For example, "1.10.0" gives parts 2 with digits 1
// at the end, so it is true. "1.2", "1..2", "1.2.3." and "v1.2.3" are all false.
bool is_version(std::string_view v) {
  int parts = 0;
  std::size_t digits = 0;
  for (char c : v) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return digits > 0 && parts == 2;
}

}  // namespace

const Config& compiled_config() {
  // This function-local static is initialised once, on the first call. The initialisers follow
  // Config's field order, so adding a field means inserting its value at the same position.
  static const Config config{
      compiled::product_name,   compiled::version,         compiled::app_id,
      compiled::service_origin, compiled::update_endpoint, compiled::update_pubkey,
      compiled::extra_ca_file,  split_words(compiled::payment_frame_origins),
      compiled::test_build,     compiled::trust_development_origin,
      split_words(compiled::test_frame_origins), compiled::test_frame_cert_file,
  };
  return config;
}

navigation::Trust origin_trust(const Config& config) {
#ifdef _WIN32
  // WebView2 shows the embedded origin as https://orvex.localhost.
  constexpr bool windows_engine = true;
#else
  constexpr bool windows_engine = false;
#endif
  return navigation::Trust{.development_origin = config.trust_development_origin,
                           .windows_asset_forms = windows_engine};
}

std::string content_security_policy(const Config& config) {
  std::string frames;
  for (const auto& origin : config.payment_frame_origins) frames += " " + origin;
  // The bridge travels over WebKit's script message handlers, which no fetch directive governs, so
  // connect-src names only the service and, where it is trusted, the development server.
  std::string development =
      config.trust_development_origin ? " " + std::string(navigation::development_origin) : std::string();
  // If the payment frame origins are A and B, the policy contains "frame-src A B". With none it
  // contains "frame-src 'none'". The development origin, when trusted, follows the service origin
  // in connect-src.
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob:; "
         "connect-src 'self' " + config.service_origin + development +
         "; object-src 'none'; frame-src" + (frames.empty() ? std::string(" 'none'") : frames) +
         "; base-uri 'self'; form-action 'self'";
}

std::vector<std::pair<std::string, std::string>> accepted_certificates(const Config& config) {
  std::vector<std::pair<std::string, std::string>> accepted;
  // The list is empty outside test builds or when no certificate file is set.
  if (!config.test_build || config.test_frame_cert_file.empty()) return accepted;
  for (const auto& origin : config.test_frame_origins) {
    auto url = navigation::parse_url(origin);
    // Only https origins that have a host contribute. Each gives a (host, certificate file) pair,
    // and all pairs share the one file.
    if (url && url->scheme == "https" && url->host) accepted.emplace_back(*url->host, config.test_frame_cert_file);
  }
  return accepted;
}

std::string validate(const Config& config) {
  if (!is_version(config.version)) return "版本号无效：" + config.version;
  if (config.app_id.empty()) return "缺少应用标识";
  auto origin = navigation::parse_url(config.service_origin);
  // Checks run in order and the first failure is returned. The parsed path must be the root, with
  // no query or fragment.
  if (!origin || !origin->host || (origin->scheme != "http" && origin->scheme != "https") ||
      origin->path != "/" || origin->query || origin->fragment) {
    return "服务地址无效：" + config.service_origin;
  }
  // The raw text is checked separately for a trailing slash. Together with the root-path check,
  // this leaves an origin written with no path at all.
  if (config.service_origin.back() == '/') return "服务地址不能以 / 结尾：" + config.service_origin;
  return {};
}

}  // namespace orvex::app
