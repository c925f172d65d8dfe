/*
 * Builds the marketplace out of its areas, hands each one the shared database, clock, auth and
 * write-once guard, and then links areas through callbacks where one area needs another that is
 * declared after it. The areas are constructed in the order they are declared in market.h, and
 * each one may be given references to areas declared earlier. Once the object is built, migrate
 * sets up each area's tables, registerRoutes mounts the public routes and registerDevRoutes mounts
 * the dev ones. The callbacks capture this, so they refer to this Market's members.
 */
#include "market/market.h"

#include "dev/office.h"
#include "finance/state.h"
#include "ledger/ledger.h"

namespace orvex::market {

// C++ initialises members in their declaration order in market.h, not in the order of this list.
// Each area's references must point at members declared above it: orders_ takes timers_, payments_
// and catalog_, all of which come earlier. kinds_ gets the fee of a default-constructed
// orders::Settings, while orders_ gets Settings with sandbox set.
Market::Market(store::Database& db, Clock& clock, auth::Auth& auth, http::WriteOnce& writeOnce, bool sandbox)
    : db_(db),
      clock_(clock),
      auth_(auth),
      sandbox_(sandbox),
      timers_(db),
      payments_(db, clock, auth, timers_, sandbox),
      workers_(db, auth),
      catalog_(db, auth, workers_),
      orders_(db, clock, auth, writeOnce, timers_, payments_, catalog_, orders::Settings{.sandbox = sandbox}),
      withdrawals_(db, clock, auth, writeOnce, timers_, orders_),
      workspace_(db, clock, auth, orders_, workers_),
      promotions_(db, clock, auth, orders_),
      banners_(db, auth),
      gifts_(db, auth, sandbox),
      applications_(db, clock, auth, workers_, workspace_),
      rankings_(db, clock, auth),
      playbook_(db, auth),
      publicReviews_(db, auth),
      quote_(db, clock, auth, catalog_, workers_, promotions_, timers_),
      gameProfiles_(db, auth, workspace_),
      realname_(db, timers_, workers_, workspace_),
      adjustments_(db, workspace_),
      requests_(db, clock, auth, adjustments_, workspace_),
      kinds_(db, clock, auth, writeOnce, payments_, timers_, workers_, promotions_, gifts_, orders::Settings{}.feeBps,
             sandbox),
      avatars_(db, auth, workers_, workspace_),
      wallet_(db, clock, auth, payments_, promotions_),
      chat_(db, clock, auth, writeOnce, requests_) {
  // auth takes a member's number digits from the membership in the promotions answer. When that
  // membership is not an object, or has no numberDigits, it gets nullopt.
  auth.setMemberDigits([this](store::Connection& conn, store::AccountId id) -> std::optional<int> {
    auto membership = promotions_.answer(conn, id, false, false)["membership"];
    if (!membership.is_object() || !membership.contains("numberDigits")) return std::nullopt;
    return membership["numberDigits"].get<int>();
  });
  // orders_ is declared before quote_ and promotions_, so it cannot take them in its constructor.
  // Its pricer is therefore linked here as three callbacks: one prices an order, one claims a
  // coupon for an order, and one releases an order's coupon.
  orders_.setPricer({[this](store::Connection& conn, std::int64_t accountId, const http::Json& body, std::int64_t now)
                         -> http::Result<orders::Pricing> {
                       auto q = quote_.price(conn, store::AccountId(accountId), body, now);
                       // A quote failure is passed through unchanged as the order's failure.
                       if (!q.ok()) return q.failure();
                       return orders::Pricing{q->amountCents, q->urgentCents, q->priceRuleKey, q->couponId};
                     },
                     [this](store::Connection& conn, std::int64_t accountId, const std::string& couponId,
                            const std::string& orderId, std::int64_t now) {
                       // A coupon is claimed against an order id, and the release below finds it
                       // again by that same order id.
                       return promotions_.useCoupon(conn, couponId, store::AccountId(accountId), orderId, now);
                     },
                     [this](store::Connection& conn, const std::string& orderId) {
                       promotions_.releaseCoupon(conn, orderId);
                     }});
  // A worker's gift income rows are the giftIncome part of the full finance state, computed at the
  // clock's current time.
  gifts_.setIncomeRows([this](store::Connection& conn, store::AccountId worker) {
    return finance::financeState(conn, *this, worker, clock_.nowMs(), sandbox_)["giftIncome"];
  });
  // Builds the notice id from the order, the account and createdMs. For example, order "o1",
  // account 7 and 1000 ms give "notice-o1-7-1000".
  orders_.setNoticeSink([this](store::Connection& conn, const orders::OrderNotice& n) {
    // One notice per order, account and moment: a later event at the same instant replaces it.
    workspace_.putNotice(conn, {"notice-" + n.orderId + "-" + std::to_string(n.accountId) + "-" + std::to_string(n.createdMs),
                                store::AccountId(n.accountId), n.workspace, "order", "订单通知", n.title, n.body,
                                n.orderId, n.createdMs});
  });
}

// Timers are migrated first and the ledger tables second, before any area that uses them. The
// ledger is migrated straight on db_ because it is not a member.
void Market::migrate() {
  timers_.migrate();
  ledger::migrate(db_);
  payments_.migrate();
  workers_.migrate();
  catalog_.migrate();
  orders_.migrate();
  withdrawals_.migrate();
  workspace_.migrate();
  promotions_.migrate();
  banners_.migrate();
  gifts_.migrate();
  applications_.migrate();
  playbook_.migrate();
  realname_.migrate();
  adjustments_.migrate();
  requests_.migrate();
  kinds_.migrate();
  avatars_.migrate();
  wallet_.migrate();
  chat_.migrate();
}

// The finance routes come from a free function that is given the whole Market, so it can reach any
// area through the accessors.
void Market::registerRoutes(http::Router& router) {
  payments_.registerRoutes(router);
  workers_.registerRoutes(router);
  catalog_.registerRoutes(router);
  orders_.registerRoutes(router);
  workspace_.registerRoutes(router);
  promotions_.registerRoutes(router);
  banners_.registerRoutes(router);
  gifts_.registerRoutes(router);
  applications_.registerRoutes(router);
  rankings_.registerRoutes(router);
  playbook_.registerRoutes(router);
  publicReviews_.registerRoutes(router);
  quote_.registerRoutes(router);
  payments_.registerProviderRoutes(router);
  gameProfiles_.registerRoutes(router);
  requests_.registerRoutes(router);
  kinds_.registerRoutes(router);
  avatars_.registerRoutes(router);
  finance::registerFinanceRoutes(router, db_, clock_, auth_, *this, sandbox_);
  wallet_.registerRoutes(router);
  chat_.registerRoutes(router);
  // The identity provider a real-name QR code points at is simulated here.
  if (sandbox_) realname_.registerProviderRoutes(router, clock_);
}

// Dev routes are mounted only when the caller asks for them; the office routes are given the whole
// Market.
void Market::registerDevRoutes(http::Router& router) {
  banners_.registerDevRoutes(router);
  payments_.registerDevRoutes(router);
  orders_.registerDevRoutes(router);
  withdrawals_.registerDevRoutes(router);
  quote_.registerDevRoutes(router);
  dev::registerOfficeRoutes(router, db_, clock_, auth_, *this);
  wallet_.registerDevRoutes(router);
  gifts_.registerDevRoutes(router);
  chat_.registerDevRoutes(router);
}

}  // namespace orvex::market
