/*
 * Serves the embedded, Brotli-compressed assets from a table sorted by key. A URL becomes a key by
 * taking its path, dropping one trailing slash and percent-decoding it, with several fallbacks
 * ending at the index page. HTML responses also get a content-security policy: the base policy
 * plus the page's and the global script hashes, and fresh nonces written into the body's
 * placeholders. Content types come from the extension, or from the first bytes when the extension
 * says nothing.
 */
#include "assets/assets.h"

#include <brotli/decode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "assets/policy.h"
#include "navigation/url.h"
#include "text/text.h"

namespace orvex::assets {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Replaces every occurrence of `placeholder`; returns whether there was one.
bool replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  // The search resumes after the inserted value, so a value that itself contains the placeholder
  // is not scanned again and the loop ends.
  bool found = false;
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
    found = true;
  }
  return found;
}

}  // namespace

// 18 random bytes encode to exactly 24 base64 characters with no padding. The buffer has 25 bytes
// to leave room for the terminator.
std::string random_nonce() {
  if (sodium_init() < 0) throw std::runtime_error("无法生成随机数");
  std::array<unsigned char, 18> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, 25> text{};
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  return std::string(text.data(), 24);
}

// The output buffer is exactly the recorded size. Output that is longer fails to decode, and
// output that is shorter fails the size check.
std::optional<std::string> decompress(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  std::size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(entry.compressed.size(),
                                        reinterpret_cast<const uint8_t*>(entry.compressed.data()), &decoded,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) return std::nullopt;
  return out;
}

std::string content_type_for(std::string_view key, std::string_view bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> by_extension{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
  }};
  auto slash = key.rfind('/');
  auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  // The extension is the text from the last dot of the last path segment, compared
  // case-insensitively. So "/a/Logo.PNG" gives image/png, while "/a.b/c" has no extension and is
  // sniffed.
  if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
    std::string ext = text::ascii_lower(name.substr(dot));
    for (auto [suffix, type] : by_extension) {
      if (ext == suffix) return std::string(type);
    }
  }
  // No telling extension: look at the first bytes.
  auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  if (starts("RIFF") && starts("WAVE", 8)) return "audio/wav";
  // This signature contains NUL bytes, so its length is given explicitly; a plain literal would
  // stop at the first NUL.
  if (starts(std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  if (starts("GIF8")) return "image/gif";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  // Only the first 64 bytes are lowercased, so "<!DOCTYPE HTML" matches after leading whitespace.
  std::string head = text::ascii_lower(bytes.substr(0, 64));
  auto first = head.find_first_not_of(" \t\r\n");
  if (first != std::string::npos &&
      (head.compare(first, 14, "<!doctype html") == 0 || head.compare(first, 5, "<html") == 0)) {
    return "text/html; charset=utf-8";
  }
  return "application/octet-stream";
}

AssetServer::AssetServer(const AssetTable& table, std::string base_policy,
                         std::function<std::string()> make_nonce)
    : table_(table), base_policy_(std::move(base_policy)), make_nonce_(std::move(make_nonce)) {}

// Binary search needs the table entries to be sorted ascending by key. An absent key gives
// nullptr.
const AssetEntry* AssetServer::find(std::string_view key) const {
  auto it = std::lower_bound(table_.entries.begin(), table_.entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  return it != table_.entries.end() && it->key == key ? &*it : nullptr;
}

std::optional<Response> AssetServer::serve(std::string_view url) const {
  auto parsed = navigation::parse_url(url);
  std::string_view path = parsed ? std::string_view(parsed->path) : std::string_view{};
  // Only one trailing slash is dropped. An unparseable URL gives an empty key, which then means
  // the index page.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string key = text::percent_decode(path);
  if (key.empty()) key = "/index.html";

  // For example, "/user/" becomes "/user" and then tries "/user", "/user.html", "/user/index.html"
  // and finally "/index.html".
  const AssetEntry* entry = find(key);
  if (!entry) entry = find(key + ".html");
  if (!entry) entry = find(key + "/index.html");
  if (!entry) entry = find("/index.html");
  if (!entry) return std::nullopt;

  auto body = decompress(*entry);
  if (!body) return std::nullopt;

  Response response;
  response.resolved_key = std::string(entry->key);
  response.content_type = content_type_for(entry->key, *body);
  // Only HTML keys get a policy. Every other response leaves it empty.
  if (ends_with(entry->key, ".html")) {
    Policy policy(base_policy_);
    // The page hashes are searched the same way, so they must also be sorted by key.
    auto page = std::lower_bound(table_.pages.begin(), table_.pages.end(), entry->key,
                                 [](const PageHashes& p, std::string_view k) { return p.key < k; });
    if (page != table_.pages.end() && page->key == entry->key) {
      for (auto hash : page->hashes) policy.append("script-src", hash);
    }
    for (auto hash : table_.global_hashes) policy.append("script-src", hash);

    // A directive missing from the base policy gets no nonce, and its placeholder stays in the
    // body. A nonce is added to the policy only when the body actually contained its placeholder.
    for (auto [directive, placeholder] : {std::pair{"script-src", script_nonce_placeholder},
                                          std::pair{"style-src", style_nonce_placeholder}}) {
      if (!policy.has(directive)) continue;
      // A fresh nonce is made for each directive on every request.
      auto nonce = make_nonce_();
      if (replace_all(*body, placeholder, nonce)) policy.append(directive, "'nonce-" + nonce + "'");
    }
    response.content_security_policy = policy.text();
  }
  response.body = std::move(*body);
  return response;
}

}  // namespace orvex::assets
