// Membership plans, the player's membership and coupons with their claim and use. The
// coupon state is derived from the claim, its use and the end date, never stored.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "http/write_once.h"
#include "orders/orders.h"
#include "store/store.h"

namespace orvex::promotions {

// Cumulative spending that reaches levels 1, 2 and 3 (kept for good, no expiry).
extern const std::array<std::int64_t, 3> kSpendingLevelCents;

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

  // Orders, renewals, gifts and memberships paid, less refunds, from the ledger.
  std::int64_t spendingCents(store::Connection& conn, store::AccountId accountId);
  static int spendingLevel(std::int64_t cents);  // 0: none reached
  // {totalCents, membershipProgress: {level, nextLevel, remainingCents}}
  http::Json spending(store::Connection& conn, store::AccountId accountId);
  // The membership in force: the stored one (bought or given with a recharge) unless spending
  // has reached a higher level. Null when none.
  http::Json membership(store::Connection& conn, store::AccountId accountId, std::int64_t nowMs);

 private:
  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  orders::Orders& orders_;
  http::WriteOnce* writeOnce_ = nullptr;
  std::function<http::Result<http::Json>(store::Connection&, std::int64_t accountId, const http::Json& body,
                                         std::int64_t nowMs)> testJoin_;

 public:
  // The test-only join (local test payments): a membership attempt settled at once.
  void setTestJoin(http::WriteOnce& writeOnce,
                   std::function<http::Result<http::Json>(store::Connection&, std::int64_t accountId,
                                                          const http::Json& body, std::int64_t nowMs)> join) {
    writeOnce_ = &writeOnce;
    testJoin_ = std::move(join);
  }
};

}  // namespace orvex::promotions
