// The conditions one order adds to a worker's general qualification: the service category
// the worker is certified for, and how many orders they already carry at once.
#include <algorithm>

#include "orders/order_row.h"

namespace orvex::orders {

std::optional<std::string> takingBlock(store::Connection& conn, catalog::Catalog& catalog, const Order& o,
                                       std::int64_t workerId) {
  auto service = catalog.find(conn, o.serviceId);
  if (service && !service->category.empty()) {
    auto st = conn.prepare("SELECT 1 FROM worker_profiles p WHERE p.account_id = ? "
                           "AND EXISTS (SELECT 1 FROM json_each(p.certified_services) WHERE value = ?)");
    st.bind(1, workerId).bind(2, service->category);
    if (!st.step()) return "尚未获得「" + service->category + "」服务类别的接单资质";
  }
  if (o.rules.maxParallel > 0) {
    // A worker's own cap may only narrow the platform's.
    std::int64_t limit = o.rules.maxParallel;
    auto own = conn.prepare("SELECT parallel_limit FROM worker_profiles WHERE account_id = ? AND parallel_limit IS NOT NULL");
    own.bind(1, workerId);
    if (own.step()) limit = std::min(limit, own.integer(0));
    auto st = conn.prepare("SELECT COUNT(*) FROM order_participants p JOIN orders o ON o.id = p.order_id "
                           "WHERE p.worker_id = ? AND p.status = 'accepted' AND o.id <> ? "
                           "AND o.status IN ('已接单', '服务中', '待补充凭证')");
    st.bind(1, workerId).bind(2, o.id);
    st.step();
    if (st.integer(0) >= limit)
      return "同时服务的订单已达上限（" + std::to_string(limit) + "单），请先完成进行中的订单";
  }
  return std::nullopt;
}

}  // namespace orvex::orders
