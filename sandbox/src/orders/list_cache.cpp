// The worker's polled order list, its kept entries and the pieces it shares with the list
// built in full.
#include "orders/list_cache.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>

#include "http/gzip.h"
#include "ledger/order_amounts.h"
#include "payments/order_sums.h"

namespace orvex::orders {
namespace {

// Paid public orders still short of workers (as o).
#define POOL_CONDITION                                                                          \
  "o.status IN ('待接单', '待打手确认') AND o.dispatch_mode = 'pool' AND o.paid_ms IS NOT NULL " \
  "AND (SELECT COUNT(*) FROM order_participants p WHERE p.order_id = o.id) < o.required_workers"

constexpr auto kIdleLifetime = std::chrono::minutes(10);
constexpr auto kSweepEvery = std::chrono::minutes(1);
// A run unused this long belongs to a pool that has moved on.
constexpr auto kRunLifetime = std::chrono::seconds(30);
// About one row in this many starts a run. The rows that start runs are chosen by their order
// id, so an order joining or leaving the pool changes only the run it is in.
constexpr size_t kRowsPerRun = 64;

std::string compact(const http::Json& value) { return value.dump(-1, ' ', false, http::Json::error_handler_t::replace); }

}  // namespace

std::vector<ListCache::Shared> ListCache::find(const std::vector<Key>& keys) {
  std::vector<Shared> out(keys.size());
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  sweep(now);
  for (size_t i = 0; i < keys.size(); ++i) {
    auto it = slots_.find(*keys[i].id);
    if (it == slots_.end() || !(it->second.entry->stamps == keys[i].stamps)) continue;
    it->second.used = now;
    out[i] = it->second.entry;
  }
  return out;
}

void ListCache::keep(const std::vector<Shared>& entries) {
  if (entries.empty()) return;
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  for (const auto& e : entries) slots_[e->order.id] = {e, now};
}

void ListCache::sweep(Time now) {
  // Orders that left every list (taken, closed) are no longer asked for.
  if (now - swept_ < kSweepEvery) return;
  swept_ = now;
  std::erase_if(slots_, [&](const auto& slot) { return now - slot.second.used > kIdleLifetime; });
}

PoolSnapshots::Shared PoolSnapshots::get(std::uint64_t generation, const std::function<PoolSnapshot()>& read) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (latest_ && latest_->generation >= generation) return latest_;
    if (reading_ < generation) break;
    done_.wait(lock);  // a reading of this generation or a later one is on its way
  }
  reading_ = generation;
  lock.unlock();
  Shared fresh;
  try {
    fresh = std::make_shared<const PoolSnapshot>(read());
  } catch (...) {
    lock.lock();
    if (reading_ == generation) reading_ = 0;
    done_.notify_all();
    throw;
  }
  lock.lock();
  if (!latest_ || latest_->generation < fresh->generation) latest_ = fresh;
  if (reading_ == generation) reading_ = 0;
  done_.notify_all();
  return fresh;
}

RunCache::Part RunCache::find(const std::string& key, const std::vector<ListCache::Shared>& entries,
                              const std::function<std::string()>& text) {
  auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    if (now - swept_ >= kSweepEvery) {
      swept_ = now;
      std::erase_if(slots_, [&](const auto& slot) { return now - slot.second.used > kRunLifetime; });
    }
    if (auto it = slots_.find(key); it != slots_.end()) {
      it->second.used = now;
      return it->second.part;
    }
  }
  // Compressed outside the lock; when two requests race, the first one kept wins.
  auto part = std::make_shared<const http::GzipPart>(http::deflatePart(text()));
  std::lock_guard lock(mutex_);
  auto [it, added] = slots_.try_emplace(key, Slot{part, entries, now});
  return it->second.part;
}

AnswerCache::Answer::Answer(std::vector<RunCache::Part> parts) : parts_(std::move(parts)) {
  std::vector<const http::GzipPart*> list;
  for (const auto& p : parts_) list.push_back(p.get());
  gzipped_ = std::make_shared<const std::string>(http::joinGzip(list));
}

std::shared_ptr<const std::string> AnswerCache::Answer::json() const {
  return std::make_shared<const std::string>(http::gunzip(*gzipped_));
}

AnswerCache::Text AnswerCache::find(std::int64_t workerId, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return nullptr;
  auto it = answers_.find(workerId);
  return it == answers_.end() ? nullptr : it->second;
}

void AnswerCache::keep(std::int64_t workerId, std::uint64_t generation, Text answer) {
  std::lock_guard lock(mutex_);
  if (generation < generation_) return;  // read before a later commit: already outdated
  if (generation > generation_) {
    generation_ = generation;
    answers_.clear();
  }
  answers_[workerId] = std::move(answer);
}

