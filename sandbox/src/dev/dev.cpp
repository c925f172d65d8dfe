/*
 * Registers the health probe and the control endpoints for the simulated clock, injected faults
 * and a full reset. Each handler works only through what it captured: the clock by reference for
 * health, and a by-value copy of Controls for the rest, whose clock and fault registry are
 * references and whose reset and clockMoved are callbacks supplied by the caller. Advancing the
 * clock runs clockMoved before the new time is read back, so the answer already reflects any timed
 * events it triggered.
 */
#include "dev/dev.h"

namespace orvex::dev {

// The clock is captured by reference, so it must outlive the router's handlers; "now" is the
// clock's time, including any offset added by the advance endpoint.
void registerHealth(http::Router& router, bool sandbox, Clock& clock) {
  router.get("/api/health", [sandbox, &clock](http::Request&) {
    return http::Response::json({{"status", "ok"}, {"sandbox", sandbox}, {"now", clock.nowMs()}});
  });
}

void registerDevRoutes(http::Router& router, Controls c) {
  router.get("/api/dev/clock", [c](http::Request&) {
    auto now = c.clock.nowMs();
    // offsetMs reports how far the clock has been moved, next to the time and its ISO form.
    return http::Response::json({{"now", now}, {"iso", isoTime(now)}, {"offsetMs", c.clock.offsetMs()}});
  });

  router.post("/api/dev/clock/advance", [c](http::Request& r) {
    // Ten years in seconds: 10 × 366 × 24 × 3600 = 316,224,000; the ms bound is that times 1000,
    // which still fits in int64.
    constexpr std::int64_t tenYears = 10LL * 366 * 24 * 3600;
    http::Fields f(r.json);
    auto seconds = f.optionalInteger("seconds", "秒数", 0, tenYears);
    auto ms = f.optionalInteger("ms", "毫秒数", 0, tenYears * 1000);
    // Either field is enough, and both add up: seconds 90 and ms 500 advance the clock by 90,500
    // ms. The minimum of 0 keeps the clock from moving backwards.
    f.require(seconds || ms, "seconds", "请提供 seconds 或 ms");
    if (!f.ok()) return f.failure();
    c.clock.advance(seconds.value_or(0) * 1000 + ms.value_or(0));
    // clockMoved is optional; an empty callback is skipped and due events wait for their next
    // sweep.
    if (c.clockMoved) c.clockMoved();
    auto now = c.clock.nowMs();
    return http::Response::json({{"now", now}, {"iso", isoTime(now)}, {"offsetMs", c.clock.offsetMs()}});
  });

  router.get("/api/dev/faults", [c](http::Request&) {
    http::Json list = http::Json::array();
    for (const auto& rule : c.faults.list()) list.push_back(http::toJson(rule));
    return http::Response::json(list);
  });

  router.post("/api/dev/faults", [c](http::Request& r) {
    http::Fields f(r.json);
    // An absent method becomes "*".
    std::string method = f.optionalText("method", {.label = "请求方法", .maxChars = 10}).value_or("*");
    std::string path = f.text("path", {.label = "路径模式", .maxChars = 256});
    std::string kindText = f.text("kind", {.label = "故障类型", .maxChars = 20});
    auto status = f.optionalInteger("status", "状态码", 500, 599);
    auto delayMs = f.optionalInteger("delayMs", "延迟毫秒数", 0, 60000);
    auto bytesPerSecond = f.optionalInteger("bytesPerSecond", "每秒字节数", 1024, 1 << 30);
    // times accepts -1 up to 1,000,000; zero is refused below, and an absent value becomes one
    // use.
    auto times = f.optionalInteger("times", "次数", -1, 1000000);
    if (!f.ok()) return f.failure();
    // The kind is parsed only after the field checks pass, so a field error is reported before a
    // bad kind.
    auto kind = http::parseFaultKind(kindText);
    if (!kind)
      return http::invalid({{"kind", "kind 须为 error-before、error-after、drop-after、delay 或 throttle", "value"}});
    if (path.empty() || path[0] != '/') return http::invalid({{"path", "路径模式须以 / 开头", "value"}});
    // Delay and throttle need their own parameters; other kinds store 0 for them.
    if (*kind == http::FaultKind::Delay && !delayMs)
      return http::invalid({{"delayMs", "delay 故障须提供 delayMs", "missing"}});
    if (*kind == http::FaultKind::Throttle && !bytesPerSecond)
      return http::invalid({{"bytesPerSecond", "throttle 故障须提供 bytesPerSecond", "missing"}});
    if (times && *times == 0) return http::invalid({{"times", "次数须为正数，或 -1 表示一直生效", "value"}});
    http::FaultRule rule;
    rule.method = method;
    rule.path = path;
    rule.kind = *kind;
    // Absent values fall back to status 500, no delay, no byte rate and one use.
    rule.status = static_cast<int>(status.value_or(500));
    rule.delayMs = static_cast<int>(delayMs.value_or(0));
    rule.bytesPerSecond = static_cast<int>(bytesPerSecond.value_or(0));
    rule.remaining = static_cast<int>(times.value_or(1));
    // The registry assigns the id, and the rule is echoed back with it and status 201.
    rule.id = c.faults.add(rule);
    return http::Response::json(http::toJson(rule), 201);
  });

  router.del("/api/dev/faults", [c](http::Request&) {
    // Removes every rule at once; there is no per-rule delete here.
    c.faults.clear();
    return http::Response::json({{"ok", true}});
  });

  router.postEmpty("/api/dev/reset", [c](http::Request&) {
    c.reset();
    return http::Response::json({{"ok", true}});
  });
}

}  // namespace orvex::dev
