#pragma once
// minisign public keys and signatures, verified with libsodium.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace orvex::update {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": signed over the BLAKE2b-512 of the file; "Ed": over the file itself
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Both take the Base64 text of the whole minisign file (comment line and data lines);
// the string alternative is the error text.
std::variant<MinisignKey, std::string> decode_public_key(std::string_view base64_file);
std::variant<MinisignSignature, std::string> decode_signature(std::string_view base64_file);

// Empty on success, else the error text. Checks the key id, the signature over the
// data and the signature over the trusted comment.
std::string verify(const MinisignKey& key, const MinisignSignature& sig, std::span<const std::uint8_t> data);

// The release must name the version it was signed for: the first tab-separated field
// of the trusted comment that begins with "version:". Empty on success, else the error text.
std::string check_signed_version(std::string_view trusted_comment, std::string_view offered_version);

}  // namespace orvex::update
