#pragma once
// HTTPS GET with certificate validation against the system trust store.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

// The body, or an error text: TLS and certificate failures say "TLS certificate";
// other failures use none of the words reserved for TLS or signature failures.
std::variant<std::vector<std::uint8_t>, std::string> https_get(const HttpsRequest& request);

}  // namespace orvex::update
