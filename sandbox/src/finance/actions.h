// The worker's finance writes and reads beside the state: the finance actions
// (POST /api/finance/actions/{action}, write-once by `requestId`, answering the finance
// state), the exit settlement with its precheck and receipt, the payout account's details
// and the proof images, each served only to the worker it belongs to.
#pragma once
#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "store/store.h"

namespace orvex::market {
class Market;
}

namespace orvex::finance {

void registerFinanceActions(http::Router& router, store::Database& db, Clock& clock, auth::Auth& auth,
                            market::Market& market, bool sandbox);

}  // namespace orvex::finance
