/*
 * Validates an update manifest's JSON and picks the installer entry for this client.
 * parse_manifest keeps the whole document in raw and checks the version (from "version", else
 * "name"), the optional notes and pub_date, and the type of "platforms". platform_entry later
 * reads raw again to choose a url and a signature. Each failure returns a fixed error text rather
 * than throwing.
 */
#include "update/manifest.h"

#include "text/json.h"

namespace orvex::update {
namespace {

// Reads exactly n decimal digits at position at into out. It returns false if the span runs past
// the end or holds a non-digit; for example "07" gives 7.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// A missing key and a JSON null both count as absent. Any other non-string sets bad, which callers
// check after each call.
std::optional<std::string> optional_text(const nlohmann::json& doc, const char* key, bool& bad) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    bad = true;
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

bool is_rfc3339_date_time(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The year is read first. The check for at least 20 characters then makes every fixed index up
  // to 19 safe to read.
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return false;
  // February is listed with 29 days, so the 29th passes the table and is refused below unless the
  // year is a leap year. Seconds up to 60 allow a leap second.
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 ||
      mi > 59 || se > 60)
    return false;
  // An optional fraction needs at least one digit after the dot. Then either Z or z must end the
  // text, or an offset such as +05:30 must fill exactly the last six characters.
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
  int oh, om;
  return i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && digits(s, i + 1, 2, oh) && s[i + 3] == ':' &&
         digits(s, i + 4, 2, om) && oh <= 23 && om <= 59;
}

std::variant<Manifest, std::string> parse_manifest(std::string_view body) {
  Manifest m;
  m.raw = orvex::text::parse_outside_json(body);
  if (m.raw.is_discarded() || !m.raw.is_object()) return std::string("update manifest is not a JSON object");
  auto v = m.raw.find("version");
  // "name" is used only when "version" is absent, so a non-string "version" is refused even if
  // "name" is valid.
  if (v == m.raw.end()) v = m.raw.find("name");
  if (v == m.raw.end() || !v->is_string()) return std::string("update manifest has no version");
  m.version_text = v->get<std::string>();
  auto parsed = SemVer::parse(m.version_text);
  if (!parsed) return std::string("update manifest version is not a semantic version");
  m.version = *parsed;
  bool bad = false;
  m.notes = optional_text(m.raw, "notes", bad);
  if (bad) return std::string("update manifest notes are not text");
  m.pub_date = optional_text(m.raw, "pub_date", bad);
  if (bad || (m.pub_date && !is_rfc3339_date_time(*m.pub_date)))
    return std::string("update manifest pub_date is not an RFC 3339 date-time");
  auto platforms = m.raw.find("platforms");
  // A null or missing "platforms" is accepted; platform_entry then looks for url and signature at
  // the top level.
  if (platforms != m.raw.end() && !platforms->is_null() && !platforms->is_object())
    return std::string("update manifest platforms is not an object");
  return m;
}

std::variant<PlatformEntry, std::string> platform_entry(const Manifest& m) {
  const nlohmann::json* entry = nullptr;
  auto platforms = m.raw.find("platforms");
  if (platforms != m.raw.end() && platforms->is_object()) {
    // Targets are tried best first, so a manifest that has both keys yields the nsis entry.
    for (auto target : kTargets) {
      auto it = platforms->find(std::string(target));
      if (it != platforms->end()) {
        entry = &*it;
        break;
      }
    }
    if (!entry) return std::string("update manifest offers no installer for windows-x86_64-nsis or windows-x86_64");
  } else {
    // The flat form is treated as an entry if either key is present; the checks below then require
    // both to be strings.
    if (!m.raw.contains("url") && !m.raw.contains("signature"))
      return std::string("update manifest offers no installer for this client");
    entry = &m.raw;
  }
  if (!entry->is_object()) return std::string("update manifest entry for this client is not an object");
  auto url = entry->find("url");
  auto sig = entry->find("signature");
  if (url == entry->end() || !url->is_string() || sig == entry->end() || !sig->is_string())
    return std::string("update manifest entry is incomplete: url or sig field missing");
  return PlatformEntry{url->get<std::string>(), sig->get<std::string>()};
}

}  // namespace orvex::update
