/*
 * Builds the worker alert poll from two sources: invitations still pending on orders that await
 * acceptance or worker confirmation, and the newest gifts received inside a time window. answer()
 * runs both queries on one connection. registerRoutes exposes it as a GET that first requires a
 * session and then the worker workspace.
 */
#include "alerts/alerts.h"

#include <string>

namespace orvex::alerts {

http::Json answer(store::Connection& conn, const auth::Account& worker, std::int64_t nowMs) {
  http::Json items = http::Json::array();
  {
    // An invitation is one event: the same order invited again later is a new one.
    auto st = conn.prepare(
        "SELECT p.order_id, p.joined_ms FROM order_participants p JOIN orders o ON o.id = p.order_id "
        "WHERE p.worker_id = ? AND p.status = 'invited' AND o.status IN ('待接单', '待打手确认') "
        "ORDER BY p.joined_ms, p.order_id");
    st.bind(1, worker.id);
    // The eventKey joins the order id and the invite time. For example, order A1 joined at 5000 ms
    // gives dispatch:A1:5000, so a re-invite at a later time gets a new key.
    while (st.step())
      items.push_back({{"id", st.text(0)}, {"eventKey", "dispatch:" + st.text(0) + ":" + std::to_string(st.integer(1))}});
  }
  http::Json gifts = http::Json::array();
  {
    auto st = conn.prepare(
        "SELECT id, sender_name, gift_name, quantity FROM gift_records WHERE recipient_id = ? AND created_ms >= ? "
        "ORDER BY created_ms DESC, id DESC LIMIT ?");
    // The window starts at nowMs minus kGiftWindowMs. When more gifts fall inside it, only the
    // newest kGiftLimit are returned.
    st.bind(1, worker.id).bind(2, nowMs - kGiftWindowMs).bind(3, static_cast<std::int64_t>(kGiftLimit));
    while (st.step())
      gifts.push_back({{"id", st.text(0)},
                       {"body", st.text(1) + " 送出 " + st.text(2) + " ×" + std::to_string(st.integer(3))}});
  }
  return {{"items", items}, {"workerIdentityEpoch", worker.workerIdentityEpoch}, {"giftAlerts", gifts}};
}

void registerRoutes(http::Router& router, store::Database& db, auth::Auth& auth, Clock& clock) {
  // Polled from either workspace, so only the session is checked, then the worker role.
  router.get("/api/worker-order-alerts", [&db, &auth, &clock](http::Request& req) {
    auto session = auth.authenticate(req);
    if (!session.ok()) return session.failure();
    auto conn = db.read();
    auto account = auth.findById(*conn, session->account.id);
    // A missing account gets the same 403 as an account without the worker workspace.
    if (!account || !auth::hasWorkspace(*account, "worker")) return http::fail(403, "当前账号没有打手身份");
    return http::Response::json(answer(*conn, *account, clock.nowMs()));
  });
}

}  // namespace orvex::alerts
