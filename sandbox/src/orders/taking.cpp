// The conditions one order adds to a worker's general qualification: the service category
// the worker is certified for, and how many orders they already carry at once.
#include <algorithm>

#include "orders/order_row.h"

namespace orvex::orders {

TakingCheck::TakingCheck(store::Connection& conn, catalog::Catalog& catalog, std::int64_t workerId)
    : conn_(conn), catalog_(catalog), workerId_(workerId) {}

std::optional<std::string> TakingCheck::block(const Order& o) {
  auto known = categoryOf_.find(o.serviceId);
  if (known == categoryOf_.end()) {
    auto service = catalog_.find(conn_, o.serviceId);
    known = categoryOf_.emplace(o.serviceId, service ? service->category : std::string()).first;
  }
  const std::string& category = known->second;
  if (!category.empty()) {
    auto cert = certified_.find(category);
    if (cert == certified_.end()) {
      auto st = conn_.prepare("SELECT 1 FROM worker_profiles p WHERE p.account_id = ? "
                              "AND EXISTS (SELECT 1 FROM json_each(p.certified_services) WHERE value = ?)");
      st.bind(1, workerId_).bind(2, category);
      cert = certified_.emplace(category, st.step()).first;
    }
    if (!cert->second) return "尚未获得「" + category + "」服务类别的接单资质";
  }
  if (o.rules.maxParallel > 0) {
    if (!running_) {
      running_.emplace();
      auto st = conn_.prepare("SELECT o.id FROM order_participants p JOIN orders o ON o.id = p.order_id "
                              "WHERE p.worker_id = ? AND p.status = 'accepted' "
                              "AND o.status IN ('已接单', '服务中', '待补充凭证')");
      st.bind(1, workerId_);
      while (st.step()) running_->push_back(st.text(0));
      auto own = conn_.prepare("SELECT parallel_limit FROM worker_profiles WHERE account_id = ? AND parallel_limit IS NOT NULL");
      own.bind(1, workerId_);
      if (own.step()) ownLimit_ = own.integer(0);
    }
    // A worker's own cap may only narrow the platform's.
    std::int64_t limit = o.rules.maxParallel;
    if (ownLimit_ > 0) limit = std::min(limit, ownLimit_);
    // The order itself never counts against its own limit.
    auto others = static_cast<std::int64_t>(running_->size()) -
                  std::count(running_->begin(), running_->end(), o.id);
    if (others >= limit)
      return "同时服务的订单已达上限（" + std::to_string(limit) + "单），请先完成进行中的订单";
  }
  return std::nullopt;
}

std::optional<std::string> takingBlock(store::Connection& conn, catalog::Catalog& catalog, const Order& o,
                                       std::int64_t workerId) {
  return TakingCheck(conn, catalog, workerId).block(o);
}

}  // namespace orvex::orders
