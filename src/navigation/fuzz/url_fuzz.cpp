// libFuzzer target: the URL parser with the trusted-origin test, the navigation allow-list and
// the first load decision, under every build's trust.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "navigation/navigation.h"

using namespace orvex::navigation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const std::vector<std::string> frames{"https://openapi.alipay.com", "https://excashier.alipay.com"};
  const Trust trusts[] = {{}, {.development_origin = true}, {.windows_asset_forms = true}, {true, true}};

  if (auto url = parse_url(text)) {
    for (char c : url->scheme) {
      if (c >= 'A' && c <= 'Z') __builtin_trap();  // schemes come out lower case
    }
    if ((url->scheme == "http" || url->scheme == "https") && (url->path.empty() || url->path[0] != '/')) {
      __builtin_trap();  // special schemes always have an absolute path
    }
  }
  for (const auto& trust : trusts) {
    bool trusted = is_trusted_origin(text, trust);
    bool allowed = is_allowed_navigation(text, trust);
    if (allowed && !trusted) __builtin_trap();              // only trusted pages are allowed
    if (allowed && !may_start_load(text, trust, frames)) __builtin_trap();
    if (is_trusted_origin(text, Trust{}) && !trusted) __builtin_trap();  // trust only ever widens
  }
  return 0;
}
