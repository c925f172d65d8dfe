// Inside the orders module only: the order as loaded for a write, and the SQL that reads and
// writes its own tables.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orders/orders.h"

namespace orvex::orders {

inline constexpr std::int64_t kMinuteMs = 60'000;
inline constexpr std::int64_t kHourMs = 60 * kMinuteMs;
inline constexpr std::int64_t kDayMs = 24 * kHourMs;

struct Participant {
  std::int64_t workerId = 0;
  std::string name;
  std::string status;  // "invited" or "accepted"
  std::int64_t joinedMs = 0;
  std::optional<std::int64_t> acceptedMs;
};

struct Reservation {
  std::string invitationId;
  std::int64_t leaderId = 0;
  std::string leaderName;
  std::int64_t teammateId = 0;
  std::string teammateName;
  std::string status;  // pending, declined, expired, confirmed, opened
  std::int64_t expiresMs = 0;
};

struct AfterSale {
  std::int64_t id = 0;
  std::string kind;  // refund, complaint, cancel
  std::string category;
  std::string note;
  std::int64_t requestedCents = 0;
  std::int64_t openedMs = 0;
  std::string returnStatus;  // where the order goes back to when nothing is refunded
  std::optional<std::string> decision;
  std::string reason;
  std::string reviewer;
  std::optional<std::int64_t> reviewedMs;
  std::optional<std::int64_t> approvedCents;
  std::optional<std::string> refundId;
};

struct Cancellation {
  std::string kind;   // automatic, aftersale
  std::string state;  // closing_payment, refund_pending, refunded, refund_failed, cancelled, aftersale_*
  std::string message;
  std::optional<std::string> refundId;
};

struct Order {
  std::string id;
  std::int64_t accountId = 0;
  std::string customerName;
  std::string serviceId, packageName, serviceLabel;
  std::string status = "待付款";
  std::int64_t amountCents = 0;
  std::int64_t urgentCents = 0;
  std::optional<std::string> couponId;
  std::string source = "online";
  std::string dispatchMode = "pool";
  bool oncePerDay = false;
  bool profileOffer = false;
  std::optional<std::int64_t> preferredId;
  std::string server, nick, gameUid, bookedTime, duration, note;
  std::int64_t quantity = 1;
  std::string billingUnit = "hour";
  std::int64_t packageHours = 1;
  int requiredWorkers = 1;
  int progress = 0;
  bool serviceStarted = false;
  std::optional<std::int64_t> startedMs, endedMs, paidMs, acceptedMs, closedMs;
  std::int64_t createdMs = 0;
  std::int64_t updatedMs = 0;
  std::int64_t revision = 1;
  Rules rules;
  http::Json serviceTerms = http::Json::object();
  std::vector<Participant> participants;
  std::optional<Reservation> reservation;
  std::optional<AfterSale> afterSale;  // the open one, or the last decided
  std::optional<Cancellation> cancellation;

  int acceptedCount() const;
  const Participant* participant(std::int64_t workerId) const;
};

// Everything the JSON views read beside the order's own row, for one order.
struct OrderExtras {
  struct HistoryRow {
    std::string label;
    std::int64_t atMs = 0;
    std::string detail;
  };
  struct CompletionRow {
    std::int64_t id = 0;
    std::string worker, description;
    std::int64_t createdMs = 0;
  };
  struct FileRow {
    std::string id, stage;
    std::optional<std::int64_t> ownerId;
    std::string name, mime;
    std::int64_t sizeBytes = 0;
  };
  struct RequestRow {
    std::int64_t id = 0;
    std::string type, kind, worker;
    std::optional<std::string> resolution;
    std::optional<std::int64_t> minutes;
    std::string note, reviewer, reply;
  };
  std::vector<HistoryRow> history;           // newest first
  std::vector<CompletionRow> completions;    // oldest first
  std::vector<AfterSale> afterSales;         // oldest first, cancellations left out
  std::vector<FileRow> files;                // by upload time
  std::vector<RequestRow> requests;          // worker views only
  std::int64_t paidCents = 0, refundedCents = 0;
  std::optional<payments::Refund> latestRefund;
  std::map<std::string, std::int64_t> viewerLedger;  // account kind -> the viewer's cents (worker views)
};

void migrateSchema(store::Database& db);
void migrateRenewals(store::Database& db);  // renewal.cpp
std::optional<Order> loadOrder(store::Connection& conn, std::string_view id);
// Many orders with a few statements in all; the found ones in the order of `ids` (distinct).
std::vector<Order> loadOrders(store::Connection& conn, const std::vector<std::string>& ids);
std::map<std::string, OrderExtras> loadExtras(store::Connection& conn, const std::vector<std::string>& ids,
                                              bool workerView, std::int64_t viewerId);
std::string idsJson(const std::vector<std::string>& ids);
void insertOrder(store::Connection& conn, const Order& order);
// Writes the order's own columns, roster and reservation; false when `revision` moved on.
bool saveOrder(store::Connection& conn, const Order& order, std::int64_t expectedRevision);
void addHistory(store::Connection& conn, std::string_view orderId, std::string_view label, std::string_view detail,
                std::int64_t atMs);
http::Json rulesJson(const Rules& rules);
Rules rulesFrom(const http::Json& json);

// A paid order nobody accepted whose cancellation waits in review with money still held: it is
// refunded automatically on the player's word, as any cancellation before acceptance is.
bool legacyCancellation(const Order& o, std::int64_t refundableCents);

// Evidence sent as {name, data: data URL}; checked for type and size before anything is stored.
struct EvidenceFile {
  std::string name;
  std::string mime;
  std::string bytes;
};
http::Result<std::vector<EvidenceFile>> readFiles(const http::Json& body, size_t min, size_t max, bool videos);
void storeFiles(store::Connection& conn, std::string_view orderId, std::string_view stage,
                std::optional<std::int64_t> ownerId, const std::vector<EvidenceFile>& files, std::int64_t nowMs);

// Why this order is not for this worker beyond the general qualification (service category,
// parallel limit); nothing when they may take it.
std::optional<std::string> takingBlock(store::Connection& conn, catalog::Catalog& catalog, const Order& o,
                                       std::int64_t workerId);

// The same question for many orders of one worker: what does not depend on the order
// (certifications, orders in progress) is read once.
class TakingCheck {
 public:
  TakingCheck(store::Connection& conn, catalog::Catalog& catalog, std::int64_t workerId);
  std::optional<std::string> block(const Order& o);

 private:
  store::Connection& conn_;
  catalog::Catalog& catalog_;
  std::int64_t workerId_;
  std::map<std::string, std::string> categoryOf_;  // service id -> category ("" when none)
  std::map<std::string, bool> certified_;          // category -> certified
  std::optional<std::vector<std::string>> running_;  // orders this worker carries at once
  std::int64_t ownLimit_ = 0;  // the worker's own parallel cap, 0 when none
};

// The order as one actor sees it (the player's or the worker's view).
http::Json orderJson(store::Connection& conn, const Order& order, payments::Payments& payments, bool workerView,
                     std::int64_t viewerId, std::int64_t feeBps);
// The same from rows read beforehand by loadExtras (with the same workerView and viewerId).
http::Json orderJson(const Order& order, const OrderExtras& extras, bool workerView, std::int64_t viewerId,
                     std::int64_t feeBps);

}  // namespace orvex::orders
