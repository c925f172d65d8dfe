#pragma once
// Semantic versions (2.0): parsing, precedence and exact equality.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::update {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // build metadata; ignored for precedence

  static std::optional<SemVer> parse(std::string_view text);
  // Precedence: negative, zero or positive.
  static int compare(const SemVer& a, const SemVer& b);
  // Equal in every part, build metadata included.
  bool identical(const SemVer& other) const;
};

}  // namespace orvex::update
