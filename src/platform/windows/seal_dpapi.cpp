/*
 * Seals and unseals small secrets with Windows DPAPI under the caller's entropy, both through the
 * same steps. blob_of wraps each input span as a DATA_BLOB, and take copies DPAPI's output into a
 * vector, then wipes and frees DPAPI's buffer. Any failure of the API, or an oversized input,
 * becomes nullopt.
 */
#include "platform/windows/seal_dpapi.h"

#include <windows.h>
#include <dpapi.h>

namespace orvex::platform {
namespace {

DATA_BLOB blob_of(const void* data, std::size_t size) {
  // The const_cast is needed because DATA_BLOB's data pointer is non-const, even for input blobs.
  return DATA_BLOB{static_cast<DWORD>(size), static_cast<BYTE*>(const_cast<void*>(data))};
}

// DPAPI hands back LocalAlloc'd memory: copied out, wiped and freed here.
std::vector<std::uint8_t> take(DATA_BLOB& out) {
  // The copy is taken before the wipe, so only the caller's vector keeps the bytes.
  std::vector<std::uint8_t> bytes(out.pbData, out.pbData + out.cbData);
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DpapiSealer::seal(std::span<const std::uint8_t> plain,
                                                           std::string_view entropy) {
  // Inputs above 0x7fffffff bytes are refused before blob_of narrows their sizes to DWORD.
  if (plain.size() > 0x7fffffff || entropy.size() > 0x7fffffff) return std::nullopt;
  auto in = blob_of(plain.data(), plain.size());
  auto extra = blob_of(entropy.data(), entropy.size());
  DATA_BLOB out{};
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt. The entropy blob
  // must match again at unseal.
  if (!::CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  return take(out);
}

std::optional<std::vector<std::uint8_t>> DpapiSealer::unseal(std::span<const std::uint8_t> sealed,
                                                             std::string_view entropy) {
  // Same size limit as seal.
  if (sealed.size() > 0x7fffffff || entropy.size() > 0x7fffffff) return std::nullopt;
  auto in = blob_of(sealed.data(), sealed.size());
  auto extra = blob_of(entropy.data(), entropy.size());
  DATA_BLOB out{};
  // Wrong entropy, another user or a damaged blob make this call fail, which becomes nullopt.
  if (!::CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  return take(out);
}

}  // namespace orvex::platform
