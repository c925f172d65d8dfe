// libFuzzer target: minisign signature and key decoding, verification and the signed-version rule.
#include <cstdint>
#include <string_view>

#include "update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orvex::update::decode_public_key(text);
  auto sig = orvex::update::decode_signature(text);
  if (auto* s = std::get_if<orvex::update::MinisignSignature>(&sig)) {
    orvex::update::MinisignKey key;
    key.key_id = s->key_id;
    // A zero key must never accept anything.
    if (orvex::update::verify(key, *s, {data, size}).empty()) __builtin_trap();
    orvex::update::check_signed_version(s->trusted_comment, "0.3.66");
  }
  orvex::update::check_signed_version(text, "0.3.66");
  return 0;
}
