#include "workbench/qualification.h"

#include <string>

#include "ledger/ledger.h"
#include "market/caller.h"

namespace orvex::workbench {

http::Json qualification(store::Connection& conn, orders::Orders& orders, store::AccountId worker) {
  bool verified = false;
  {
    auto st = conn.prepare("SELECT realname_verified FROM worker_profiles WHERE account_id = ?");
    st.bind(1, worker);
    verified = st.step() && st.integer(0) != 0;
  }
  bool exempt = false;
  {
    auto st = conn.prepare("SELECT exempt FROM worker_deposit_rules WHERE account_id = ?");
    st.bind(1, worker);
    exempt = st.step() && st.integer(0) != 0;
  }
  std::int64_t required = orders.depositRequiredCents(conn, worker.value());
  std::int64_t balance = ledger::balance(conn, ledger::kWorkerDeposit, worker.text());
  bool satisfied = exempt || balance >= required;
  std::string reason;
  bool canAccept = orders.canAcceptOrders(conn, worker.value(), &reason);
  return {{"status", verified ? "verified" : "unverified"},
          {"verified", verified},
          {"canAcceptOrders", canAccept},
          {"acceptanceBlockedReason", canAccept ? "" : reason},
          {"depositExempt", exempt},
          {"depositPaid", balance >= required},
          {"depositSatisfied", satisfied},
          {"depositStatus", satisfied ? "已缴纳" : balance > 0 ? "待补缴" : "未缴纳"},
          {"depositRequiredCents", required},
          {"depositBalanceCents", balance},
          {"configured", true}};
}

void registerRoutes(http::Router& router, store::Database& db, auth::Auth& auth, orders::Orders& orders) {
  router.get("/api/worker/realname", [&db, &auth, &orders](http::Request& req) {
    auto caller = market::callerOf(auth, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "worker") return http::fail(403, "请从打手端查看接单资格");
    auto conn = db.read();
    return http::Response::json(qualification(*conn, orders, caller->accountId()));
  });
}

}  // namespace orvex::workbench
