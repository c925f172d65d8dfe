#pragma once
// minisign keys and signatures made at test time with libsodium.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvex::update::testing {

struct SigningKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  static SigningKey generate();
  // Base64 of the public key file, as the updater is configured with.
  std::string pubkey_setting() const;
  // Base64 of the signature file over `data`.
  std::string sign(std::string_view data, std::string_view trusted_comment, bool prehashed = true) const;
};

std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);

}  // namespace orvex::update::testing
