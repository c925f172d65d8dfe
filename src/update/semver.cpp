/*
 * Parses Semantic Versioning 2.0 strings and orders them. parse strips build metadata after the
 * first '+', then pre-release identifiers after the first '-', and requires three numeric core
 * parts. compare orders by core numbers and then pre-release identifiers, ignoring build, while
 * identical also compares build.
 */
#include "update/semver.h"

#include <charconv>

namespace orvex::update {
namespace {

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

bool identifier_chars(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
      return false;
  return !s.empty();
}

std::optional<std::uint64_t> number(std::string_view s) {
  // Leading zeros are refused ("01"), and from_chars refuses values that overflow 64 bits.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Empty pieces are kept, so "1..2" splits into "1", "" and "2", and the empty identifier then
// fails validation.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

int compare_identifiers(const std::string& a, const std::string& b) {
  bool an = all_digits(a), bn = all_digits(b);
  // Because leading zeros are refused, a shorter number is smaller: "9" against "10" is decided by
  // length 1 < 2, giving -1.
  if (an && bn) {
    // No leading zeros, so length orders first and text second, without overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // A numeric identifier ranks below an alphanumeric one; two alphanumeric identifiers compare by
  // byte order.
  if (an != bn) return an ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  auto plus = text.find('+');
  // Build is split off first, so in "1.2.3-rc.1+b-7" the dash inside the build is not taken as a
  // pre-release marker.
  if (plus != std::string_view::npos) {
    for (auto id : split_dots(text.substr(plus + 1))) {
      if (!identifier_chars(id)) return std::nullopt;
      v.build.emplace_back(id);
    }
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (auto id : split_dots(text.substr(dash + 1))) {
      // Build identifiers may have leading zeros, but numeric pre-release identifiers may not.
      if (!identifier_chars(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  auto ma = number(core[0]), mi = number(core[1]), pa = number(core[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  return v;
}

int SemVer::compare(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // A version with no pre-release ranks above the same core with one: 1.0.0-rc is below 1.0.0.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
    if (int c = compare_identifiers(a.pre[i], b.pre[i])) return c;
  // If all shared identifiers are equal, the longer list ranks higher: "alpha" is below "alpha.1".
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  return 0;
}

bool SemVer::identical(const SemVer& o) const {
  return major == o.major && minor == o.minor && patch == o.patch && pre == o.pre && build == o.build;
}

}  // namespace orvex::update
