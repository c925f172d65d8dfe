/*
 * Finds inline scripts by scanning a lowercased copy of the page for "<script". The tag's
 * attributes are read from the original text to learn whether src is present and where the tag
 * ends, and everything up to the next "</script" is taken as the body. Tags with src are stepped
 * over. csp_hash turns a script text into a CSP source expression using libsodium's SHA-256 and
 * standard base64.
 */
#include "tools/inline_scripts.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace orvex::tools {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// tolower keeps the length, so every index found in the lowered copy points at the same character
// of the original html.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Reads the attributes of a start tag from `pos` (just after the tag name) to its '>'; returns the
// position after '>' and whether a src attribute was present.
std::size_t read_attributes(std::string_view html, std::size_t pos, bool& has_src) {
  has_src = false;
  while (pos < html.size()) {
    while (pos < html.size() && (is_space(html[pos]) || html[pos] == '/')) ++pos;
    if (pos >= html.size()) return pos;
    if (html[pos] == '>') return pos + 1;
    std::size_t name_start = pos;
    while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/') ++pos;
    if (lower(html.substr(name_start, pos - name_start)) == "src") has_src = true;
    while (pos < html.size() && is_space(html[pos])) ++pos;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && is_space(html[pos])) ++pos;
      // A quoted value is skipped whole, so a '>' inside it does not end the tag; an unclosed
      // quote runs to the end of the input.
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        char quote = html[pos++];
        auto end = html.find(quote, pos);
        pos = end == std::string_view::npos ? html.size() : end + 1;
      } else {
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
      }
    }
  }
  return pos;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  const std::string lowered = lower(html);
  std::size_t pos = 0;
  while ((pos = lowered.find("<script", pos)) != std::string::npos) {
    std::size_t after_name = pos + 7;
    // After the 7 characters of "<script", only space, '>' or '/' continue this element; at the
    // very end of the input the check is skipped.
    if (after_name < lowered.size() && !is_space(lowered[after_name]) && lowered[after_name] != '>' &&
        lowered[after_name] != '/') {
      pos = after_name;  // e.g. <scripts>: another element
      continue;
    }
    bool has_src = false;
    std::size_t body = read_attributes(html, after_name, has_src);
    auto end = lowered.find("</script", body);
    // A script with no "</script" after it ends the scan and is not returned.
    if (end == std::string::npos) break;
    if (!has_src) scripts.emplace_back(html.substr(body, end - body));
    pos = end + 8;
  }
  return scripts;
}

std::string csp_hash(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(encoded) + "'";
}

}  // namespace orvex::tools
