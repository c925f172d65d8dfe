/*
 * Holds a mutex-guarded list of fault rules, matched by HTTP method and a glob path, and can drop
 * the live socket behind a request. add gives each rule the next id and a zero hit count. take
 * hands back a copy of the first rule, in insertion order, that still has uses and matches, after
 * counting that use. list and clear read or empty the same list under the same lock.
 */
#include "http/faults.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace orvex::http {

std::optional<FaultKind> parseFaultKind(std::string_view text) {
  if (text == "error-before") return FaultKind::ErrorBefore;
  if (text == "error-after") return FaultKind::ErrorAfter;
  if (text == "drop-after") return FaultKind::DropAfter;
  if (text == "delay") return FaultKind::Delay;
  if (text == "throttle") return FaultKind::Throttle;
  // Unknown text gives nullopt instead of a default kind.
  return std::nullopt;
}

std::string_view faultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::ErrorBefore: return "error-before";
    case FaultKind::ErrorAfter: return "error-after";
    case FaultKind::DropAfter: return "drop-after";
    case FaultKind::Delay: return "delay";
    case FaultKind::Throttle: return "throttle";
  }
  // Reached only for a value outside the five enumerators.
  return "";
}

bool globMatch(std::string_view pattern, std::string_view path) {
  if (pattern.empty()) return path.empty();
  if (pattern.substr(0, 2) == "**") {
    auto rest = pattern.substr(2);
    for (size_t i = 0; i <= path.size(); ++i)
      if (globMatch(rest, path.substr(i))) return true;
    return false;
  }
  if (pattern[0] == '*') {
    auto rest = pattern.substr(1);
    for (size_t i = 0; i <= path.size(); ++i) {
      if (globMatch(rest, path.substr(i))) return true;
      // The break comes after trying the position of the '/', so "*" itself never consumes a
      // slash.
      if (i < path.size() && path[i] == '/') break;
    }
    return false;
  }
  return !path.empty() && pattern[0] == path[0] && globMatch(pattern.substr(1), path.substr(1));
}

int Faults::add(FaultRule rule) {
  std::lock_guard lock(mutex_);
  rule.id = nextId_++;
  rule.hits = 0;
  rules_.push_back(rule);
  return rule.id;
}

std::vector<FaultRule> Faults::list() const {
  std::lock_guard lock(mutex_);
  return rules_;
}

void Faults::clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

std::optional<FaultRule> Faults::take(std::string_view method, std::string_view path) {
  std::lock_guard lock(mutex_);
  for (auto& rule : rules_) {
    // remaining 0 means used up; a negative value is never decremented, so such a rule fires
    // without limit.
    if (rule.remaining == 0) continue;
    if (rule.method != "*" && rule.method != method) continue;
    if (!globMatch(rule.path, path)) continue;
    if (rule.remaining > 0) --rule.remaining;
    ++rule.hits;
    // The copy is taken after counting, so the caller sees remaining already lowered and hits
    // already raised.
    return rule;
  }
  return std::nullopt;
}

Json toJson(const FaultRule& rule) {
  return {{"id", rule.id},         {"method", rule.method},   {"path", rule.path},
          {"kind", faultKindName(rule.kind)}, {"status", rule.status}, {"delayMs", rule.delayMs},
          {"bytesPerSecond", rule.bytesPerSecond},
          {"remaining", rule.remaining}, {"hits", rule.hits}};
}

// Scans this process's open descriptors for the socket whose peer and local ports equal the
// request's. Returns false when /proc/self/fd cannot be opened or no socket matches.
bool dropConnection(const Request& req) {
  // The HTTP library does not hand out its socket, so find it by its two port numbers.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return false;
  bool dropped = false;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and ".." and any other name that is not entirely a number.
    if (*end != '\0' || fd < 0) continue;
    struct stat st {};
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage peer{}, local{};
    socklen_t peerLen = sizeof peer, localLen = sizeof local;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLen) != 0) continue;
    auto portOf = [](const sockaddr_storage& a) -> int {
      if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
      if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
      // Other address families give -1 and so never match.
      return -1;
    };
    if (portOf(peer) != req.remotePort || portOf(local) != req.localPort) continue;
    // Reset rather than a clean close: the client sees a lost connection, not an empty answer.
    linger hard{1, 0};
    setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    // The descriptor is only shut down, not closed, so it stays with whoever opened it.
    shutdown(static_cast<int>(fd), SHUT_RDWR);
    dropped = true;
    break;
  }
  closedir(dir);
  return dropped;
}

}  // namespace orvex::http
