// libFuzzer target: asset request resolution, from a request URL to the served page or asset and
// its policy, over a small table built at start.
#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.h"

using namespace orvex::assets;

namespace {

// Owns every string that the AssetTable's views and spans point into, so the fixture must outlive
// the server built on it.
struct Table {
  std::vector<std::string> keys, compressed, plain;
  std::vector<AssetEntry> entries;
  // Only "/user/hall/index.html" gets these per-page hashes; the global hash is the one the
  // harness expects in every HTML policy.
  std::vector<std::string_view> page_hashes{"'sha256-AAAA'", "'sha256-BBBB'"};
  std::vector<PageHashes> pages;
  std::vector<std::string_view> global{"'sha256-CCCC'"};
  AssetTable table;

  Table() {
    // Sorted by key, as the generator writes them.
    const std::pair<const char*, const char*> files[] = {
        {"/404.html", "<!doctype html><style nonce=\"__ORVEX_STYLE_NONCE__\">p{}</style><p>404</p>"},
        {"/a b.txt", "spaced"},
        {"/assets/app.js", "console.log(1)"},
        {"/index.html", "<!doctype html><p>root</p>"},
        {"/user/hall/index.html", "<!doctype html><script nonce=\"__ORVEX_SCRIPT_NONCE__\">1</script>"},
        {"/user/index.html", "<!doctype html><p>user</p>"},
    };
    for (auto [key, body] : files) {
      keys.emplace_back(key);
      plain.emplace_back(body);
      // Sized to the encoder's worst case plus slack; n goes in as the capacity and comes back as
      // the length written.
      std::string out(BrotliEncoderMaxCompressedSize(plain.back().size()) + 16, '\0');
      std::size_t n = out.size();
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.back().size(),
                            reinterpret_cast<const uint8_t*>(plain.back().data()), &n,
                            reinterpret_cast<uint8_t*>(out.data()));
      out.resize(n);
      compressed.push_back(std::move(out));
    }
    // Built only after the loop, because emplace_back can reallocate keys, compressed and plain
    // and move short strings, which would leave earlier views dangling.
    for (std::size_t i = 0; i < keys.size(); ++i) entries.push_back({keys[i], compressed[i], plain[i].size()});
    pages.push_back({"/user/hall/index.html", page_hashes});
    table = AssetTable{entries, pages, global};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Function-local statics build the table and server once and share them across all fuzz
  // iterations.
  static const Table fixture;
  // Names script-src and style-src explicitly; Policy::append only extends directives already
  // present in the text.
  static const AssetServer server(fixture.table, "default-src 'self'; script-src 'self'; style-src 'self'");
  // The raw bytes, possibly empty or not UTF-8, are used as the request URL unchanged.
  std::string_view url(reinterpret_cast<const char*>(data), size);
  auto response = server.serve(url);
  // The table has "/index.html", so any URL, even an empty one, must yield a 200 response.
  if (!response || response->status != 200) __builtin_trap();  // the root page is always there
  if (!server.find(response->resolved_key)) __builtin_trap();
  // The resolved key alone decides HTML; "/a b.txt" and "/assets/app.js" are not HTML.
  bool html = response->resolved_key.size() >= 5 &&
              response->resolved_key.compare(response->resolved_key.size() - 5, 5, ".html") == 0;
  // A policy must come with every HTML response and with no other.
  if (html != response->content_security_policy.has_value()) __builtin_trap();
  // Script placeholders must vanish from every response, style placeholders from HTML ones.
  if (response->body.find(script_nonce_placeholder) != std::string::npos ||
      (html && response->body.find(style_nonce_placeholder) != std::string::npos)) {
    __builtin_trap();  // every placeholder of a page is replaced
  }
  if (html && response->content_security_policy->find("'sha256-CCCC'") == std::string::npos) __builtin_trap();
  return 0;
}
