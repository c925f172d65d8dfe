// Double-entry bookkeeping in integer cents. Every movement of money is one journal whose
// lines sum to zero; a journal's (kind, reference) is posted once; accounts that hold
// someone's money never go below zero. The database itself enforces all three, so a bug in
// an area can refuse a write but never create, lose or double-move money.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http.h"
#include "store/store.h"

namespace orvex::ledger {

// Account kinds. The owner is an account id, an order id, a channel name or "" (platform).
inline constexpr std::string_view kPlayerPrincipal = "player_principal";  // recharged balance
inline constexpr std::string_view kPlayerBonus = "player_bonus";          // bonus balance, spent first
inline constexpr std::string_view kOrderHeld = "order_held";              // paid for an order, not yet settled
inline constexpr std::string_view kWorkerSettling = "worker_settling";    // accepted income inside the hold
inline constexpr std::string_view kWorkerFrozen = "worker_frozen";        // income frozen by an after-sale
inline constexpr std::string_view kWorkerWithdrawable = "worker_withdrawable";
inline constexpr std::string_view kWorkerDeposit = "worker_deposit";
inline constexpr std::string_view kWithdrawalReserved = "withdrawal_reserved";
inline constexpr std::string_view kPlatformFees = "platform_fees";
// The outside world: money arriving through a channel, and what promotions give away. Only
// these may run below zero.
inline constexpr std::string_view kChannelClearing = "channel_clearing";
inline constexpr std::string_view kPromotionExpense = "promotion_expense";

struct Line {
  std::string_view kind;
  std::string owner;
  std::int64_t cents = 0;
};

struct Posting {
  std::string kind;       // what happened: "order_payment", "order_settlement", ...
  std::string reference;  // unique per kind: the attempt, order or refund it belongs to
  std::string orderId;    // the order whose money this is, "" when none
  std::string memo;
  std::vector<Line> lines;
};

enum class Outcome { Posted, AlreadyPosted, Unbalanced, Insufficient };
struct PostResult {
  Outcome outcome = Outcome::Posted;
  std::string account;  // Insufficient: "kind:owner" of the account that would go negative
  bool ok() const { return outcome == Outcome::Posted; }
};

void migrate(store::Database& db);

// Posts inside the caller's transaction. Lines on the same account are merged; zero lines
// are dropped; a journal left with no line is refused as unbalanced. Nothing is written
// unless the whole journal is accepted.
PostResult post(store::Connection& conn, const Posting& posting, std::int64_t nowMs);
bool posted(store::Connection& conn, std::string_view kind, std::string_view reference);
std::int64_t balance(store::Connection& conn, std::string_view kind, std::string_view owner);
// The sum of lines on accounts of `kind` owned by `owner` in journals of one order.
std::int64_t orderAmount(store::Connection& conn, std::string_view orderId, std::string_view kind,
                         std::string_view owner);

// Per order, what its payment and refund records say moved in and out, for the check.
struct OrderMoney {
  std::string orderId;
  std::int64_t paidCents = 0;
  std::int64_t refundedCents = 0;
};

// The invariants: {ok, broken (first failing invariant's text, null when ok), checked}.
http::Json check(store::Connection& conn, const std::vector<OrderMoney>& orders);

// Cents from a yuan amount the way users type it ("150", "150.5", "150.00"); nothing for
// anything else, including more than two decimals, signs and exponents.
std::optional<std::int64_t> parseYuan(std::string_view text);
// The same for a JSON value that may be a number or a text.
std::optional<std::int64_t> yuanToCents(const http::Json& value);

}  // namespace orvex::ledger
