/*
 * Parses an absolute URL string into Url fields, normalising only what affects origin and path
 * comparisons. parse_url trims the input and reads the scheme. For special schemes or a "//"
 * prefix, it splits off the authority into user info, host and port. parse_host then classifies
 * the host as bracketed text, an opaque host, a domain or an IPv4 number form, which is rewritten
 * as dotted decimal. The remainder is split into fragment, query and path, with dot segments
 * resolved; any rejection returns nullopt rather than a partial Url.
 */
#include "navigation/url.h"

#include "text/text.h"

#include <algorithm>
#include <vector>

namespace orvex::navigation {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return text::is_ascii_hex(c); }
using text::hex_value;
using text::percent_decode;

std::string to_lower(std::string_view s) { return text::ascii_lower(s); }

// Ports equal to this value are dropped from a parsed URL; nullopt also means the scheme is not
// special unless it is "file".
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Special schemes are http, https, ws, wss, ftp and file; they get slash and backslash leniency,
// percent-decoded lowercase domains and a required host.
bool is_special(std::string_view scheme) { return default_port(scheme) || scheme == "file"; }

bool forbidden_host_char(unsigned char c) {
  static constexpr std::string_view forbidden = " #/:<>?@[\\]^|";
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// Domains are checked after percent-decoding, so this also refuses C0 controls, DEL and any '%'
// left after decoding.
bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7f;
}

// One part of an IPv4 host: decimal, 0x-hex or 0-octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix: "0x1F" is read as hex 31, "017" as octal 15, "17" as decimal; a
  // lone "0" stays decimal.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" or "0" prefix with no digits after it counts as zero.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int d;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (radix == 10 && is_digit(c)) d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
    else return std::nullopt;
    value = value * radix + d;
    // Caps the running value so long inputs cannot overflow uint64_t; values under the cap but too
    // large for their position are refused in parse_ipv4.
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;  // far beyond any valid form
  }
  return value;
}

// Empty parts are kept: "a..b" gives "a", "", "b", and an empty string gives one empty part, so
// back() always has an element.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool ends_in_number(std::string_view host) {
  auto parts = split(host, '.');
  // A single trailing dot, as in "10.0.0.1.", is ignored, so the label before it decides.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  auto last = parts.back();
  // Only the last label matters: "example.123" counts as numeric, goes to parse_ipv4 and is
  // refused there because "example" is not a number.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::all_of(last.begin() + 2, last.end(), is_hex);
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // All numbers but the last are single bytes, and the last fills the remaining bytes: with one
  // number it must be below 2^32, with three below 2^16, with four below 2^8.
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::optional<std::string> parse_host(std::string_view raw, bool special) {
  if (!raw.empty() && raw.front() == '[') {
    // "[::]" is the shortest bracketed form accepted; inside, only the characters are checked (hex
    // digits, ':' and '.'), not the IPv6 grammar.
    if (raw.back() != ']' || raw.size() < 4) return std::nullopt;
    auto inner = raw.substr(1, raw.size() - 2);
    if (!std::all_of(inner.begin(), inner.end(), [](char c) { return is_hex(c) || c == ':' || c == '.'; })) {
      return std::nullopt;
    }
    return "[" + to_lower(inner) + "]";
  }
  // Opaque hosts of non-special schemes keep their case and percent-escapes.
  if (!special) {
    for (unsigned char c : raw) {
      if (forbidden_host_char(c)) return std::nullopt;
    }
    return std::string(raw);
  }
  // Escapes are decoded before the checks, so "%2F" or "%00" in a domain is refused like the raw
  // character.
  std::string domain = percent_decode(raw);
  for (unsigned char c : domain) {
    // Internationalised names would need IDNA processing; refusing them keeps the decision safe.
    if (c >= 0x80 || forbidden_domain_char(c)) return std::nullopt;
  }
  domain = to_lower(domain);
  if (domain.empty()) return std::nullopt;
  // A domain whose last label is numeric must be a valid IPv4 form or the whole URL fails; it
  // never falls back to being a domain.
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

// Dot segments may be percent-encoded in either case, so "%2E" and ".%2e" match after lowering.
bool is_single_dot(std::string_view s) { return s == "." || to_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  auto l = to_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Resolves "." and ".." segments the way the URL serialiser does.
std::string normalise_path(std::string_view path) {
  if (path.empty()) return {};
  // A non-empty path here always starts with '/' (the authority ended there), so that slash is
  // dropped before splitting; "/a/b/../c" gives a, b, .., c and then "/a/c".
  auto segments = split(path.substr(1), '/');
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    bool last = i + 1 == segments.size();
    auto seg = segments[i];
    if (is_double_dot(seg)) {
      if (!out.empty()) out.pop_back();
      // A final dot segment leaves an empty segment so the path keeps its trailing slash:
      // "/a/b/.." gives "/a/", and "/a/." gives "/a/".
      if (last) out.emplace_back();
    } else if (is_single_dot(seg)) {
      if (last) out.emplace_back();
    } else {
      out.push_back(seg);
    }
  }
  std::string result;
  for (auto seg : out) {
    result.push_back('/');
    result.append(seg);
  }
  // A path resolved down to nothing, such as "/..", becomes "/".
  return result.empty() ? "/" : result;
}

}  // namespace

