// Seeded marketplace content: catalog, workers, the test player's orders, notices,
// promotions, banners and gifts. Times are laid out around the service clock at seeding.
#pragma once
#include "auth/auth.h"
#include "clock/clock.h"
#include "market/market.h"
#include "store/store.h"

namespace orvex::seed {

// Idempotent: a database that already holds the seeded catalog is left as it is. Needs the
// seeded accounts (seedAll) first.
void seedMarket(store::Database& db, Clock& clock, auth::Auth& auth, market::Market& market);

}  // namespace orvex::seed
