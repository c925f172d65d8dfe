// Orders: one transition table (from, event, who, guard, to, effects) and one `apply`
// through which every order write passes — player and worker actions, timed events and
// back-office decisions. `apply` loads the order with the caller's relation to it, writes
// with a revision check, and records history, ledger postings and notices in the same
// transaction. After-sales, cancellations, evidence, completions and fulfilment requests
// have tables of their own; nothing overrides the order's own fields.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth.h"
#include "catalog/catalog.h"
#include "clock/clock.h"
#include "http/http.h"
#include "http/write_once.h"
#include "payments/payments.h"
#include "store/store.h"
#include "timers/timers.h"

namespace orvex::orders {

// The status vocabulary, in the order of the player's list filter.
extern const std::array<const char*, 13> kStatuses;
bool knownStatus(std::string_view status);

// Who is acting on an order, as the transition table sees them.
enum Relation : unsigned {
  kNone = 0,
  kOwner = 1 << 0,     // the player who ordered
  kInvited = 1 << 1,   // in the crew, invited, not yet confirmed
  kAccepted = 1 << 2,  // in the crew, accepted
  kPool = 1 << 3,      // a worker who may take a seat from the pool
  kTeammate = 1 << 4,  // the teammate a seat is reserved for
  kSystem = 1 << 5,    // timed events and payment confirmations
  kOffice = 1 << 6,    // the back office (/api/dev)
};

struct Actor {
  unsigned kind = kSystem;     // kOwner for players, kPool for workers (refined per order), kSystem, kOffice
  std::int64_t accountId = 0;  // 0 for the system and the back office
  std::string name;            // display name in history and rosters
};

// The order's fixed rules (a snapshot taken at ordering).
struct Rules {
  std::int64_t paymentMinutes = 15;
  std::int64_t invitationMinutes = 10;
  std::int64_t serviceHours = 6;
  std::int64_t acceptanceHours = 24;
  std::int64_t afterSaleDays = 3;
  bool allowCancel = true;
  std::int64_t settlementDays = 3;
  std::int64_t maxParallel = 2;
};

struct Settings {
  std::int64_t feeBps = 2000;                           // platform commission on accepted orders
  std::int64_t holdMs = 72LL * 3600 * 1000;             // income waits this long after acceptance
  std::int64_t reservationMs = 5 * 60 * 1000;           // a fixed teammate's seat lock
  bool sandbox = false;  // local test quick pay
};

// A notice for one account, written by `apply` in its transaction.
struct OrderNotice {
  std::int64_t accountId = 0;
  std::string workspace;  // "user" or "worker"
  std::string title;
  std::string body;
  std::string orderId;
  std::int64_t createdMs = 0;
};
using NoticeSink = std::function<void(store::Connection&, const OrderNotice&)>;

// The price of a new order as the quote computes it, and the use of its coupon by the order.
struct Pricing {
  std::int64_t amountCents = 0;
  std::int64_t urgentCents = 0;
  std::string priceRuleKey;
  std::optional<std::string> couponId;
};
struct Pricer {
  std::function<http::Result<Pricing>(store::Connection&, std::int64_t accountId, const http::Json& body,
                                      std::int64_t nowMs)>
      price;
  // False: the coupon was used or ended meanwhile.
  std::function<bool(store::Connection&, std::int64_t accountId, const std::string& couponId,
                     const std::string& orderId, std::int64_t nowMs)>
      useCoupon;
  // The order ended before any service: its coupon may be used again.
  std::function<void(store::Connection&, const std::string& orderId)> releaseCoupon;
};

// What one more unit of a running order's package costs now (the extension of an order).
struct RenewalOffer {
  std::int64_t amountCents = 0;
  std::string label;     // what the extension adds, e.g. "2小时"
  std::int64_t sequence = 1;  // the next extension's number for this order
  std::int64_t units = 1;
};

struct Review {
  std::string orderId;
  std::string accountId;
  int score = 5;
  http::Json workerScores = http::Json::object();  // worker name -> 1..5
  std::string comment;
  std::int64_t createdMs = 0;
};

class Orders {
 public:
  Orders(store::Database& db, Clock& clock, auth::Auth& auth, http::WriteOnce& writeOnce, timers::Timers& timers,
         payments::Payments& payments, catalog::Catalog& catalog, Settings settings = {});
  void migrate();
  void registerRoutes(http::Router& router);
  void registerDevRoutes(http::Router& router);
  void setNoticeSink(NoticeSink sink) { notices_ = std::move(sink); }
  void setPricer(Pricer pricer) { pricer_ = std::move(pricer); }

  // ---- domain functions (routes, the back office and the seed all use these) -----------
  // Creates an unpaid order from the client's body; the answer is the player's view.
  http::Result<http::Json> create(store::Connection& conn, const Actor& player, const http::Json& body,
                                  std::int64_t nowMs);
  // The one write path: event by actor on order, in the caller's transaction. Answers the
  // order as the actor sees it.
  http::Result<http::Json> apply(store::Connection& conn, std::string_view orderId, const Actor& actor,
                                 std::string_view event, const http::Json& body, std::int64_t nowMs);
  // Whether the table has a row for (status, event) open to any of `relations`.
  static bool allowed(std::string_view status, std::string_view event, unsigned relations);
  static std::vector<std::string_view> events();

  void putReview(store::Connection& conn, const Review& review);
  // The next extension of a running order, or why there is none.
  http::Result<RenewalOffer> renewalOffer(store::Connection& conn, std::string_view orderId, std::int64_t accountId);
  // Real-name is recorded by its own flow; the deposit is the ledger's.
  bool canAcceptOrders(store::Connection& conn, std::int64_t workerId, std::string* reason = nullptr);
  void setDepositExempt(store::Connection& conn, std::int64_t workerId, bool exempt);
  std::int64_t depositRequiredCents(store::Connection& conn, std::int64_t workerId);

  // ---- reads the frames poll ----------------------------------------------------------
  http::Json playerOrders(store::Connection& conn, std::int64_t accountId);
  // Built in full for every order; the polled route answers through workerListBody (list_cache.h),
  // which reuses unchanged pool entries and must give this same text.
  http::Json workerOrders(store::Connection& conn, std::int64_t workerId);
  std::optional<http::Json> orderFor(store::Connection& conn, std::string_view orderId, const Actor& actor);
  bool hasPaidOrder(store::Connection& conn, std::string_view accountId);
  http::Json playerReviews(store::Connection& conn, std::string_view accountId);
  http::Json workerReviews(store::Connection& conn, std::string_view workerId, std::string_view workerName);
  http::Json workerPerformance(store::Connection& conn, std::string_view workerId);
  // The ledger invariants, over every order money moved for.
  http::Json ledgerCheck(store::Connection& conn);

  struct Impl;

 private:
  void defineRenewal();
  void registerPlayerRoutes(http::Router& router);
  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  http::WriteOnce& writeOnce_;
  timers::Timers& timers_;
  payments::Payments& payments_;
  catalog::Catalog& catalog_;
  Settings settings_;
  NoticeSink notices_;
  Pricer pricer_;
  friend struct Impl;
};

}  // namespace orvex::orders