std::optional<Url> parse_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces are dropped; tabs and newlines anywhere are ignored.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  // Inside the string, only tab, LF and CR are removed; other controls and spaces in the middle
  // are kept.
  std::string text;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  }
  std::string_view s = text;

  auto colon = s.find(':');
  // The scheme must start with a letter and end at the first ':', so input with no colon or one
  // like "1a:b" fails.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(s[0])) return std::nullopt;
  for (char c : s.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  Url url;
  url.scheme = to_lower(s.substr(0, colon));
  const bool special = is_special(url.scheme);
  std::string rest(s.substr(colon + 1));
  // For special schemes, every backslash after the colon becomes '/', including any in the query
  // and fragment.
  if (special) std::replace(rest.begin(), rest.end(), '\\', '/');
  std::string_view r = rest;

  bool has_authority = false;
  if (special) {
    while (!r.empty() && r.front() == '/') r.remove_prefix(1);
    has_authority = true;
  } else if (r.substr(0, 2) == "//") {
    r.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    auto end = r.find_first_of("/?#");
    auto authority = r.substr(0, end);
    r = end == std::string_view::npos ? std::string_view{} : r.substr(end);

    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      auto info = authority.substr(0, at);
      auto sep = info.find(':');
      url.username = std::string(info.substr(0, sep));
      if (sep != std::string_view::npos) url.password = std::string(info.substr(sep + 1));
      authority.remove_prefix(at + 1);
    }

    std::string_view host = authority;
    std::string_view port;
    bool has_port = false;
    const bool bracketed = !authority.empty() && authority.front() == '[';
    // For a bracketed host, the port colon is searched from ']', so the colons inside "[::1]:8080"
    // are not taken for it.
    std::size_t host_end = bracketed ? authority.find(']') : 0;
    if (bracketed && host_end == std::string_view::npos) return std::nullopt;
    auto port_sep = authority.find(':', host_end);
    if (port_sep != std::string_view::npos) {
      host = authority.substr(0, port_sep);
      port = authority.substr(port_sep + 1);
      has_port = true;
    }

    // An empty host is kept only for file URLs and non-special URLs, each without port or
    // credentials; any other special URL with an empty host is refused.
    if (host.empty()) {
      if (url.scheme == "file" && !has_port && url.username.empty() && url.password.empty()) {
        url.host = "";
      } else if (special || has_port || !url.username.empty() || !url.password.empty()) {
        return std::nullopt;
      } else {
        url.host = "";
      }
    } else {
      auto parsed = parse_host(host, special);
      if (!parsed) return std::nullopt;
      url.host = std::move(*parsed);
    }

    // A ':' with nothing after it sets has_port but stores no port.
    if (has_port && !port.empty()) {
      if (!std::all_of(port.begin(), port.end(), is_digit)) return std::nullopt;
      // At most 10 digits are summed, so the value fits in uint64_t; longer runs are refused on
      // the next check, even if they are all leading zeros.
      auto digits = port.substr(0, std::min<std::size_t>(port.size(), 10));
      std::uint64_t value = 0;
      for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
      if (port.size() > 10 || value > 65535) return std::nullopt;
      if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
    }
  }

  // The fragment is cut first, so a '?' inside it stays in the fragment.
  auto fragment_at = r.find('#');
  if (fragment_at != std::string_view::npos) {
    url.fragment = std::string(r.substr(fragment_at + 1));
    r = r.substr(0, fragment_at);
  }
  auto query_at = r.find('?');
  if (query_at != std::string_view::npos) {
    url.query = std::string(r.substr(query_at + 1));
    r = r.substr(0, query_at);
  }
  // Without an authority, as in "mailto:a@b", the path is kept verbatim with no dot resolution; a
  // non-special URL with an authority and no path keeps an empty path.
  if (has_authority) {
    url.path = normalise_path(r);
    if (special && url.path.empty()) url.path = "/";
  } else {
    url.path = std::string(r);
  }
  return url;
}

}  // namespace orvex::navigation
