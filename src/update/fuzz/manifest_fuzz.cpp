// libFuzzer target: the release manifest parser, platform entry choice and version order.
#include <cstdint>
#include <string_view>

#include "update/manifest.h"
#include "update/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = orvex::update::parse_manifest(text);
  if (auto* m = std::get_if<orvex::update::Manifest>(&parsed)) {
    orvex::update::platform_entry(*m);
    auto current = *orvex::update::SemVer::parse("0.3.65");
    int a = orvex::update::SemVer::compare(m->version, current);
    int b = orvex::update::SemVer::compare(current, m->version);
    if (a != -b) __builtin_trap();  // precedence must be antisymmetric
  }
  // The text as a bare version as well.
  if (auto v = orvex::update::SemVer::parse(text)) {
    if (orvex::update::SemVer::compare(*v, *v) != 0 || !v->identical(*v)) __builtin_trap();
  }
  return 0;
}
