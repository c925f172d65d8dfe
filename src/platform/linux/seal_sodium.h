#pragma once
// libsodium sealing bound to this user, this machine and the caller's entropy.
// A secret created on first use (mode 0600) in the user's data folder is mixed
// with the machine id, so a sealed blob copied to another account or machine,
// or opened with other entropy, does not open. A secret that is not private to
// this user is never used: opening fails, and the next seal replaces it.

#include <filesystem>

#include "platform/seal.h"

namespace orvex::platform {

class SodiumSealer final : public Sealer {
public:
  // An empty machine_id_file means the system's (/etc/machine-id, else D-Bus's copy).
  explicit SodiumSealer(std::filesystem::path data_folder, std::filesystem::path machine_id_file = {});

  std::optional<std::vector<std::uint8_t>> seal(std::span<const std::uint8_t> plain,
                                                std::string_view entropy) override;
  std::optional<std::vector<std::uint8_t>> unseal(std::span<const std::uint8_t> sealed,
                                                  std::string_view entropy) override;

  static constexpr const char* kSecretFileName = "seal-secret-v1";

private:
  bool derive_key(bool create_secret, std::string_view entropy, unsigned char* key_out);

  std::filesystem::path data_folder_;
  std::filesystem::path machine_id_file_;
};

}  // namespace orvex::platform
