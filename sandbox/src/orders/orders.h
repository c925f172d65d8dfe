// Orders as the player and the worker read them, and the reviews players leave on them.
// Creation, payment and the order actions are added on top of the same table: every write
// bumps `revision`, money is kept in cents (the wire's `amount` is yuan), and the roster
// lives in its own table keyed by worker account.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth.h"
#include "http/http.h"
#include "store/store.h"

namespace orvex::orders {

// The status vocabulary, in the order of the player's list filter.
extern const std::array<const char*, 13> kStatuses;
bool knownStatus(std::string_view status);

struct Participant {
  std::string workerId;
  std::string name;            // the worker's display name when they joined
  std::string status;          // "invited" or "accepted"
  std::int64_t joinedMs = 0;
};

struct NewOrder {
  std::string id;
  std::string accountId;       // the player
  std::string customerName;    // the player's display name (`user`)
  std::string serviceId;
  std::string packageName;
  std::string serviceLabel;    // "category · package"
  std::string status = "待付款";
  std::string paymentStatus = "待支付";
  std::int64_t amountCents = 0;
  std::optional<std::int64_t> refundableCents;  // none: the whole amount while paid
  std::int64_t refundCents = 0;
  std::int64_t urgentCents = 0;
  std::optional<std::string> couponId;
  std::string source = "online";      // "offline": placed by customer service
  std::string dispatchMode = "pool";  // "manual": dispatch only, never in the pool
  bool oncePerDay = false;
  bool profileOffer = false;
  std::optional<std::string> preferredId;
  std::string server = "PC端 · QQ区";
  std::string nick;
  std::string gameUid;
  std::string bookedTime;  // "YYYY-MM-DD HH:MM" (Beijing)
  std::string duration;    // "2小时"
  std::string note;
  std::int64_t quantity = 1;
  std::string billingUnit = "hour";
  std::int64_t packageHours = 1;
  int requiredWorkers = 1;
  int progress = 0;
  bool serviceStarted = false;
  std::optional<std::int64_t> startedMs, endedMs, paidMs;
  std::int64_t createdMs = 0;
  http::Json history = http::Json::array();  // [label, iso time, detail]
  http::Json completion;                     // null or {files, worker, time, description}
  http::Json orderRules = http::Json::object();
  http::Json serviceTerms = http::Json::object();
  std::vector<Participant> participants;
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
  Orders(store::Database& db, auth::Auth& auth);
  void migrate();
  void registerRoutes(http::Router& router);

  void insert(store::Connection& conn, const NewOrder& order);
  void putReview(store::Connection& conn, const Review& review);

  // The player's own orders, newest first.
  http::Json playerOrders(store::Connection& conn, std::string_view accountId);
  // Orders in which the worker is in the crew, plus the open public pool, newest first.
  http::Json workerOrders(store::Connection& conn, std::string_view workerId);
  // Whether the player has paid for any order (first-order offers end with it).
  bool hasPaidOrder(store::Connection& conn, std::string_view accountId);
  // Reviews the player wrote.
  http::Json playerReviews(store::Connection& conn, std::string_view accountId);
  // Reviews of orders the worker served, with the score the player gave that worker.
  http::Json workerReviews(store::Connection& conn, std::string_view workerId, std::string_view workerName);
  // The worker's served orders and counts (the workbench's performance block).
  http::Json workerPerformance(store::Connection& conn, std::string_view workerId);

 private:
  http::Json listWhere(store::Connection& conn, std::string_view where, std::string_view id, bool workerView);

  store::Database& db_;
  auth::Auth& auth_;
};

}  // namespace orvex::orders
