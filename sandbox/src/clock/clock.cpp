/*
 * Supplies service time: real wall-clock milliseconds, or the instant `freeze` captured, plus the
 * offset that `advance` adds up; `isoTime` prints such a time as UTC text.
 */
#include "clock/clock.h"

#include <chrono>
#include <ctime>

namespace orvex {

namespace {
std::int64_t realNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

std::int64_t Clock::nowMs() const {
  std::int64_t frozen = frozenAtMs_.load();
  return (frozen ? frozen : realNowMs()) + offsetMs_.load();
}

void Clock::freeze() { frozenAtMs_ = realNowMs(); }

std::string isoTime(std::int64_t ms) {
  // Integer division drops the milliseconds, so 1500 ms prints as second 1.
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace orvex
