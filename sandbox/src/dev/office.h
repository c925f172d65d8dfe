// The back office's decisions that are not order events: applications, real-name attempts,
// rewards and deductions with their appeals, notices and support replies, exit settlement.
#pragma once
#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "store/store.h"

namespace orvex::market {
class Market;
}

namespace orvex::dev {

void registerOfficeRoutes(http::Router& router, store::Database& db, Clock& clock, auth::Auth& auth,
                          market::Market& market);

}  // namespace orvex::dev