std::vector<std::string> cutAround(const http::Json& object, const std::vector<std::string>& keys) {
  std::vector<std::string> pieces(1, "{");
  size_t next = 0;
  for (auto it = object.begin(); it != object.end(); ++it) {
    auto& piece = pieces.back();
    if (it != object.begin()) piece += ',';
    piece += compact(http::Json(it.key()));
    piece += ':';
    if (next < keys.size() && it.key() == keys[next]) {
      pieces.emplace_back();
      ++next;
      continue;
    }
    piece += compact(it.value());
  }
  pieces.back() += '}';
  return pieces;
}

std::vector<std::string> workerOrderIds(store::Connection& conn, std::int64_t workerId) {
  std::vector<std::string> ids;
  auto st = conn.prepare(
      "SELECT id FROM orders WHERE id IN (SELECT order_id FROM order_participants WHERE worker_id = ?1 "
      "UNION SELECT order_id FROM order_reservations WHERE teammate_id = ?1 AND status = 'pending') "
      "UNION SELECT o.id FROM orders o WHERE " POOL_CONDITION " AND o.account_id <> ?1 ORDER BY 1");
  st.bind(1, workerId);
  while (st.step()) ids.push_back(st.text(0));
  return ids;
}

bool listedBefore(std::int64_t createdMs, std::string_view id, std::int64_t otherCreatedMs, std::string_view otherId) {
  return createdMs != otherCreatedMs ? createdMs > otherCreatedMs : id < otherId;
}

TakingFields takingFields(const Order& o, std::int64_t workerId, const Qualification& q, TakingCheck& taking) {
  bool inCrew = o.participant(workerId) != nullptr;
  TakingFields f{false, q.ok ? "" : q.reason};
  if (q.ok && !inCrew)
    if (auto block = taking.block(o)) f.blockedReason = *block;
  f.canAccept = q.ok && !inCrew && f.blockedReason.empty();
  return f;
}

PoolSnapshot readPool(store::Connection& conn, ListCache& cache, std::int64_t feeBps, std::uint64_t generation) {
  PoolSnapshot pool;
  pool.generation = generation;
  std::vector<std::string> ids;
  {
    auto st = conn.prepare("SELECT o.id, o.account_id, o.created_ms FROM orders o WHERE " POOL_CONDITION " ORDER BY 1");
    while (st.step()) {
      pool.rows.push_back({st.text(0), st.integer(1), st.integer(2), nullptr});
      ids.push_back(pool.rows.back().id);
    }
  }
  std::string set = idsJson(ids);
  // An entry is kept and found only under the stamps it was built from.
  std::unordered_map<std::string, ListCache::Stamps> stamps;
  {
    auto st = conn.prepare("SELECT order_id, stamp FROM order_view_stamps WHERE order_id IN (SELECT value FROM json_each(?))");
    st.bind(1, set);
    while (st.step()) stamps[st.text(0)].view = st.integer(1);
  }
  for (const auto& [id, stamp] : payments::orderStamps(conn, set))
    if (auto it = stamps.find(id); it != stamps.end()) it->second.money = stamp;

  std::vector<ListCache::Key> keys;
  std::vector<size_t> keyed;
  for (size_t i = 0; i < pool.rows.size(); ++i)
    if (auto stamp = stamps.find(pool.rows[i].id); stamp != stamps.end()) {
      keys.push_back({&pool.rows[i].id, stamp->second});
      keyed.push_back(i);
    }
  auto found = cache.find(keys);
  std::vector<std::string> missing;
  std::unordered_map<std::string, size_t> position;
  for (size_t k = 0; k < keyed.size(); ++k) {
    auto& row = pool.rows[keyed[k]];
    if (found[k]) row.entry = std::move(found[k]);
    else missing.push_back(row.id), position.emplace(row.id, keyed[k]);
  }
  if (missing.empty()) return pool;

  // Built as a viewer with no part in any order sees them; the two viewer fields are cut out.
  std::vector<ListCache::Shared> fresh;
  auto orders = loadOrders(conn, missing);
  auto extras = loadExtras(conn, missing, true, 0);
  for (auto& o : orders) {
    auto view = orderJson(o, extras[o.id], true, 0, feeBps);
    view["canAcceptOrder"] = false;
    view["acceptanceBlockedReason"] = "";
    auto pieces = cutAround(view, {"acceptanceBlockedReason", "canAcceptOrder"});
    if (pieces.size() != 3) continue;
    auto entry = std::make_shared<ListCache::Entry>();
    entry->stamps = stamps.at(o.id);
    std::move(pieces.begin(), pieces.end(), entry->pieces.begin());
    size_t at = position.at(o.id);
    entry->order = std::move(o);
    pool.rows[at].entry = entry;
    fresh.push_back(std::move(entry));
  }
  cache.keep(fresh);
  return pool;
}

