// The worker's finance state (GET /api/finance): income rows of orders and gifts with their
// settlement timing, withdrawals, deposit movements, rewards and deductions, and the
// balance figures, every amount read from the ledger.
#pragma once
#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "store/store.h"

namespace orvex::market {
class Market;
}

namespace orvex::finance {

http::Json financeState(store::Connection& conn, market::Market& market, store::AccountId workerId, std::int64_t nowMs,
                        bool sandbox);
void registerFinanceRoutes(http::Router& router, store::Database& db, Clock& clock, auth::Auth& auth,
                           market::Market& market, bool sandbox);

}  // namespace orvex::finance
