// Injected failures per route pattern, so exactly-once behaviour can be proven against the
// real service: answer 5xx before or after the write commits, drop the connection after it
// commits, delay the answer, or send its body slowly.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http.h"

namespace orvex::http {

enum class FaultKind { ErrorBefore, ErrorAfter, DropAfter, Delay, Throttle };

struct FaultRule {
  int id = 0;
  std::string method = "*";  // "*" matches every method
  std::string path;          // "*" matches within one segment, "**" across segments
  FaultKind kind = FaultKind::ErrorBefore;
  int status = 500;
  int delayMs = 0;
  int bytesPerSecond = 0;  // throttle: the body's pace
  int remaining = 1;  // -1: until cleared
  int hits = 0;
};

std::optional<FaultKind> parseFaultKind(std::string_view text);
std::string_view faultKindName(FaultKind kind);
bool globMatch(std::string_view pattern, std::string_view path);

class Faults {
 public:
  int add(FaultRule rule);
  std::vector<FaultRule> list() const;
  void clear();
  // The first live rule for this request, counted as used.
  std::optional<FaultRule> take(std::string_view method, std::string_view path);

 private:
  mutable std::mutex mutex_;
  std::vector<FaultRule> rules_;
  int nextId_ = 1;
};

Json toJson(const FaultRule& rule);

// Cuts the TCP connection that carries this request before any answer byte is written.
bool dropConnection(const Request& req);

}  // namespace orvex::http
