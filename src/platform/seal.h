#pragma once
// Sealing of small secrets for the current user (the role DPAPI plays on Windows).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvex::platform {

class Sealer {
public:
  virtual ~Sealer() = default;
  // Both answer nullopt when the operation itself fails (no key, wrong user,
  // machine or entropy, damaged blob). Any bytes returned are owned by the caller.
  virtual std::optional<std::vector<std::uint8_t>> seal(std::span<const std::uint8_t> plain,
                                                        std::string_view entropy) = 0;
  virtual std::optional<std::vector<std::uint8_t>> unseal(std::span<const std::uint8_t> sealed,
                                                          std::string_view entropy) = 0;
};

}  // namespace orvex::platform
