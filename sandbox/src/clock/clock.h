// Service time. Everything that expires (sessions, SMS codes) reads this clock, so the
// control endpoints can move time forward without waiting.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace orvex {

class Clock {
 public:
  // Milliseconds since the Unix epoch, including any advance.
  std::int64_t nowMs() const;
  std::int64_t nowSeconds() const { return nowMs() / 1000; }
  void advance(std::int64_t ms) { offsetMs_ += ms; }
  // Stops the real time underneath (tests): from then on only `advance` moves the clock.
  void freeze();
  void reset() { offsetMs_ = 0; }
  std::int64_t offsetMs() const { return offsetMs_; }

 private:
  std::atomic<std::int64_t> offsetMs_{0};
  std::atomic<std::int64_t> frozenAtMs_{0};
};

// RFC 3339 UTC text ("2026-12-13T09:08:37Z") for a millisecond time.
std::string isoTime(std::int64_t ms);

}  // namespace orvex
