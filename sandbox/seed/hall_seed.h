// The play menu and, on request, a large generated catalog for measuring the hall.
#pragma once
#include "auth/auth.h"
#include "clock/clock.h"
#include "market/market.h"
#include "store/store.h"

namespace orvex::seed {

struct CatalogSize {
  int extraServices = 0;  // generated services beyond the seeded four
  int extraWorkers = 0;   // generated workers beyond the seeded ones
};

void seedHall(store::Database& db, Clock& clock, auth::Auth& auth, market::Market& market, const CatalogSize& size);

}  // namespace orvex::seed
