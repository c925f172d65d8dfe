// Withdrawals: a worker's request reserves the amount in the ledger ("待审核"); the back
// office approves it for a manual payment ("待打款") or an automatic Alipay transfer
// ("打款处理中", settled by the channel a minute later: "已到账" or "打款失败"), pays it
// ("已到账": the money leaves through the payout channel) or rejects it ("已驳回": back to
// the withdrawable balance). Each move of money is one journal, so none can happen twice.
// An exit settlement is a withdrawal of the whole available amount under the client's own
// `requestId`, found again by that id.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "http/write_once.h"
#include "orders/orders.h"
#include "store/store.h"
#include "timers/timers.h"

namespace orvex::finance {

// The channel takes this long to answer an automatic transfer.
inline constexpr std::int64_t kTransferDelayMs = 60 * 1000;

class Withdrawals {
 public:
  Withdrawals(store::Database& db, Clock& clock, auth::Auth& auth, http::WriteOnce& writeOnce, timers::Timers& timers,
              orders::Orders& orders);
  void migrate();
  void registerDevRoutes(http::Router& router);

  // Reserves `amount` ("150.00") of the worker's withdrawable balance. In sandbox mode a
  // payout account without complete details is enough.
  http::Result<http::Json> request(store::Connection& conn, std::int64_t workerId, const http::Json& body,
                                   std::int64_t nowMs, bool sandbox = false);
  // approve ({route: "alipay_auto", failTransfer}), pay ({reference, proof}), fail or reject.
  http::Result<http::Json> decide(store::Connection& conn, std::string_view id, std::string_view decision,
                                  const http::Json& body, std::int64_t nowMs);
  // The worker's withdrawals, newest first, and the figures read from the ledger.
  http::Json state(store::Connection& conn, std::int64_t workerId);
  http::Json row(store::Connection& conn, std::string_view id);

  // Exit settlement: what stands in the way, the request under the client's id, its receipt.
  http::Json exitPrecheck(store::Connection& conn, std::int64_t workerId);
  http::Result<http::Json> requestExit(store::Connection& conn, std::int64_t workerId, const http::Json& body,
                                       std::int64_t nowMs);
  http::Json exitReceipt(store::Connection& conn, std::int64_t workerId, std::string_view requestId);

  http::WriteOnce& writeOnce() { return writeOnce_; }

 private:
  http::Result<std::string> reserve(store::Connection& conn, std::int64_t workerId, std::int64_t cents,
                                    std::string_view purpose, std::string_view requestId, std::int64_t nowMs);

  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  http::WriteOnce& writeOnce_;
  timers::Timers& timers_;
  orders::Orders& orders_;
};

}  // namespace orvex::finance
