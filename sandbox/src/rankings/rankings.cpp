/*
 * Builds the hall's two rankings straight from stored records on every request. Popularity counts
 * accepted order participations per worker since the Beijing Monday that starts the current week.
 * Spending sums what each payer's paid attempts credited on the current Beijing day, subtracts
 * refunds of orders first paid that day, then sorts the payers and assigns tied places. Both
 * routes first check the caller through market::callerOf, open a read connection and take "now"
 * from the injected clock, so a test clock moves both windows.
 */
#include "rankings/rankings.h"

#include <algorithm>
#include <map>
#include <vector>

#include "market/caller.h"

namespace orvex::rankings {
namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

struct Spender {
  std::int64_t orderCents = 0;
  std::int64_t giftCents = 0;
};

}  // namespace

// Shifting the day start by the Beijing offset before dividing counts whole local days since the
// epoch. The double modulo keeps days before 1970 non-negative. For example, days = 0 (a Thursday)
// gives sinceMonday = 3 and steps back three days, and days = -1 (a Wednesday) gives (2 % 7 + 7) %
// 7 = 2.
std::int64_t beijingWeekStart(std::int64_t ms) {
  std::int64_t dayStart = market::beijingDayStart(ms);
  std::int64_t days = (dayStart + market::kBeijingOffsetMs) / kDayMs;
  // 1970-01-01 was a Thursday: three days after a Monday.
  std::int64_t sinceMonday = ((days + 3) % 7 + 7) % 7;
  return dayStart - sinceMonday * kDayMs;
}

// Each row is one worker with the number of their accepted participations whose order was accepted
// at or after sinceMs. Non-worker and revoked accounts are left out. Equal counts fall back to
// name and then id, so the order is fixed, and `limit` is bound straight into the SQL.
http::Json popularity(store::Connection& conn, std::int64_t sinceMs, int limit) {
  auto st = conn.prepare(
      "SELECT p.worker_id, a.name, COUNT(*) AS n FROM order_participants p "
      "JOIN orders o ON o.id = p.order_id JOIN accounts a ON a.id = p.worker_id "
      "WHERE p.status = 'accepted' AND o.accepted_ms IS NOT NULL AND o.accepted_ms >= ? "
      "AND a.role = 'worker' AND a.worker_revoked = 0 "
      "GROUP BY p.worker_id ORDER BY n DESC, a.name, p.worker_id LIMIT ?");
  st.bind(1, sinceMs).bind(2, limit);
  http::Json out = http::Json::array();
  while (st.step()) out.push_back({{"id", st.accountId(0).text()}, {"name", st.text(1)}, {"count", st.integer(2)}});
  return out;
}

// Payments are counted over the half-open window [from, to). The refund query uses BETWEEN from
// and to - 1, which covers the same milliseconds.
http::Json spending(store::Connection& conn, std::int64_t nowMs, int limit) {
  std::int64_t from = market::beijingDayStart(nowMs);
  std::int64_t to = from + kDayMs;
  // An ordered map keyed by payer id merges both queries. A payer who only has refunds today still
  // gets an entry, with negative orderCents.
  std::map<std::int64_t, Spender> byPayer;
  {
    // What reached the credited account of each paid attempt, as the ledger recorded it.
    auto st = conn.prepare(
        "SELECT pa.account_id, pa.kind, SUM(l.cents) FROM ledger_journals j "
        "JOIN payment_attempts pa ON pa.id = j.reference "
        "JOIN ledger_lines l ON l.journal_id = j.id "
        "JOIN ledger_accounts la ON la.id = l.account_id AND la.kind = pa.credit_kind AND la.owner = pa.credit_owner "
        "WHERE j.kind = 'payment' AND pa.kind IN ('order', 'renewal', 'gift') AND j.created_ms >= ? AND j.created_ms < ? "
        "GROUP BY pa.account_id, pa.kind");
    st.bind(1, from).bind(2, to);
    while (st.step()) {
      // Gift payments go to giftCents. Order and renewal payments both go to orderCents.
      auto& s = byPayer[st.integer(0)];
      (st.text(1) == "gift" ? s.giftCents : s.orderCents) += st.integer(2);
    }
  }
  {
    // Refunds leave the order's held money; they count against the day the order was first paid.
    auto st = conn.prepare(
        "SELECT r.account_id, -SUM(l.cents) FROM ledger_journals j "
        "JOIN refunds r ON r.id = j.reference "
        "JOIN ledger_lines l ON l.journal_id = j.id "
        "JOIN ledger_accounts la ON la.id = l.account_id AND la.kind = 'order_held' AND la.owner = r.order_id "
        "WHERE j.kind = 'refund' AND (SELECT MIN(pj.created_ms) FROM ledger_journals pj "
        "  JOIN payment_attempts pa ON pa.id = pj.reference "
        "  WHERE pj.kind = 'payment' AND pa.order_id = r.order_id AND pa.kind IN ('order', 'renewal')) BETWEEN ? AND ? "
        "GROUP BY r.account_id");
    // The held account's lines are summed and then negated in SQL, so subtracting the result takes
    // off what left the order's held money.
    st.bind(1, from).bind(2, to - 1);
    while (st.step()) byPayer[st.integer(0)].orderCents -= st.integer(1);
  }

  struct Row {
    std::int64_t id;
    std::string name;
    Spender s;
    std::int64_t total() const { return s.orderCents + s.giftCents; }
  };
  std::vector<Row> rows;
  for (const auto& [id, s] : byPayer) {
    // Payers whose refunds cancel or exceed their payments are dropped, so each row shown has a
    // positive total.
    if (s.orderCents + s.giftCents <= 0) continue;
    auto st = conn.prepare("SELECT name FROM accounts WHERE id = ?");
    st.bind(1, id);
    // An id with no account row still ranks, with an empty name.
    rows.push_back({id, st.step() ? st.text(0) : std::string(), s});
  }
  // Equal totals share a place; the names keep their order fixed.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.total() != b.total()) return a.total() > b.total();
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  });
  http::Json out = http::Json::array();
  int rank = 0;
  // `limit` caps the number of rows, not places. Ranks follow the competition style: totals 500,
  // 500, 300 get places 1, 1, 3.
  for (size_t i = 0; i < rows.size() && static_cast<int>(i) < limit; ++i) {
    if (i == 0 || rows[i].total() != rows[i - 1].total()) rank = static_cast<int>(i) + 1;
    out.push_back({{"id", std::to_string(rows[i].id)},
                   {"rank", rank},
                   {"name", rows[i].name},
                   {"image", ""},
                   {"orderCents", rows[i].s.orderCents},
                   {"giftCents", rows[i].s.giftCents},
                   {"totalCents", rows[i].total()}});
  }
  return {{"day", market::beijingDate(nowMs)}, {"now", nowMs}, {"rows", out}};
}

Rankings::Rankings(store::Database& db, Clock& clock, auth::Auth& auth) : db_(db), clock_(clock), auth_(auth) {}

void Rankings::registerRoutes(http::Router& router) {
  router.get("/api/rankings/popularity", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.read();
    return http::Response::json(popularity(*conn, beijingWeekStart(clock_.nowMs()), 10));
  });
  router.get("/api/rankings/spending", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.read();
    return http::Response::json(spending(*conn, clock_.nowMs(), 10));
  });
}

}  // namespace orvex::rankings
