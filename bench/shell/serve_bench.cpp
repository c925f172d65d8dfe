// Time to serve the five largest embedded assets (lookup, Brotli decoding, policy and nonces).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/config.h"
#include "assets/assets.h"

namespace orvex::generated {
const assets::AssetTable& ui_assets();
}

int main() {
  using namespace orvex;
  const auto& table = generated::ui_assets();
  assets::AssetServer server(table, app::content_security_policy(app::compiled_config()));
  std::vector<const assets::AssetEntry*> largest;
  for (const auto& entry : table.entries) largest.push_back(&entry);
  std::sort(largest.begin(), largest.end(), [](auto* a, auto* b) { return a->size > b->size; });
  largest.resize(std::min<std::size_t>(5, largest.size()));

  std::printf("%-48s %10s %10s %12s\n", "asset", "bytes", "stored", "serve (µs)");
  for (const auto* entry : largest) {
    std::string url = "orvex://localhost" + std::string(entry->key);
    constexpr int rounds = 50;
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto response = server.serve(url);
      auto end = std::chrono::steady_clock::now();
      if (!response || response->resolved_key != entry->key) {
        std::fprintf(stderr, "could not serve %s\n", url.c_str());
        return 1;
      }
      times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-48.*s %10zu %10zu %12.1f  (median of %d)\n", static_cast<int>(entry->key.size()),
                entry->key.data(), entry->size, entry->compressed.size(), times[rounds / 2], rounds);
  }
  return 0;
}