AnswerCache::Text workerListBody(store::Connection& conn, const PoolSnapshot& pool, AnswerCache& answers,
                                 std::uint64_t generation, catalog::Catalog& catalog, std::int64_t workerId,
                                 const Qualification& q, std::int64_t feeBps) {
  // The worker's own orders (crew and reservations), and the pool orders whose entry is theirs
  // alone: no shared entry, a seat of their own, or money of theirs on it.
  std::set<std::string> own;
  {
    auto st = conn.prepare("SELECT order_id FROM order_participants WHERE worker_id = ?1 "
                           "UNION SELECT order_id FROM order_reservations WHERE teammate_id = ?1 AND status = 'pending'");
    st.bind(1, workerId);
    while (st.step()) own.insert(st.text(0));
  }
  auto viewerMoney = ledger::ordersWithLines(conn, std::to_string(workerId));
  for (const auto& row : pool.rows)
    if (row.accountId != workerId && (!row.entry || viewerMoney.count(row.id) || row.entry->order.participant(workerId)))
      own.insert(row.id);

  struct Row {
    std::int64_t createdMs = 0;
    std::string_view id;
    const PoolSnapshot::Row* shared = nullptr;  // or the text of an entry built for this viewer alone
    std::string text;
    TakingFields viewer;
  };
  std::vector<Row> rows;
  rows.reserve(pool.rows.size() + own.size());
  TakingCheck taking(conn, catalog, workerId);
  for (const auto& row : pool.rows) {
    if (row.accountId == workerId || own.count(row.id)) continue;
    rows.push_back({row.createdMs, row.id, &row, {}, takingFields(row.entry->order, workerId, q, taking)});
  }
  std::vector<std::string> ownIds(own.begin(), own.end());
  auto orders = loadOrders(conn, ownIds);
  auto extras = loadExtras(conn, ownIds, true, workerId);
  for (auto& o : orders) {
    auto view = orderJson(o, extras[o.id], true, workerId, feeBps);
    auto viewer = takingFields(o, workerId, q, taking);
    view["canAcceptOrder"] = viewer.canAccept;
    view["acceptanceBlockedReason"] = viewer.blockedReason;
    rows.push_back({o.createdMs, o.id, nullptr, compact(view), {}});
  }
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return listedBefore(a.createdMs, a.id, b.createdMs, b.id); });

  // What the text is made of, so that workers with the same answer share one text.
  // The list as runs: rows of the pool between run starts, each compressed once for every
  // answer with the same rows and viewer fields, and the worker's own rows, compressed for them.
  auto& runs = answers.runs();
  std::vector<RunCache::Part> parts;
  auto write = [&](size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) {
      const auto& r = rows[i];
      text += i == 0 ? '[' : ',';
      if (!r.shared) {
        text += r.text;
        continue;
      }
      const auto& e = *r.shared->entry;
      text += e.pieces[0];
      text += compact(http::Json(r.viewer.blockedReason));
      text += e.pieces[1];
      text += r.viewer.canAccept ? "true" : "false";
      text += e.pieces[2];
    }
    return text;
  };
  std::hash<std::string_view> hash;
  for (size_t from = 0; from < rows.size();) {
    size_t to = from + 1;
    if (!rows[from].shared) {
      while (to < rows.size() && !rows[to].shared) ++to;
      parts.push_back(std::make_shared<const http::GzipPart>(http::deflatePart(write(from, to))));
      from = to;
      continue;
    }
    while (to < rows.size() && rows[to].shared && hash(rows[to].id) % kRowsPerRun != 0) ++to;
    // Found by what the text is written from: whether it opens the list, and each row's entry
    // and viewer fields.
    std::string key(1, from == 0 ? '[' : ',');
    std::vector<ListCache::Shared> entries;
    for (size_t i = from; i < to; ++i) {
      const auto* entry = rows[i].shared->entry.get();
      key.append(reinterpret_cast<const char*>(&entry), sizeof entry);
      key.push_back(rows[i].viewer.canAccept ? 'y' : 'n');
      key += rows[i].viewer.blockedReason;
      key.push_back('\0');
      entries.push_back(rows[i].shared->entry);
    }
    parts.push_back(runs.find(key, entries, [&] { return write(from, to); }));
    from = to;
  }
  static const auto kOpen = std::make_shared<const http::GzipPart>(http::deflatePart("["));
  static const auto kClose = std::make_shared<const http::GzipPart>(http::deflatePart("]"));
  if (rows.empty()) parts.push_back(kOpen);
  parts.push_back(kClose);
  auto answer = std::make_shared<const AnswerCache::Answer>(std::move(parts));
  answers.keep(workerId, generation, answer);
  return answer;
}

}  // namespace orvex::orders
