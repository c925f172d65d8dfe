// Payment attempts and refunds. An attempt goes `pending` → `paid` | `failed` and never
// back; there is one per (account, requestId) and at most one open per (kind, target).
// Paying posts the money into the ledger and hands the attempt to the area that owns its
// kind; a refund leaves the order's held funds only when the channel confirms it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "ledger/ledger.h"
#include "store/store.h"
#include "timers/timers.h"

namespace orvex::payments {

struct Attempt {
  std::string id;
  std::int64_t accountId = 0;
  std::string requestId;
  std::string kind;     // order, renewal, recharge, membership, gift, deposit
  std::string target;   // order id, or account id
  std::string channel;  // alipay, wechat, wallet
  std::int64_t amountCents = 0;
  std::string title;
  std::string state;  // pending, paid, failed
  std::string failureCode;
  std::string failureMessage;
  std::int64_t createdMs = 0;
  std::int64_t expiresMs = 0;
  std::optional<std::int64_t> completedMs;
  std::int64_t bonusCents = 0;  // recharge: bonus granted; wallet payments: bonus spent
};

struct Refund {
  std::string id;
  std::string orderId;
  std::int64_t accountId = 0;
  std::int64_t amountCents = 0;
  std::string channel;
  std::string state;  // pending, succeeded, failed
  std::string reason;
  std::int64_t createdMs = 0;
  std::optional<std::int64_t> completedMs;
};

// What the payer asks for, as the owning area prices it.
struct Charge {
  std::string target;
  std::int64_t amountCents = 0;
  std::string title;
  std::string_view creditKind;  // ledger account that receives the money
  std::string creditOwner;
  std::string orderId;  // the order the money belongs to, "" when none
  std::int64_t bonusCents = 0;
};

struct Payer {
  std::int64_t accountId = 0;
  std::string workspace;
};

struct KindRules {
  // Checks the creation body against the current price; a refusal is final for the client.
  std::function<http::Result<Charge>(store::Connection&, const Payer&, const http::Json& body)> price;
  // The business effect of a paid attempt, in the paying transaction (after the journal).
  std::function<void(store::Connection&, const Attempt&, std::int64_t nowMs)> paid;
  // Kind-specific fields of the attempt as the client reads it (optional).
  std::function<void(store::Connection&, const Attempt&, http::Json& out)> describe = nullptr;
};

struct Settings {
  std::int64_t attemptLifetimeMs = 15 * 60 * 1000;
  std::int64_t refundDelayMs = 60 * 1000;  // the channel confirms a refund after this long
};

class Payments {
 public:
  Payments(store::Database& db, Clock& clock, auth::Auth& auth, timers::Timers& timers, bool sandbox,
           Settings settings = {});
  void migrate();
  void registerRoutes(http::Router& router);
  void registerDevRoutes(http::Router& router);
  // The simulated providers' pages: the pay page a QR code points at (plain HTTP) and the
  // page-pay cashier (TLS only). Known once the listeners run; until then attempts carry no
  // QR address and Alipay shows a QR instead of the cashier.
  void setProviderPages(std::string payOrigin, std::string cashierOrigin);
  void registerProviderRoutes(http::Router& router);

  void defineKind(std::string kind, KindRules rules) { kinds_[std::move(kind)] = std::move(rules); }
  // Called when a refund reaches its final state (orders move their status with it).
  void onRefundFinished(std::function<void(store::Connection&, const Refund&, std::int64_t nowMs)> f) {
    refundFinished_ = std::move(f);
  }

  // A paid attempt of the player's balance, bonus first. 409 "余额不足" when it does not cover.
  http::Result<Attempt> payFromBalance(store::Connection& conn, const Payer& payer, std::string_view kind,
                                       const Charge& charge, std::string_view requestId, std::int64_t nowMs);
  // Channel attempts: creation (one per requestId), and the provider's answers.
  http::Result<Attempt> create(store::Connection& conn, const Payer& payer, const http::Json& body,
                               std::int64_t nowMs);
  // pending → paid: journal, then the kind's effect. Anything else answers as it is.
  http::Result<Attempt> confirm(store::Connection& conn, std::string_view attemptId, std::int64_t nowMs);
  // The same without handing the attempt to its kind: for callers that carry out the
  // effect themselves in the same step (the order's quick test payment).
  http::Result<Attempt> confirmQuietly(store::Connection& conn, std::string_view attemptId, std::int64_t nowMs);
  http::Result<Attempt> fail(store::Connection& conn, std::string_view attemptId, std::string_view code,
                             std::string_view message, std::int64_t nowMs);
  // Fails every open attempt of (kind, target): the target can no longer be paid.
  void closeOpen(store::Connection& conn, std::string_view kind, std::string_view target, std::int64_t nowMs);

  std::optional<Attempt> find(store::Connection& conn, std::string_view attemptId);
  std::vector<Attempt> paidFor(store::Connection& conn, std::string_view orderId);
  std::int64_t paidCents(store::Connection& conn, std::string_view orderId);
  std::int64_t refundedCents(store::Connection& conn, std::string_view orderId);
  std::int64_t pendingRefundCents(store::Connection& conn, std::string_view orderId);

  // Starts a refund through the channel the order was paid with; the money stays held for
  // the order until the channel confirms. `failOnDue`: the channel will refuse it.
  http::Result<Refund> startRefund(store::Connection& conn, std::string_view orderId, std::int64_t cents,
                                   std::string_view reason, std::int64_t nowMs, bool failOnDue = false);
  http::Result<Refund> finishRefund(store::Connection& conn, std::string_view refundId, bool success,
                                    std::int64_t nowMs);
  // A refused refund asked again (reconcile): the channel gets another try.
  http::Result<Refund> retryRefund(store::Connection& conn, std::string_view refundId, std::int64_t nowMs);
  std::optional<Refund> findRefund(store::Connection& conn, std::string_view refundId);
  std::optional<Refund> latestRefund(store::Connection& conn, std::string_view orderId);

  // The payment records of one order (payments and refunds), newest first.
  http::Json history(store::Connection& conn, std::string_view orderId);
  http::Json attemptJson(const Attempt& a) const;
  // How the payer reaches the provider: the QR address or the cashier page (providers.cpp).
  void decorateCheckout(const Attempt& a, http::Json& out) const;
  std::int64_t balanceCents(store::Connection& conn, std::int64_t accountId);
  // Every order that money moved for, with what its records say (for the ledger check).
  std::vector<ledger::OrderMoney> orderMoney(store::Connection& conn);

 private:
  http::Result<Attempt> settle(store::Connection& conn, Attempt attempt, std::int64_t nowMs, bool notify);

  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  timers::Timers& timers_;
  bool sandbox_;
  Settings settings_;
  std::map<std::string, KindRules, std::less<>> kinds_;
  std::function<void(store::Connection&, const Refund&, std::int64_t)> refundFinished_;
  struct Pages {
    std::string payOrigin;
    std::string cashierOrigin;
  };
  Pages pages() const;
  mutable std::mutex pagesMutex_;
  Pages pages_;
};

}  // namespace orvex::payments
