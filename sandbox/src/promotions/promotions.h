// Membership plans, the player's membership and coupons with their claim and use. The
// coupon state is derived from the claim, its use and the end date, never stored.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "orders/orders.h"
#include "store/store.h"

namespace orvex::promotions {

struct Plan {
  int level = 1;
  std::string title;
  std::string plan;  // display name
  std::string description;
  int numberDigits = 4;
  int discountPercent = 0;
  std::int64_t couponValueCents = 0;
  std::int64_t couponThresholdCents = 0;
  int durationDays = 30;
  std::int64_t priceCents = 0;
  int version = 1;
};

struct Coupon {
  std::string id;
  std::string title;
  std::int64_t discountCents = 0;
  std::optional<int> firstOrderBps;  // payable share of a first-order coupon
  std::int64_t thresholdCents = 0;
  std::int64_t endMs = 0;
};

class Promotions {
 public:
  Promotions(store::Database& db, Clock& clock, auth::Auth& auth, orders::Orders& orders);
  void migrate();
  void registerRoutes(http::Router& router);

  void putPlan(store::Connection& conn, const Plan& plan);
  void putCoupon(store::Connection& conn, const Coupon& coupon, int position);
  void claim(store::Connection& conn, std::string_view couponId, store::AccountId accountId, std::int64_t atMs);
  // Claims the coupon when need be and marks it used by the order, in one statement that
  // takes effect only for a coupon that exists, has not ended at `atMs` and is not used yet
  // by this account. False: nothing changed.
  [[nodiscard]] bool useCoupon(store::Connection& conn, std::string_view couponId, store::AccountId accountId,
                               std::string_view orderId, std::int64_t atMs);
  // The order ended before any service: its coupon is free again for the same account.
  void releaseCoupon(store::Connection& conn, std::string_view orderId);
  // source: "purchase", "spending" or "recharge"; no expiry for spending-earned levels.
  void grantMembership(store::Connection& conn, store::AccountId accountId, int level, std::string_view source,
                       std::optional<std::int64_t> expiresMs);
  http::Json answer(store::Connection& conn, store::AccountId accountId, bool includeFirstOrder, bool explain);

 private:
  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  orders::Orders& orders_;
};

}  // namespace orvex::promotions
