// The worker's taking qualification as the workspace consults it: real-name (the verified
// mark and the latest attempt), the deposit (from the ledger) and the core's own verdict on
// taking new orders; and the worker's real-name writes, which answer with it.
#pragma once
#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "market/market.h"
#include "store/store.h"

namespace orvex::workbench {

http::Json qualification(store::Connection& conn, market::Market& market, store::AccountId worker);

void registerRoutes(http::Router& router, store::Database& db, Clock& clock, auth::Auth& auth, market::Market& market);

}  // namespace orvex::workbench
