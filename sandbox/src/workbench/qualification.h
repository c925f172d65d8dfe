// The worker's taking qualification as the workspace consults it: real-name, the deposit
// (from the ledger) and the core's own verdict on taking new orders.
#pragma once
#include "auth/auth.h"
#include "http/http.h"
#include "orders/orders.h"
#include "store/store.h"

namespace orvex::workbench {

http::Json qualification(store::Connection& conn, orders::Orders& orders, store::AccountId worker);

void registerRoutes(http::Router& router, store::Database& db, auth::Auth& auth, orders::Orders& orders);

}  // namespace orvex::workbench
