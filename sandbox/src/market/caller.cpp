/*
 * Shared helpers for the client-facing market code. They resolve the calling account and
 * workspace, convert cents to yuan, and format and floor times in Beijing time. They also make
 * random hex and dated references, and read JSON columns with a typed fallback.
 */
#include "market/caller.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace orvex::market {

// The x-orvex-workspace header picks the workspace, falling back to the session's current role.
// Only "user" and "worker" pass; any other value gets 403.
http::Result<Caller> callerOf(auth::Auth& auth, const http::Request& req) {
  auto session = auth.authenticateWorkspace(req);
  if (!session.ok()) return session.failure();
  std::string workspace = req.header("x-orvex-workspace");
  if (workspace.empty()) workspace = session->currentRole;
  if (workspace != "user" && workspace != "worker")
    return http::fail(403, "当前账号不能使用客户端，请使用管理后台。");
  return Caller{std::move(session.value()), workspace};
}

double yuan(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

namespace {
std::string beijingFormat(std::int64_t ms, const char* format) {
  // Adding kBeijingOffsetMs and formatting with gmtime_r gives Beijing wall-clock text without
  // touching the process time zone.
  std::time_t secs = static_cast<std::time_t>((ms + kBeijingOffsetMs) / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}
}  // namespace

std::string beijingDate(std::int64_t ms) { return beijingFormat(ms, "%Y-%m-%d"); }
std::string beijingMinute(std::int64_t ms) { return beijingFormat(ms, "%Y-%m-%d %H:%M"); }

std::int64_t beijingDayStart(std::int64_t ms) {
  constexpr std::int64_t day = 24LL * 3600 * 1000;
  std::int64_t local = ms + kBeijingOffsetMs;
  // The double modulo floors correctly before the epoch, where % alone gives a negative remainder.
  // For example, local = -1 gives floored = -86,400,000.
  std::int64_t floored = local - ((local % day) + day) % day;
  return floored - kBeijingOffsetMs;
}

std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  // The extra byte holds the NUL that sodium_bin2hex writes, and pop_back removes it.
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  hex.pop_back();
  return hex;
}

std::string datedReference(std::string_view prefix, std::int64_t ms, size_t bytes) {
  std::string day = beijingDate(ms);
  // With the dashes removed, the reference is the prefix, eight date digits, then 2 × bytes hex
  // characters.
  day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
  return std::string(prefix) + day + randomHex(bytes);
}

// Unparsable text, or a value whose type differs from a non-null fallback, returns the fallback. A
// null fallback accepts any parsed type.
http::Json parseColumn(const std::string& text, http::Json fallback) {
  auto value = http::Json::parse(text, nullptr, false);
  if (value.is_discarded()) return fallback;
  if (!fallback.is_null() && value.type() != fallback.type()) return fallback;
  return value;
}

}  // namespace orvex::market
