/*
 * Matches a request's method and path against routes kept in registration order. Patterns and
 * paths are both split into non-empty segments, so a route fits only a path with the same segment
 * count. Literal segments must be equal, and each "{name}" segment captures one path segment.
 * Among fitting routes the one with the most literal segments wins, the earliest on a tie; a path
 * that fits only under other methods sets pathKnown so the caller answers 405 instead of 404.
 */
#include "http/http.h"

namespace orvex::http {
namespace {
// Empty segments are skipped: "/a//b/" and "a/b" both give ["a", "b"], and "/" gives none.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    out.emplace_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}
}  // namespace

void Router::add(std::string method, std::string_view pattern, BodyKind body, Handler handler) {
  routes_.push_back({std::move(method), splitPath(pattern), body, std::move(handler)});
}

Router::Match Router::match(std::string_view method, std::string_view path) const {
  Match result;
  // A trailing slash or doubled slash is not a different resource.
  auto parts = splitPath(path);
  for (const auto& route : routes_) {
    if (route.segments.size() != parts.size()) continue;
    std::map<std::string, std::string> params;
    bool same = true;
    for (size_t i = 0; i < parts.size() && same; ++i) {
      const auto& seg = route.segments[i];
      // Only "{x}" with at least one name character is a parameter; "{}" is compared literally.
      if (seg.size() > 2 && seg.front() == '{' && seg.back() == '}') {
        if (parts[i].empty()) same = false;
        else params[seg.substr(1, seg.size() - 2)] = parts[i];
      } else {
        same = seg == parts[i];
      }
    }
    if (!same) continue;
    // HEAD is served by the GET route.
    bool methodMatches = route.method == method || (method == "HEAD" && route.method == "GET");
    if (!methodMatches) {
      // Set even if another route later fits with the right method; the caller reads it only when
      // no route matched.
      result.pathKnown = true;
      continue;
    }
    // Literal segments win over parameters when two routes fit ("/a/last" before "/a/{id}").
    if (result.route) {
      size_t literalsNew = 0, literalsOld = 0;
      for (const auto& s : route.segments) literalsNew += s.front() != '{';
      for (const auto& s : result.route->segments) literalsOld += s.front() != '{';
      // The strict comparison keeps the earlier route on a tie, so registration order decides
      // between equally literal patterns.
      if (literalsNew <= literalsOld) continue;
    }
    result.route = &route;
    result.params = std::move(params);
  }
  return result;
}

}  // namespace orvex::http
