/*
 * Decodes minisign public keys and signatures from Base64-wrapped files and verifies installer
 * bytes with libsodium. Each file is Base64 text, decoded into lines, and each data line is Base64
 * again, holding a 2-byte algorithm tag, an 8-byte key id and the key or signature bytes. verify
 * checks the key id, then the signature over the data, then the global signature over the trusted
 * comment. check_signed_version then matches the version named in the trusted comment against the
 * version offered. Errors come back as text, and success as an empty string.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include "update/semver.h"

namespace orvex::update {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == '\n' || s.front() == '\r' || s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  return s;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  // Sized for the worst case of every group of four characters giving three bytes, plus slack; for
  // example, 8 characters give a 9-byte buffer. It is then cut to the decoded length.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Decoding must consume the whole trimmed text, so trailing non-Base64 characters make it fail.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

std::variant<MinisignKey, std::string> decode_public_key(std::string_view base64_file) {
  if (sodium_init() < 0) return std::string("minisign key check unavailable");
  auto file = from_base64(base64_file);
  if (!file) return std::string("update public key is not valid Base64 (minisign key expected)");
  auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  // A key file has exactly two lines: the untrusted comment and the key data.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::string("update public key is not a minisign public key file");
  auto raw = from_base64(lines[1]);
  // The 42 bytes are the "Ed" tag (2), the key id (8) and the Ed25519 public key (32), copied out
  // at offsets 2 and 10.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::string("update public key is not a minisign Ed25519 key");
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

std::variant<MinisignSignature, std::string> decode_signature(std::string_view base64_file) {
  if (sodium_init() < 0) return std::string("signature check unavailable");
  auto file = from_base64(base64_file);
  if (!file) return std::string("update signature is not valid Base64");
  auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  // A signature file has exactly four lines: untrusted comment, signature data, trusted comment
  // and global signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::string("update signature is not a minisign signature file");
  auto raw = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  // The 74 bytes are the tag (2), the key id (8) and the signature (64); the global signature line
  // is a bare 64-byte signature.
  if (!raw || raw->size() != 74 || !global || global->size() != 64)
    return std::string("update signature is not a minisign signature file");
  MinisignSignature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
    sig.prehashed = true;
  else if (!((*raw)[0] == 'E' && (*raw)[1] == 'd'))
    return std::string("update signature uses an unknown minisign algorithm");
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

std::string verify(const MinisignKey& key, const MinisignSignature& sig, std::span<const std::uint8_t> data) {
  if (sodium_init() < 0) return "signature check unavailable";
  if (sig.key_id != key.key_id) return "update signature was made with another key (minisign key id mismatch)";
  int bad;
  if (sig.prehashed) {
    // A prehashed signature covers a 64-byte BLAKE2b digest of the data, not the data itself.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.public_key.data());
  } else {
    bad = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.public_key.data());
  }
  if (bad != 0) return "update signature verification failed: the installer does not match its signature";
  // The global signature covers the data signature bytes followed by the trusted comment text.
  // Altering either one fails here even when the data check passed.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.public_key.data()) != 0)
    return "update signature verification failed: the trusted comment was altered";
  return {};
}

std::string check_signed_version(std::string_view comment, std::string_view offered) {
  std::optional<std::string_view> signed_for;
  // Fields are scanned left to right and the loop stops at the first "version:" field. For
  // "timestamp:1\tversion:1.2.3", signed_for becomes "1.2.3".
  while (!signed_for) {
    auto tab = comment.find('\t');
    auto field = comment.substr(0, tab);
    if (field.starts_with("version:")) signed_for = field.substr(8);
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  if (!signed_for) return "the update signature names no signed version";
  auto a = SemVer::parse(*signed_for), b = SemVer::parse(offered);
  // When both sides parse, build metadata must match too. When either side fails to parse, the raw
  // texts must be equal instead.
  bool same = (a && b) ? a->identical(*b) : *signed_for == offered;
  if (!same)
    return "signed version " + std::string(*signed_for) + " does not match the offered version " +
           std::string(offered);
  return {};
}

}  // namespace orvex::update
