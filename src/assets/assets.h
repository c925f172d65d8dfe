// Serving the embedded asset origin: resolution, decompression, Content-Type and the per-response
// content-security policy.
//
// Pages may carry nonce placeholders as the value of a nonce attribute; the UI build writes exactly
// these texts, and each response replaces them with a fresh nonce that is added to the policy.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "assets/table.h"

namespace orvex::assets {

inline constexpr std::string_view script_nonce_placeholder = "__ORVEX_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__ORVEX_STYLE_NONCE__";

struct Response {
  int status = 200;
  std::string resolved_key;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  // HTML only
};

// A fresh random nonce (base64 text, 144 bits).
std::string random_nonce();

class AssetServer {
 public:
  AssetServer(const AssetTable& table, std::string base_policy,
              std::function<std::string()> make_nonce = random_nonce);

  // `url` is the request URL on the embedded origin. nullopt only when nothing can be served at all
  // (no root page, or a stored value that does not decompress).
  std::optional<Response> serve(std::string_view url) const;

  const AssetEntry* find(std::string_view key) const;

 private:
  const AssetTable& table_;
  std::string base_policy_;
  std::function<std::string()> make_nonce_;
};

std::optional<std::string> decompress(const AssetEntry& entry);
std::string content_type_for(std::string_view key, std::string_view bytes);

}  // namespace orvex::assets
