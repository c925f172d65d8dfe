/*
 * Ends a worker identity from the back office once nothing is left open. The checks run in this
 * order: the account exists with the worker role, no unfinished order, no withdrawal still under
 * way, and every one of five ledger balances at zero. The first failure returns 404 or 409 naming
 * what is open. Only after all checks pass does it revoke the worker role and leave an in-site
 * notice.
 */
#include "finance/exit.h"

#include "ledger/ledger.h"

namespace orvex::finance {

http::Result<http::Json> closeWorker(store::Connection& conn, auth::Auth& auth, workspace::Workspace& workspace,
                                     store::AccountId workerId, std::int64_t nowMs) {
  auto account = auth.findById(conn, workerId);
  if (!account || account->role != "worker") return http::fail(404, "打手不存在");
  {
    auto st = conn.prepare(
        "SELECT o.id FROM orders o JOIN order_participants p ON p.order_id = o.id WHERE p.worker_id = ? "
        "AND o.status NOT IN ('已完成', '已退款', '已取消') LIMIT 1");
    st.bind(1, workerId);
    if (st.step()) return http::fail(409, "仍有未结订单 " + st.text(0) + "，不能注销打手身份");
  }
  {
    // Any withdrawal not yet paid out or rejected counts as under way.
    auto st = conn.prepare("SELECT id FROM withdrawals WHERE account_id = ? AND status NOT IN ('已到账', '已驳回') LIMIT 1");
    st.bind(1, workerId);
    if (st.step()) return http::fail(409, "提现 " + st.text(0) + " 尚未到账，不能注销打手身份");
  }
  static const struct {
    std::string_view kind;
    const char* what;
  } kAccounts[] = {{ledger::kWorkerSettling, "结算期内收益"},
                   {ledger::kWorkerFrozen, "售后冻结收益"},
                   {ledger::kWorkerWithdrawable, "可提现余额"},
                   {ledger::kWithdrawalReserved, "提现预留金额"},
                   {ledger::kWorkerDeposit, "保证金"}};
  // The table's order decides which account is named. A non-zero balance of either sign blocks.
  for (const auto& a : kAccounts)
    if (ledger::balance(conn, a.kind, workerId.text()) != 0)
      return http::fail(409, std::string("仍有") + a.what + "未结清，不能注销打手身份");
  auth.revokeWorker(conn, workerId);
  // The notice id joins the worker id and nowMs, so a later exit gets a different id.
  workspace.putNotice(conn, {"exit-" + workerId.text() + "-" + std::to_string(nowMs), workerId, "user", "content",
                             "站内通知", "打手身份已注销", "收益已结清，打手身份已注销。如需再次接单，请重新提交入驻申请。",
                             std::nullopt, nowMs});
  return http::Json{{"workerId", workerId.text()}, {"closed", true}};
}

}  // namespace orvex::finance
