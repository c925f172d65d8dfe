/*
 * Lists the latest public reviews of one catalog service or one worker for any caller
 * market::callerOf accepts. Both queries append their WHERE clause to kSelect, which joins each
 * review to its order and its author's account, and rowsOf turns each row into an author, comment,
 * ISO time and score object. The route requires exactly one of the service and worker query values
 * and checks it before reading.
 */
#include "reviews/reviews.h"

#include "clock/clock.h"
#include "market/caller.h"

namespace orvex::reviews {
namespace {

constexpr int kLimit = 20;

// Column order matches the indexes rowsOf reads; the trailing space lets a WHERE clause follow.
constexpr const char* kSelect =
    "SELECT a.name, r.comment, r.created_ms, r.score FROM order_reviews r "
    "JOIN orders o ON o.id = r.order_id JOIN accounts a ON a.id = r.account_id ";

http::Json rowsOf(store::Statement& st) {
  http::Json out = http::Json::array();
  while (st.step())
    out.push_back({{"author", st.text(0)}, {"comment", st.text(1)}, {"time", isoTime(st.integer(2))}, {"score", st.integer(3)}});
  return out;
}

}  // namespace

PublicReviews::PublicReviews(store::Database& db, auth::Auth& auth) : db_(db), auth_(auth) {}

http::Json PublicReviews::forService(store::Connection& conn, std::string_view serviceId) {
  // A review hidden after an upheld appeal is shown nowhere.
  auto st = conn.prepare(std::string(kSelect) +
                         "WHERE o.service_id = ? AND NOT EXISTS (SELECT 1 FROM hidden_reviews h WHERE h.order_id = r.order_id) "
                         "ORDER BY r.created_ms DESC, r.order_id LIMIT ?");
  st.bind(1, serviceId).bind(2, kLimit);
  return rowsOf(st);
}

http::Json PublicReviews::forWorker(store::Connection& conn, store::AccountId workerId) {
  // ?1 is bound once and used twice. A review hidden for one worker only stays on the lists of the
  // order's other accepted workers.
  auto st = conn.prepare(std::string(kSelect) +
                         "WHERE EXISTS (SELECT 1 FROM order_participants p WHERE p.order_id = r.order_id "
                         "AND p.worker_id = ?1 AND p.status = 'accepted') "
                         "AND NOT EXISTS (SELECT 1 FROM hidden_reviews h WHERE h.order_id = r.order_id AND h.worker_id = ?1) "
                         "ORDER BY r.created_ms DESC, r.order_id LIMIT ?2");
  st.bind(1, workerId).bind(2, kLimit);
  return rowsOf(st);
}

void PublicReviews::registerRoutes(http::Router& router) {
  router.get("/api/public-reviews", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto service = req.queryValue("service");
    auto worker = req.queryValue("worker");
    // Both values given, or neither, is refused with 400.
    if (service.has_value() == worker.has_value())
      return http::invalid({{"service", "请指定一项服务或一位打手", "missing"}});
    auto conn = db_.read();
    if (service) {
      if (service->empty() || service->size() > 64) return http::invalid({{"service", "服务编号无效", "value"}});
      return http::Response::json(forService(*conn, *service));
    }
    auto id = store::AccountId::parse(*worker);
    if (!id) return http::invalid({{"worker", "打手编号无效", "value"}});
    return http::Response::json(forWorker(*conn, *id));
  });
}

}  // namespace orvex::reviews
