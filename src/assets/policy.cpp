/*
 * Parses a content-security policy text into directives, each a lowercased name followed by its
 * sources, lets a source be appended to a named directive, and writes the list back as text.
 * Parsing splits on ';' and then on ASCII whitespace and drops empty segments, so text()
 * normalises spacing: "a  x;;B y" comes back as "a x; b y".
 */
#include "assets/policy.h"

#include "text/text.h"

#include <algorithm>
#include <cctype>

namespace orvex::assets {
namespace {

std::string lower(std::string_view s) { return text::ascii_lower(s); }

}  // namespace

Policy::Policy(std::string_view text) {
  std::size_t start = 0;
  // The `<=` lets the segment after the last ';' be read, even an empty one; the npos break ends
  // the loop.
  while (start <= text.size()) {
    auto end = text.find(';', start);
    auto part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) ++i;
      std::size_t j = i;
      while (j < part.size() && !std::isspace(static_cast<unsigned char>(part[j]))) ++j;
      if (j > i) tokens.emplace_back(part.substr(i, j - i));
      i = j;
    }
    if (!tokens.empty()) {
      // Only the name is lowercased, so has and append match lower-case names; sources keep their
      // case.
      tokens[0] = lower(tokens[0]);
      directives_.push_back(std::move(tokens));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

bool Policy::has(std::string_view directive) const {
  // d[0] always exists because only non-empty token lists are stored.
  return std::any_of(directives_.begin(), directives_.end(),
                     [&](const auto& d) { return d[0] == directive; });
}

void Policy::append(std::string_view directive, std::string_view source) {
  for (auto& d : directives_) {
    // When the text repeats a directive, only its first occurrence is extended.
    if (d[0] == directive) {
      d.emplace_back(source);
      return;
    }
  }
}

std::string Policy::text() const {
  std::string out;
  for (const auto& d : directives_) {
    if (!out.empty()) out += "; ";
    for (std::size_t i = 0; i < d.size(); ++i) {
      if (i) out += ' ';
      out += d[i];
    }
  }
  return out;
}

}  // namespace orvex::assets
