// Small pieces every marketplace area shares: who is calling and in which workspace, money
// at the wire's edge, and Beijing wall-clock texts.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/auth.h"
#include "http/http.h"

namespace orvex::market {

struct Caller {
  auth::Session session;
  std::string workspace;  // "user" or "worker"
  store::AccountId accountId() const { return session.account.id; }
  const std::string& name() const { return session.account.name; }
};

// The session plus its workspace: the X-Orvex-Workspace header when sent (checked by auth:
// 409 "身份已切换" on a mismatch), else the session's current one.
http::Result<Caller> callerOf(auth::Auth& auth, const http::Request& req);

// Yuan for the fields the wire states in yuan (order `amount`, catalog `price`, gift `price`).
double yuan(std::int64_t cents);

constexpr std::int64_t kBeijingOffsetMs = 8LL * 3600 * 1000;
std::string beijingDate(std::int64_t ms);    // "2026-12-13"
std::string beijingMinute(std::int64_t ms);  // "2026-12-13 20:00"
// Milliseconds of Beijing midnight starting the day that holds `ms`.
std::int64_t beijingDayStart(std::int64_t ms);

// Random lower-case hex of `bytes` bytes, and a reference made of a prefix, the Beijing date
// ("20261213") and such hex: order, attempt and refund numbers.
std::string randomHex(size_t bytes);
std::string datedReference(std::string_view prefix, std::int64_t ms, size_t bytes);

// Parses a JSON text column; an unreadable value becomes `fallback` rather than a crash.
http::Json parseColumn(const std::string& text, http::Json fallback);

}  // namespace orvex::market
