/*
 * Validates, seals and stores the single remembered username/password pair, and reads it back.
 * save checks the pair, builds a small JSON record, seals it with the store entropy, writes header
 * plus sealed bytes to a uniquely named temporary file, and renames that over the target. load
 * does the reverse: header check, unsealing, parsing, then the same validity rules as save.
 * Plaintext buffers and parsed strings are zeroed with sodium_memzero once they are no longer
 * needed. The caller holds the store lock; the only state shared between calls is the
 * temporary-name counter.
 */
#include <sodium.h>

#include <atomic>
#include <cstring>
#include <new>

#include "login_store/login_store.h"
#include "text/json.h"

namespace orvex::login_store {
namespace {

// Eight-byte prefix written before the sealed bytes; load refuses a file whose first eight bytes
// differ before it tries to unseal anything.
constexpr std::uint8_t kHeader[8] = {'L', 'Y', 'L', 'O', 'G', 'I', 'N', 0x01};
// The largest file the format allows: anything bigger is refused before it is read.
constexpr std::uint64_t kMaxFileBytes = sizeof kHeader + kMaxSealBytes;
// The username limit counts Unicode scalar values, so 40 Chinese characters (120 bytes) pass; the
// password limit counts bytes.
constexpr std::size_t kMaxUsernameChars = 40;
constexpr std::size_t kMaxPasswordBytes = 4096;

// Together with the process id this gives each save in the process its own temporary name;
// fetch_add keeps the values distinct across threads.
std::atomic<std::uint64_t> temp_counter{0};

// sodium_memzero zeroes in place and, unlike a plain memset, is not dropped by the optimizer; the
// size is left unchanged.
void wipe(std::vector<std::uint8_t>& bytes) {
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}
void wipe(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
}

// Strict UTF-8 decoding (no overlongs, surrogates or values past U+10FFFF).
template <class F>
bool for_each_scalar(std::string_view s, F&& visit) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    std::size_t len;
    // The lead byte fixes the length; C0, C1 and F5 to FF are refused here because they could only
    // start overlong or out-of-range sequences.
    if (b < 0x80) { cp = b; len = 1; }
    else if (b >= 0xC2 && b <= 0xDF) { cp = b & 0x1F; len = 2; }
    else if (b >= 0xE0 && b <= 0xEF) { cp = b & 0x0F; len = 3; }
    else if (b >= 0xF0 && b <= 0xF4) { cp = b & 0x07; len = 4; }
    else return false;
    // A sequence cut off by the end of the string makes the whole decode fail.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Example: E0 80 80 decodes to 0 with length 3, below 0x800, so it is refused as overlong; ED
    // A0 80 decodes to 0xD800, a surrogate, and is refused too.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    // A visitor that returns false stops decoding, and the call then reports failure just as bad
    // UTF-8 does.
    if (!visit(cp)) return false;
    i += len;
  }
  return true;
}

bool valid_pair(const Credentials& pair) {
  return username_acceptable(pair.username) && password_acceptable(pair.password);
}

// Must match append_escaped byte for byte so the reserve in plaintext_record is exact. Example:
// "pw\t1" is 4 bytes in and 2 + 6 + 1 = 9 out.
std::size_t escaped_size(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c == '"' || c == '\\') ? 2 : (c < 0x20 ? 6 : 1);
  return n;
}

void append_escaped(std::vector<std::uint8_t>& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c < 0x20) {
      for (char e : {'\\', 'u', '0', '0'}) out.push_back(static_cast<std::uint8_t>(e));
      out.push_back(static_cast<std::uint8_t>(hex[c >> 4]));
      out.push_back(static_cast<std::uint8_t>(hex[c & 0xF]));
    } else {
      out.push_back(c);
    }
  }
}

