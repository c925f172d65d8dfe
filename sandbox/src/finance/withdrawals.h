// Withdrawals: a worker's request reserves the amount in the ledger ("待审核"); the back
// office approves ("待打款"), pays ("已到账": the money leaves through the payout channel),
// records a failed transfer ("打款失败", still reserved) or rejects ("已驳回": back to the
// withdrawable balance). Each move is one journal, so none can happen twice.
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

class Withdrawals {
 public:
  Withdrawals(store::Database& db, Clock& clock, auth::Auth& auth, http::WriteOnce& writeOnce, timers::Timers& timers,
              orders::Orders& orders);
  void migrate();
  void registerRoutes(http::Router& router);
  void registerDevRoutes(http::Router& router);

  // Reserves `amountText` ("150.00") of the worker's withdrawable balance.
  http::Result<http::Json> request(store::Connection& conn, std::int64_t workerId, const http::Json& body,
                                   std::int64_t nowMs);
  // approve, pay, fail or reject, as the back office decides.
  http::Result<http::Json> decide(store::Connection& conn, std::string_view id, std::string_view decision,
                                  const http::Json& body, std::int64_t nowMs);
  // The worker's withdrawals, newest first, and the figures read from the ledger.
  http::Json state(store::Connection& conn, std::int64_t workerId);

 private:
  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  http::WriteOnce& writeOnce_;
  timers::Timers& timers_;
  orders::Orders& orders_;
};

}  // namespace orvex::finance
