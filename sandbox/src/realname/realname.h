// Real-name attempts with the simulated identity provider. Only masked forms of the name and
// the ID number are ever stored; the full number is checked (length, digits, check digit) and
// then dropped. An attempt waits (`initializing` → `pending`, `unknown` while the provider's
// answer is awaited) until it is `verified`, `failed`, `expired` or `ended` by a restart; a
// decided attempt stays decided. Passing writes the worker's verified mark and a notice in
// the same transaction.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "http/http.h"
#include "store/store.h"
#include "timers/timers.h"
#include "workers/workers.h"
#include "workspace/workspace.h"

namespace orvex::realname {

// "110101199003071234" → "110***********1234"; the checksum letter stays upper case.
std::string maskIdNumber(std::string_view idNumber);
// "张三丰" → "张**": the first character, one star for each other.
std::string maskName(std::string_view name);
// What is wrong with a resident ID number (upper case expected), or "" when it is valid:
// 18 characters, 17 digits and a digit or X, and the GB 11643 check digit.
std::string idNumberProblem(std::string_view idNumber);
bool validIdNumber(std::string_view idNumber);

bool isWaiting(std::string_view status);

// How the simulated provider behaves (back office): `slowStart` keeps new attempts
// `initializing` until the next refresh; `slowResult` holds a face check's result as
// `unknown` until the next refresh.
struct ProviderSettings {
  bool configured = true;
  bool slowStart = false;
  bool slowResult = false;
};

class Realname {
 public:
  Realname(store::Database& db, timers::Timers& timers, workers::Workers& workers, workspace::Workspace& workspace);
  void migrate();
  // The origin of the provider's page that a QR code points at (known once the server listens).
  void setScanOrigin(std::string origin);

  // A new attempt of the worker (one per requestId; the same requestId answers the attempt
  // made first). At most one attempt of a worker waits. Answers the attempt.
  http::Result<http::Json> start(store::Connection& conn, store::AccountId workerId, const http::Json& body,
                                 std::int64_t nowMs);
  // Ends the worker's waiting attempt so new data may be filed.
  http::Result<http::Json> restart(store::Connection& conn, store::AccountId workerId, const http::Json& body,
                                   std::int64_t nowMs);
  // Asks the provider again about the worker's attempt.
  http::Result<http::Json> refresh(store::Connection& conn, store::AccountId workerId, const http::Json& body,
                                   std::int64_t nowMs);
  // pass, fail, expire or await (→ `unknown`) a waiting attempt; `revision` when given must be the attempt's.
  http::Result<http::Json> decide(store::Connection& conn, std::string_view attemptId, std::string_view decision,
                                  const http::Json& body, std::int64_t nowMs);
  http::Json attempts(store::Connection& conn, std::optional<store::AccountId> workerId);

  // The attempt fields of the worker's qualification state (`status`, `attemptId`, `qrUrl`, …).
  http::Json stateOf(store::Connection& conn, store::AccountId workerId, bool verified);
  // The address the attempt's QR code carries (the owner only).
  http::Result<http::Json> qrContent(store::Connection& conn, store::AccountId workerId, std::string_view attemptId);

  ProviderSettings provider(store::Connection& conn);
  http::Result<http::Json> setProvider(store::Connection& conn, const http::Json& body);

  // The provider's page a scanned QR code opens, and its face check.
  void registerProviderRoutes(http::Router& router, Clock& clock);

 private:
  http::Result<http::Json> settle(store::Connection& conn, std::string_view attemptId, std::string_view decision,
                                  std::string_view message, std::int64_t nowMs);
  std::string scanOrigin() const;

  store::Database& db_;
  timers::Timers& timers_;
  workers::Workers& workers_;
  workspace::Workspace& workspace_;
  mutable std::mutex originMutex_;
  std::string scanOrigin_;
};

}  // namespace orvex::realname
