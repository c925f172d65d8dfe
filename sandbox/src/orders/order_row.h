// Inside the orders module only: the order as loaded for a write, and the SQL that reads and
// writes its own tables.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orders/orders.h"

namespace orvex::orders {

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

void migrateSchema(store::Database& db);
void migrateRenewals(store::Database& db);  // renewal.cpp
std::optional<Order> loadOrder(store::Connection& conn, std::string_view id);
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

// The order as one actor sees it (the player's or the worker's view of §4.5/§4.6).
http::Json orderJson(store::Connection& conn, const Order& order, payments::Payments& payments, bool workerView,
                     std::int64_t viewerId, std::int64_t feeBps);

}  // namespace orvex::orders
