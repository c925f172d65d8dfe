// Inside the orders module only: the worker's polled list. Every worker asks for the same open
// pool every few seconds, so the JSON of an order the worker has no part in is built once per
// change of the order and kept; only the fields that depend on the viewer are written per request.
#pragma once
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "orders/order_row.h"

namespace orvex::orders {

// The crew's orders and reservations, plus the pool: paid, public, still short of workers.
std::vector<std::string> workerOrderIds(store::Connection& conn, std::int64_t workerId);

// The worker's general qualification, as canAcceptOrders answers it.
struct Qualification {
  bool ok = false;
  std::string reason;
};

// The two fields of a list entry that belong to the viewer.
struct TakingFields {
  bool canAccept = false;
  std::string blockedReason;
};
TakingFields takingFields(const Order& o, std::int64_t workerId, const Qualification& q, TakingCheck& taking);

// An entry is found only under the two stamps it was built from: the order's view stamp and
// its payment stamp (0 while it has no payment records). Triggers renew them with random values
// on every write to the order's tables and to its payments and refunds, whatever code writes,
// so an entry does not outlive a change of the order (short of a random 64-bit value repeating).
class ListCache {
 public:
  struct Stamps {
    std::int64_t view = 0;
    std::int64_t money = 0;
    bool operator==(const Stamps&) const = default;
  };
  struct Entry {
    Stamps stamps;
    Order order;
    // The entry's JSON text cut around the values of acceptanceBlockedReason and
    // canAcceptOrder (in that order).
    std::array<std::string, 3> pieces;
  };
  using Shared = std::shared_ptr<const Entry>;
  struct Key {
    const std::string* id;
    Stamps stamps;
  };

  // One answer per key: the entry built under exactly those stamps, or null.
  std::vector<Shared> find(const std::vector<Key>& keys);
  void keep(const std::vector<Shared>& entries);

 private:
  using Time = std::chrono::steady_clock::time_point;
  struct Slot {
    Shared entry;
    Time used;
  };
  void sweep(Time now);

  std::mutex mutex_;
  std::unordered_map<std::string, Slot> slots_;
  Time swept_{};
};

// Each worker's whole answer, kept for the store generation it was read at (store.h): while
// nothing has been committed since, a poll is answered without reading the database. Workers
// whose answers are the same text share one copy.
class AnswerCache {
 public:
  using Text = std::shared_ptr<const std::string>;
  Text find(std::int64_t workerId, std::uint64_t generation);
  void keep(std::int64_t workerId, std::uint64_t generation, const std::string& body);

 private:
  // Beyond this many different texts of one generation, further ones are not kept.
  static constexpr size_t kMaxTexts = 32;
  std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::unordered_map<std::int64_t, Text> answers_;
  std::unordered_map<size_t, std::vector<Text>> texts_;  // by hash of the text
  size_t textCount_ = 0;
};

// The object's compact text (as Response::json writes it) cut before the value of each of
// `keys`, which must be its members in key order; the values are left out.
std::vector<std::string> cutAround(const http::Json& object, const std::vector<std::string>& keys);

// The worker's list as the answer's JSON text: the same text Orders::workerOrders gives as a
// value, with the entries of orders the worker has no part in taken from `cache` while they hold.
std::string workerListBody(store::Connection& conn, ListCache& cache, catalog::Catalog& catalog, std::int64_t workerId,
                           const Qualification& q, std::int64_t feeBps);

}  // namespace orvex::orders
