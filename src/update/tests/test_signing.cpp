/*
 * Builds minisign-format public key and signature files with libsodium for tests. base64 and
 * unbase64 wrap the library's original-alphabet codec, and each SigningKey output is itself Base64
 * of a text file whose payload lines are Base64 again. SigningKey::generate must come before any
 * signing, because it is the only place that runs sodium_init.
 */
#include "test_signing.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace orvex::update::testing {

std::string base64(std::string_view bytes) {
  // The encoded length counts a trailing NUL, which the resize below drops; for example, 3 input
  // bytes give a buffer of 5 and a 4-character result.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

std::string unbase64(std::string_view text) {
  // Decoded output is never longer than its Base64 input, so the input size bounds the buffer.
  std::string out(text.size(), '\0');
  size_t len = 0;
  // "\n" is passed as characters to ignore, so the line breaks of a decoded file's Base64 lines do
  // not cause a failure.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\n",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("bad base64");
  out.resize(len);
  return out;
}

// randombytes_buf needs an initialised library, hence sodium_init first; the key id is 8 random
// bytes.
SigningKey SigningKey::generate() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium unavailable");
  SigningKey k;
  randombytes_buf(k.key_id.data(), k.key_id.size());
  crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
  return k;
}

std::string SigningKey::pubkey_setting() const {
  // The payload is "Ed" followed by the 8 id bytes and the 32 key bytes, 42 bytes in all, placed
  // on the second line of the key file.
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
  raw.append(reinterpret_cast<const char*>(public_key.data()), public_key.size());
  return base64("untrusted comment: minisign public key for tests\n" + base64(raw) + "\n");
}

std::string SigningKey::sign(std::string_view data, std::string_view comment, bool prehashed) const {
  std::array<unsigned char, 64> sig{};
  // The prehashed form signs the 64-byte BLAKE2b digest (crypto_generichash_BYTES_MAX) of the data
  // and is marked "ED"; the plain form signs the data and is marked "Ed".
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), secret_key.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         secret_key.data());
  }
  std::string raw = prehashed ? "ED" : "Ed";
  raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
  raw.append(reinterpret_cast<const char*>(sig.data()), sig.size());
  // The global signature covers the 64-byte file signature followed by the trusted comment, which
  // binds the comment to this signature.
  std::string global(reinterpret_cast<const char*>(sig.data()), sig.size());
  global.append(comment);
  std::array<unsigned char, 64> global_sig{};
  crypto_sign_detached(global_sig.data(), nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                       global.size(), secret_key.data());
  // Four lines: untrusted comment, algorithm plus key id plus signature, trusted comment, global
  // signature.
  std::string file = "untrusted comment: signature from test key\n" + base64(raw) + "\ntrusted comment: " +
                     std::string(comment) + "\n" +
                     base64(std::string_view(reinterpret_cast<const char*>(global_sig.data()), global_sig.size())) + "\n";
  return base64(file);
}

}  // namespace orvex::update::testing
