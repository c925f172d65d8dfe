#pragma once
// Sealing through DPAPI: bound by Windows to the current user (and profile) and to the caller's
// entropy text. No key of ours exists, so nothing is kept in the data folder.

#include "platform/seal.h"

namespace orvex::platform {

class DpapiSealer final : public Sealer {
 public:
  std::optional<std::vector<std::uint8_t>> seal(std::span<const std::uint8_t> plain,
                                                std::string_view entropy) override;
  std::optional<std::vector<std::uint8_t>> unseal(std::span<const std::uint8_t> sealed,
                                                  std::string_view entropy) override;
};

}  // namespace orvex::platform
