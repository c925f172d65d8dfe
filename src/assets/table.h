// Shape of the asset tables that src/tools/embed_assets generates at build time.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace orvex::assets {

struct AssetEntry {
  std::string_view key;         // absolute path, e.g. "/user/index.html"
  std::string_view compressed;  // Brotli stream
  std::size_t size;             // decompressed length
};

struct PageHashes {
  std::string_view key;                     // HTML asset path
  std::span<const std::string_view> hashes; // "'sha256-…'" of each inline script, in page order
};

// Entries and pages are sorted by key (byte order).
struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const PageHashes> pages;
  std::span<const std::string_view> global_hashes;  // scripts the shell itself adds to every page
};

}  // namespace orvex::assets
