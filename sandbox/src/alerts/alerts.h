// The worker's order alerts: the dispatch invitations still waiting for them and the gifts
// they received lately, polled by both workspaces of an account that holds the worker role.
#pragma once
#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "store/store.h"

namespace orvex::alerts {

// Received gifts older than this no longer alert a client that never saw them.
constexpr std::int64_t kGiftWindowMs = 24LL * 3600 * 1000;
constexpr int kGiftLimit = 20;

// The answer for one worker: `items`, `workerIdentityEpoch`, `giftAlerts`.
http::Json answer(store::Connection& conn, const auth::Account& worker, std::int64_t nowMs);

void registerRoutes(http::Router& router, store::Database& db, auth::Auth& auth, Clock& clock);

}  // namespace orvex::alerts