void append(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// Sized up front so no reallocation leaves an unwiped copy behind.
std::vector<std::uint8_t> plaintext_record(const Credentials& pair) {
  constexpr std::string_view a = "{\"password\":\"", b = "\",\"username\":\"", c = "\",\"version\":1}";
  std::vector<std::uint8_t> out;
  out.reserve(a.size() + b.size() + c.size() + escaped_size(pair.password) + escaped_size(pair.username));
  append(out, a);
  append_escaped(out, pair.password);
  append(out, b);
  append_escaped(out, pair.username);
  append(out, c);
  return out;
}

// Shared step of protect and unprotect: size rule, the sealing call, size rule on its answer.
Result<std::vector<std::uint8_t>> seal_step(StoreParts& parts, std::span<const std::uint8_t> input,
                                            bool sealing) {
  // The same size range applies in both directions: empty input, or more than kMaxSealBytes, is
  // refused before the sealer is called.
  if (input.empty() || input.size() > kMaxSealBytes) return Result<std::vector<std::uint8_t>>::fail(message::kBadSealSize);
  auto out = sealing ? parts.sealer.seal(input, parts.entropy) : parts.sealer.unseal(input, parts.entropy);
  if (!out) return Result<std::vector<std::uint8_t>>::fail(message::kSealFailed);
  if (out->empty() || out->size() > kMaxSealBytes) {
    // When unsealing, an out-of-range output can hold plaintext, so it is zeroed before it is
    // dropped.
    wipe(*out);
    return Result<std::vector<std::uint8_t>>::fail(message::kBadSealSize);
  }
  return Result<std::vector<std::uint8_t>>::ok(std::move(*out));
}

// A non-object document, a missing key or a non-string value gives an empty string, which the
// later validity check always rejects.
std::string take_string(nlohmann::json& doc, const char* key) {
  if (!doc.is_object()) return {};
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Recurses through arrays and objects and zeroes every string value; object keys are not visited.
void wipe_strings(nlohmann::json& doc) {
  if (doc.is_string()) {
    wipe(doc.get_ref<std::string&>());
  } else if (doc.is_structured()) {
    for (auto& item : doc) wipe_strings(item);
  }
}

}  // namespace

// Accepts 1 to 40 scalar values of valid UTF-8 with no C0 control, DEL or C1 control. Example:
// "a\nb" fails on the newline.
bool username_acceptable(std::string_view username) {
  std::size_t count = 0;
  bool ok = for_each_scalar(username, [&](char32_t cp) {
    ++count;
    return !(cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F));
  });
  return ok && count >= 1 && count <= kMaxUsernameChars;
}

// The byte length is checked first, so at most 4096 bytes are decoded; every scalar except NUL is
// allowed, tabs and newlines included.
bool password_acceptable(std::string_view password) {
  if (password.empty() || password.size() > kMaxPasswordBytes) return false;
  return for_each_scalar(password, [](char32_t cp) { return cp != 0; });
}

std::string protection_entropy(std::string_view app_id) {
  // The suffix is exactly 20 ASCII characters and must never change: it is part of every key.
  constexpr std::string_view suffix = "/remembered-login/v1";
  static_assert(suffix.size() == 20);
  return std::string(app_id) + std::string(suffix);
}

