// Inside the orders module only: the worker's polled list. Every worker asks for the same open
// pool every few seconds, so the pool is read once per commit, the JSON of an order the worker
// has no part in is built once per change of the order, and only the fields that depend on the
// viewer are worked out per worker.
#pragma once
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/gzip.h"
#include "orders/order_row.h"

namespace orvex::orders {

// The crew's orders and reservations, plus the pool: paid, public, still short of workers.
std::vector<std::string> workerOrderIds(store::Connection& conn, std::int64_t workerId);
// Newest first, and by id among orders of the same moment: the order of every worker list.
bool listedBefore(std::int64_t createdMs, std::string_view id, std::int64_t otherCreatedMs, std::string_view otherId);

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

// The open pool as every worker sees it at one store generation (store.h): paid public orders
// still short of workers, each with its entry when the entry can be shared. A worker's list is
// this plus their own orders, so the pool is read once per generation, not once per worker.
struct PoolSnapshot {
  struct Row {
    std::string id;
    std::int64_t accountId = 0;  // the player who placed it
    std::int64_t createdMs = 0;
    ListCache::Shared entry;  // null: every viewer builds their own
  };
  std::uint64_t generation = 0;
  std::vector<Row> rows;
};
PoolSnapshot readPool(store::Connection& conn, ListCache& cache, std::int64_t feeBps, std::uint64_t generation);

// The latest pool. Asked for a generation, it answers with a pool read at that generation or a
// later one; only one request reads it while the others wait for that reading.
class PoolSnapshots {
 public:
  using Shared = std::shared_ptr<const PoolSnapshot>;
  Shared get(std::uint64_t generation, const std::function<PoolSnapshot()>& read);

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  Shared latest_;
  std::uint64_t reading_ = 0;  // the highest generation being read, 0 when none
};

// Runs of pool rows as compressed pieces of the list, kept while some answer uses them: a run is
// found again by the entries and viewer fields it was written from, so after a commit only the
// runs whose orders changed are compressed again.
class RunCache {
 public:
  using Part = std::shared_ptr<const http::GzipPart>;
  // The run under `key`, made from `text()` when there is none; `entries` are the run's
  // entries, held so that their addresses in the key stay theirs.
  Part find(const std::string& key, const std::vector<ListCache::Shared>& entries, const std::function<std::string()>& text);

 private:
  using Time = std::chrono::steady_clock::time_point;
  struct Slot {
    Part part;
    std::vector<ListCache::Shared> entries;
    Time used;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Slot> slots_;
  Time swept_{};
};

// Each worker's whole answer, kept for the store generation it was read at: while nothing has
// been committed since, a poll is answered without reading the database.
class AnswerCache {
 public:
  // The list as a gzip member joined from its runs; the plain JSON is inflated from it for the
  // rare client that takes no compression.
  class Answer {
   public:
    explicit Answer(std::vector<RunCache::Part> parts);
    std::shared_ptr<const std::string> gzipped() const { return gzipped_; }
    std::shared_ptr<const std::string> json() const;

   private:
    std::vector<RunCache::Part> parts_;
    std::shared_ptr<const std::string> gzipped_;
  };
  using Text = std::shared_ptr<const Answer>;
  Text find(std::int64_t workerId, std::uint64_t generation);
  void keep(std::int64_t workerId, std::uint64_t generation, Text answer);
  RunCache& runs() { return runs_; }

 private:
  std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::unordered_map<std::int64_t, Text> answers_;
  RunCache runs_;
};

// The object's compact text (as Response::json writes it) cut before the value of each of
// `keys`, which must be its members in key order; the values are left out.
std::vector<std::string> cutAround(const http::Json& object, const std::vector<std::string>& keys);

// The worker's list, kept as their answer for `generation`: its text is the one
// Orders::workerOrders gives as a value, written from the pool's shared runs for the orders the
// worker has no part in.
AnswerCache::Text workerListBody(store::Connection& conn, const PoolSnapshot& pool, AnswerCache& answers,
                                 std::uint64_t generation, catalog::Catalog& catalog, std::int64_t workerId,
                                 const Qualification& q, std::int64_t feeBps);

}  // namespace orvex::orders
