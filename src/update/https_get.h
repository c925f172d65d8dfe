#pragma once
// HTTPS GET with certificate validation against the system trust store.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvex::update {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpsRequest {
  std::string url;
  long timeout_ms = 0;  // 0: no limit
  Headers headers;
  // Extra CA (PEM) trusted besides the system store. Ignored in release builds.
  std::string extra_ca_file;
  // Called once the response headers are in, with Content-Length when the server gave one.
  std::function<void(std::optional<std::uint64_t>)> on_started;
  std::function<void(std::size_t)> on_chunk;
  // Bodies longer than this fail before the excess is received; 0: no limit.
  std::uint64_t max_bytes = 0;
  // Polled while the transfer runs (at least once a second); true aborts it.
  std::function<bool()> cancelled;
};

// The error texts of every transport. The page sorts failures by their words, so these are the only
// texts a transport answers with: never the TLS or HTTP library's own, which may say anything
// (OpenSSL's "CA signature digest algorithm too weak" would read as a failed update signature).
namespace https_error {
// Every certificate and TLS handshake failure, whatever the library reports.
inline constexpr std::string_view kTlsCertificate =
    "update connection failed: TLS certificate or handshake not accepted";
inline constexpr std::string_view kNotPrepared = "update request could not be prepared";
inline constexpr std::string_view kCancelled = "update request was cancelled";
inline constexpr std::string_view kTimedOut = "update request timed out";
inline constexpr std::string_view kNameNotResolved = "update server name could not be resolved";
inline constexpr std::string_view kUnreachable = "update server could not be reached";
inline constexpr std::string_view kHttpsOnly = "update address refused: only HTTPS is allowed";
inline constexpr std::string_view kMalformedAddress = "update address is malformed";
inline constexpr std::string_view kTooManyRedirects = "update request was redirected too often";
inline constexpr std::string_view kOutOfMemory = "update request ran out of memory";

inline std::string http_status(long status) { return "update server answered HTTP " + std::to_string(status); }
inline std::string too_large(std::uint64_t max_bytes) {
  return "update file is larger than the allowed " + std::to_string(max_bytes) + " bytes";
}
// Any other failure, by the transport's own error number.
inline std::string network(long code) { return "update request failed (network error " + std::to_string(code) + ")"; }
}  // namespace https_error

// The body, or one of the https_error texts.
std::variant<std::vector<std::uint8_t>, std::string> https_get(const HttpsRequest& request);

}  // namespace orvex::update