Result<std::optional<Credentials>> load(StoreParts& parts, const std::filesystem::path& file) {
  using R = Result<std::optional<Credentials>>;
  std::vector<std::uint8_t> bytes;
  switch (parts.files.read_all(file, bytes, kMaxFileBytes)) {
    // No file means no remembered login; this is a success with nullopt, not an error.
    case FileSystem::ReadStatus::not_found: return R::ok(std::nullopt);
    case FileSystem::ReadStatus::failed: return R::fail(message::kCannotRead);
    case FileSystem::ReadStatus::too_large: return R::fail(message::kBadSealSize);
    case FileSystem::ReadStatus::ok: break;
  }
  if (bytes.size() < sizeof kHeader || std::memcmp(bytes.data(), kHeader, sizeof kHeader) != 0)
    return R::fail(message::kDamaged);

  // subspan drops the header; a file that holds only the header leaves an empty span, which
  // seal_step refuses as a bad size.
  auto plain = seal_step(parts, std::span(bytes).subspan(sizeof kHeader), false);
  if (!plain) return R::fail(plain.error);

  auto doc = orvex::text::parse_outside_json(
      std::string_view(reinterpret_cast<const char*>(plain.value->data()), plain.value->size()));
  // The unsealed bytes are zeroed straight after parsing, before any failure can return.
  wipe(*plain.value);
  if (doc.is_discarded()) return R::fail(message::kDamaged);

  Credentials pair{take_string(doc, "username"), take_string(doc, "password")};
  bool version_ok = false;
  if (doc.is_object()) {
    auto v = doc.find("version");
    // The parser may store 1 as either unsigned or signed, so both are accepted; 1.0, "1" or a
    // missing version fail.
    version_ok = v != doc.end() &&
                 ((v->is_number_unsigned() && v->get<std::uint64_t>() == 1) ||
                  (v->is_number_integer() && v->get<std::int64_t>() == 1));
  }
  wipe_strings(doc);
  // A record that unseals and parses but fails these checks reports kExpired, not kDamaged.
  if (!version_ok || !valid_pair(pair)) {
    wipe(pair.username);
    wipe(pair.password);
    return R::fail(message::kExpired);
  }
  return R::ok(std::move(pair));
}

Result<Done> save(StoreParts& parts, const std::filesystem::path& file, const Credentials& pair) {
  using R = Result<Done>;
  if (!valid_pair(pair)) return R::fail(message::kInvalidCredentials);

  std::vector<std::uint8_t> plain;
  try {
    // plain stays empty if this throws, so the wipe in the handler has nothing to clear.
    plain = plaintext_record(pair);
  } catch (const std::bad_alloc&) {
    wipe(plain);
    return R::fail(message::kCannotFormRecord);
  }
  // The folder comes first: the sealer keeps its key beside the file, so a folder that cannot be
  // made would otherwise surface as a sealing failure.
  if (!file.has_parent_path() || file.parent_path() == file) {
    wipe(plain);
    return R::fail(message::kNoDataFolder);
  }
  auto dir = file.parent_path();
  if (!parts.files.create_directories(dir)) {
    wipe(plain);
    return R::fail(message::kCannotCreateFolder);
  }

  auto blob = seal_step(parts, plain, true);
  wipe(plain);
  if (!blob) return R::fail(blob.error);

  // Example: the first save in process 1234 writes .remembered-login-1234-0.next beside the
  // target.
  auto temp = dir / (".remembered-login-" + std::to_string(parts.files.process_id()) + "-" +
                     std::to_string(temp_counter.fetch_add(1)) + ".next");
  auto out = parts.files.create_new(temp);
  bool ok = out != nullptr;
  if (ok) {
    // close runs even after a failed write or flush, and its result is folded into ok.
    ok = out->write(std::span(kHeader)) && out->write(*blob.value) && out->flush_to_disk();
    ok = out->close() && ok;
    // The writable file is released before the rename, so its handle is no longer held when the
    // target is replaced.
    out.reset();
  }
  if (ok) ok = parts.files.rename_replacing(temp, file);
  if (!ok) {
    // Any failure removes the temporary file; since no rename happened, a previously stored login
    // stays as it was.
    parts.files.remove(temp);
    return R::fail(message::kCannotWrite);
  }
  return R::ok(Done{});
}

Result<Done> clear(StoreParts& parts, const std::filesystem::path& file) {
  // Only a failed removal is an error; a file that is already absent counts as cleared.
  if (parts.files.remove(file) == FileSystem::RemoveStatus::failed)
    return Result<Done>::fail(message::kCannotClear);
  return Result<Done>::ok(Done{});
}

}  // namespace orvex::login_store
