#include "market/market.h"

namespace orvex::market {

Market::Market(store::Database& db, Clock& clock, auth::Auth& auth, bool sandbox)
    : workers_(db, auth),
      catalog_(db, auth, workers_),
      orders_(db, auth),
      workspace_(db, clock, auth, orders_, workers_),
      promotions_(db, clock, auth, orders_),
      banners_(db, auth),
      gifts_(db, auth, sandbox),
      applications_(db, auth) {}

void Market::migrate() {
  workers_.migrate();
  catalog_.migrate();
  orders_.migrate();
  workspace_.migrate();
  promotions_.migrate();
  banners_.migrate();
  gifts_.migrate();
  applications_.migrate();
}

void Market::registerRoutes(http::Router& router) {
  workers_.registerRoutes(router);
  catalog_.registerRoutes(router);
  orders_.registerRoutes(router);
  workspace_.registerRoutes(router);
  promotions_.registerRoutes(router);
  banners_.registerRoutes(router);
  gifts_.registerRoutes(router);
  applications_.registerRoutes(router);
}

void Market::registerDevRoutes(http::Router& router) { banners_.registerDevRoutes(router); }

}  // namespace orvex::market
