// The price of a new order: package × quantity, the designated worker's level surcharge, the
// back office's price rule, rush, then the coupon (or the first-order share) and the member
// discount. The quote route answers it; order creation prices the same body again and refuses
// an expected amount or rule key that no longer matches.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "auth/auth.h"
#include "catalog/catalog.h"
#include "clock/clock.h"
#include "http/http.h"
#include "promotions/promotions.h"
#include "store/store.h"
#include "timers/timers.h"
#include "workers/workers.h"

namespace orvex::quote {

// A signed adjustment of every order's subtotal, set by the back office ("时段与等级调价").
struct PriceRule {
  std::string name;
  std::int64_t bps = 0;  // 1000 = +10 %, -500 = −5 %
  std::int64_t version = 0;
};

struct Priced {
  std::int64_t amountCents = 0;
  std::int64_t packageUnitCents = 0;
  std::int64_t tierExtraCents = 0;  // per unit
  std::int64_t quantity = 1;
  std::int64_t ruleCents = 0;
  std::optional<PriceRule> rule;
  std::int64_t urgentCents = 0;
  std::int64_t discountCents = 0;
  std::optional<std::int64_t> firstOrderBps;
  std::int64_t memberDiscountPercent = 0;
  std::int64_t memberDiscountCents = 0;
  std::string priceRuleKey;
  std::optional<std::string> couponId;
};

class Quote {
 public:
  Quote(store::Database& db, Clock& clock, auth::Auth& auth, catalog::Catalog& catalog, workers::Workers& workers,
        promotions::Promotions& promotions, timers::Timers& timers);
  void registerRoutes(http::Router& router);
  void registerDevRoutes(http::Router& router);

  // Prices the quote (or order creation) body for the player; refusals carry the wire's codes.
  http::Result<Priced> price(store::Connection& conn, store::AccountId player, const http::Json& body,
                             std::int64_t nowMs);
  static http::Json json(const Priced& priced);
  std::optional<PriceRule> rule(store::Connection& conn);

 private:
  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  catalog::Catalog& catalog_;
  workers::Workers& workers_;
  promotions::Promotions& promotions_;
  timers::Timers& timers_;
};

}  // namespace orvex::quote
