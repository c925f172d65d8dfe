// The worker's polled order list, its kept entries and the pieces it shares with the list
// built in full.
#include "orders/list_cache.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "ledger/order_amounts.h"
#include "payments/order_sums.h"

namespace orvex::orders {
namespace {

constexpr auto kIdleLifetime = std::chrono::minutes(10);
constexpr auto kSweepEvery = std::chrono::minutes(1);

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

AnswerCache::Text AnswerCache::find(std::int64_t workerId, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return nullptr;
  auto it = answers_.find(workerId);
  return it == answers_.end() ? nullptr : it->second;
}

void AnswerCache::keep(std::int64_t workerId, std::uint64_t generation, const std::string& body) {
  size_t hash = std::hash<std::string_view>{}(body);
  std::lock_guard lock(mutex_);
  if (generation < generation_) return;  // read before a later commit: already outdated
  if (generation > generation_) {
    generation_ = generation;
    answers_.clear();
    texts_.clear();
    textCount_ = 0;
  }
  auto& same = texts_[hash];
  for (const auto& text : same) {
    if (*text == body) {
      answers_[workerId] = text;
      return;
    }
  }
  if (textCount_ >= kMaxTexts) {
    answers_.erase(workerId);
    return;
  }
  ++textCount_;
  same.push_back(std::make_shared<const std::string>(body));
  answers_[workerId] = same.back();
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
      "UNION SELECT o.id FROM orders o WHERE o.status IN ('待接单', '待打手确认') AND o.dispatch_mode = 'pool' "
      "AND o.paid_ms IS NOT NULL AND o.account_id <> ?1 "
      "AND (SELECT COUNT(*) FROM order_participants p WHERE p.order_id = o.id) < o.required_workers");
  st.bind(1, workerId);
  while (st.step()) ids.push_back(st.text(0));
  return ids;
}

TakingFields takingFields(const Order& o, std::int64_t workerId, const Qualification& q, TakingCheck& taking) {
  bool inCrew = o.participant(workerId) != nullptr;
  TakingFields f{false, q.ok ? "" : q.reason};
  if (q.ok && !inCrew)
    if (auto block = taking.block(o)) f.blockedReason = *block;
  f.canAccept = q.ok && !inCrew && f.blockedReason.empty();
  return f;
}

std::string workerListBody(store::Connection& conn, ListCache& cache, catalog::Catalog& catalog, std::int64_t workerId,
                           const Qualification& q, std::int64_t feeBps) {
  auto ids = workerOrderIds(conn, workerId);
  std::string set = idsJson(ids);

  // What a kept entry is checked against: the stamps, and whether the viewer has money on the
  // order (their income makes the entry theirs alone).
  std::unordered_map<std::string, ListCache::Stamps> stamps;
  {
    auto st = conn.prepare("SELECT order_id, stamp FROM order_view_stamps WHERE order_id IN (SELECT value FROM json_each(?))");
    st.bind(1, set);
    while (st.step()) stamps[st.text(0)].view = st.integer(1);
  }
  for (const auto& [id, stamp] : payments::orderStamps(conn, set))
    if (auto it = stamps.find(id); it != stamps.end()) it->second.money = stamp;
  auto viewerMoney = ledger::ordersWithLines(conn, std::to_string(workerId));

  std::vector<ListCache::Key> keys;
  std::vector<size_t> keyed;
  for (size_t i = 0; i < ids.size(); ++i) {
    auto stamp = stamps.find(ids[i]);
    if (stamp == stamps.end() || viewerMoney.count(ids[i])) continue;
    keys.push_back({&ids[i], stamp->second});
    keyed.push_back(i);
  }
  auto found = cache.find(keys);

  struct Row {
    std::int64_t createdMs = 0;
    ListCache::Shared entry;  // or the text of an entry built for this viewer alone
    std::string own;
    TakingFields viewer;
  };
  std::vector<Row> rows(ids.size());
  for (size_t k = 0; k < found.size(); ++k)
    if (found[k] && !found[k]->order.participant(workerId)) rows[keyed[k]].entry = std::move(found[k]);
  std::vector<std::string> missing;
  std::unordered_map<std::string, size_t> position;
  for (size_t i = 0; i < ids.size(); ++i)
    if (!rows[i].entry) missing.push_back(ids[i]), position.emplace(ids[i], i);

  TakingCheck taking(conn, catalog, workerId);
  auto viewerFields = [&](Row& row, const Order& o) {
    row.createdMs = o.createdMs;
    row.viewer = takingFields(o, workerId, q, taking);
  };
  for (auto& row : rows)
    if (row.entry) viewerFields(row, row.entry->order);

  std::vector<ListCache::Shared> fresh;
  if (!missing.empty()) {
    auto orders = loadOrders(conn, missing);
    auto extras = loadExtras(conn, missing, true, workerId);
    for (auto& o : orders) {
      auto& row = rows[position.at(o.id)];
      const auto& x = extras[o.id];
      viewerFields(row, o);
      auto view = orderJson(o, x, true, workerId, feeBps);
      view["canAcceptOrder"] = row.viewer.canAccept;
      view["acceptanceBlockedReason"] = row.viewer.blockedReason;
      auto stamp = stamps.find(o.id);
      if (stamp == stamps.end() || o.participant(workerId) || !x.viewerLedger.empty()) {
        row.own = compact(view);
        continue;
      }
      auto pieces = cutAround(view, {"acceptanceBlockedReason", "canAcceptOrder"});
      if (pieces.size() != 3) {
        row.own = compact(view);
        continue;
      }
      auto entry = std::make_shared<ListCache::Entry>();
      entry->stamps = stamp->second;
      std::move(pieces.begin(), pieces.end(), entry->pieces.begin());
      entry->order = std::move(o);
      row.entry = entry;
      fresh.push_back(std::move(entry));
    }
  }
  cache.keep(fresh);

  std::erase_if(rows, [](const Row& r) { return !r.entry && r.own.empty(); });
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.createdMs > b.createdMs; });
  size_t size = 2;
  for (const auto& r : rows)
    size += 1 + (r.entry ? r.entry->pieces[0].size() + r.entry->pieces[1].size() + r.entry->pieces[2].size() +
                               r.viewer.blockedReason.size() * 2 + 8
                         : r.own.size());
  std::string body;
  body.reserve(size);
  body += '[';
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) body += ',';
    const auto& r = rows[i];
    if (!r.entry) {
      body += r.own;
      continue;
    }
    body += r.entry->pieces[0];
    body += compact(http::Json(r.viewer.blockedReason));
    body += r.entry->pieces[1];
    body += r.viewer.canAccept ? "true" : "false";
    body += r.entry->pieces[2];
  }
  body += ']';
  return body;
}

}  // namespace orvex::orders
