/*
 * Registers the worker's finance endpoints; every handler first resolves the caller and refuses
 * anyone outside the worker workspace. The four actions share one route: the action name is
 * checked against a fixed list, and the work runs in the transaction that the withdrawals'
 * write-once runner provides, after sweeping due timers. Every successful action answers with the
 * refreshed finance state. The exit settlement runs its own transaction, the precheck, receipt and
 * payout account only read, and the proof routes serve stored image bytes only for the caller's
 * own rows.
 */
#include "finance/actions.h"

#include <algorithm>

#include "http/write_once.h"

#include "finance/deposit.h"
#include "finance/payout.h"
#include "finance/state.h"
#include "ledger/ledger.h"
#include "market/caller.h"
#include "market/market.h"

namespace orvex::finance {
namespace {

// The sandbox's quick test payment of the deposit: an attempt made and confirmed by the
// simulated provider at once, inside the action's transaction.
http::Result<http::Json> quickPayDeposit(store::Connection& conn, market::Market& market, std::int64_t workerId,
                                         const std::string& requestId, std::int64_t nowMs) {
  // The refusals come in a fixed order: exemption first, then an open return, then no shortfall.
  if (depositExempt(conn, workerId)) return http::fail(409, "后台已设免押金，无需缴纳新的保证金。");
  if (openDepositReturn(conn, workerId)) return http::fail(409, "已有退还申请，请先在保证金记录中查看进度。");
  // The shortfall is required minus held, floored at zero; required 50,000 and held 20,000 gives
  // 30,000, and held above required gives 0, which is refused.
  std::int64_t shortfall = std::max<std::int64_t>(0, depositRequiredCents(conn, workerId) - depositHeldCents(conn, workerId));
  if (shortfall == 0) return http::fail(409, "保证金已足额缴纳。");
  http::Json body = {{"kind", "deposit"}, {"channel", "alipay"}, {"expectedCents", shortfall},
                     {"requestId", "dp-" + http::sha256Hex(requestId).substr(0, 40)}};
  auto attempt = market.payments().create(conn, {workerId, "worker"}, body, nowMs);
  if (!attempt.ok()) return attempt.failure();
  // Creation and confirmation happen in the same transaction, with no step for the worker in
  // between.
  auto paid = market.payments().confirm(conn, attempt->id, nowMs);
  if (!paid.ok()) return paid.failure();
  // A confirmation that succeeds without reaching "paid" is still refused, and nothing is
  // committed.
  if (paid->state != "paid") return http::fail(409, "保证金付款未能确认，请重试。");
  return http::Json::object();
}

}  // namespace

void registerFinanceActions(http::Router& router, store::Database& db, Clock& clock, auth::Auth& auth,
                            market::Market& market, bool sandbox) {
  auto* dbp = &db;
  auto* clockp = &clock;
  auto* authp = &auth;
  auto* mp = &market;
  // A wrong workspace answers 403, and a failed caller lookup passes its own failure through.
  auto worker = [authp](http::Request& req) -> http::Result<market::Caller> {
    auto caller = market::callerOf(*authp, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "worker") return http::fail(403, "请在打手端管理资金");
    return caller;
  };

  router.post("/api/finance/actions/{action}", [=](http::Request& req) {
    auto caller = worker(req);
    if (!caller.ok()) return caller.failure();
    std::string action = req.param("action");
    static const char* const kActions[] = {"withdraw", "payout-account", "deposit-return", "deposit-pay"};
    if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions))
      return http::fail(404, "未知的资金操作");
    // The quick deposit payment exists only in the sandbox; elsewhere this action answers 403.
    if (action == "deposit-pay" && !sandbox) return http::fail(403, "请通过支付渠道缴纳保证金");
    if (!req.json.is_object()) return http::invalid({{"body", "请求内容须为对象", "value"}});
    auto id = caller->accountId();
    return mp->withdrawals().writeOnce().run(req, id, [&](store::Transaction& tx) {
      auto& conn = tx.connection();
      auto now = clockp->nowMs();
      // Timers are swept inside the runner's transaction, before the action reads balances.
      mp->timers().sweep(conn, now);
      if (action == "withdraw") {
        auto r = mp->withdrawals().request(conn, id.value(), req.json, now, sandbox);
        if (!r.ok()) return r.failure();
      } else if (action == "payout-account") {
        auto r = savePayoutAccount(conn, id.value(), req.json, now);
        if (!r.ok()) return r.failure();
      } else if (action == "deposit-return") {
        auto r = requestDepositReturn(conn, id.value(), req.json, now);
        if (!r.ok()) return r.failure();
      } else {
        auto r = quickPayDeposit(conn, *mp, id.value(), req.json["requestId"].get<std::string>(), now);
        if (!r.ok()) return r.failure();
      }
      // Each branch returns early only on failure; success falls through to the shared state
      // answer.
      return http::Response::json(financeState(conn, *mp, id, now, sandbox));
    });
  });

  // The exit settlement keeps its own request id on the withdrawal it makes, so the receipt
  // can find it again after a lost answer.
  router.post("/api/finance/actions/withdraw-exit-settlement", [=](http::Request& req) {
    auto caller = worker(req);
    if (!caller.ok()) return caller.failure();
    if (!req.json.is_object()) return http::invalid({{"body", "请求内容须为对象", "value"}});
    // This route uses its own transaction and commits only when the exit withdrawal succeeds.
    auto now = clockp->nowMs();
    auto tx = dbp->begin();
    mp->timers().sweep(tx.connection(), now);
    auto result = mp->withdrawals().requestExit(tx.connection(), caller->accountId().value(), req.json, now);
    if (!result.ok()) return result.failure();
    tx.commit();
    return http::Response::json(*result);
  });

  router.get("/api/finance/exit-settlement-precheck", [=](http::Request& req) {
    auto caller = worker(req);
    if (!caller.ok()) return caller.failure();
    auto now = clockp->nowMs();
    // The precheck only reads: it calls sweepIfDue with the time, then reads on a read connection
    // instead of sweeping in a transaction.
    mp->timers().sweepIfDue(now);
    auto conn = dbp->read();
    return http::Response::json(mp->withdrawals().exitPrecheck(*conn, caller->accountId().value()));
  });

  router.get("/api/finance/exit-settlement-receipt", [=](http::Request& req) {
    auto caller = worker(req);
    if (!caller.ok()) return caller.failure();
    auto requestId = req.queryValue("requestId");
    // requestId must be present and in the request-id format.
    if (!requestId || !http::validRequestId(*requestId))
      return http::invalid({{"requestId", "请求编号格式不正确", "value"}});
    auto conn = dbp->read();
    return http::Response::json(mp->withdrawals().exitReceipt(*conn, caller->accountId().value(), *requestId));
  });

  router.get("/api/finance/payout-account", [=](http::Request& req) {
    auto caller = worker(req);
    if (!caller.ok()) return caller.failure();
    auto conn = dbp->lease();
    auto account = payoutAccount(*conn, caller->accountId().value());
    // A worker without a saved payout account gets 404.
    if (!account) return http::fail(404, "尚未设置收款账户");
    return http::Response::json(account->details());
  });

  // Proof images: only the worker the record belongs to gets them.
  auto proof = [=](const char* sql) {
    return [=](http::Request& req) {
      auto caller = worker(req);
      if (!caller.ok()) return caller.failure();
      auto conn = dbp->lease();
      auto st = conn->prepare(sql);
      st.bind(1, req.param("id")).bind(2, caller->accountId());
      // A missing record, another worker's record and a record without proof all answer the same
      // 404.
      if (!st.step()) return http::fail(404, "凭证不存在");
      auto res = http::Response::bytes(st.blob(1), st.text(0));
      // nosniff keeps browsers to the stored content type.
      res.headers.emplace_back("X-Content-Type-Options", "nosniff");
      return res;
    };
  };
  router.get("/api/finance/adjustments/{id}/proof",
             proof("SELECT proof_mime, proof_bytes FROM worker_adjustments WHERE id = ? AND account_id = ? "
                   "AND proof_bytes IS NOT NULL"));
  router.get("/api/finance/withdrawals/{id}/proof",
             proof("SELECT proof_mime, proof_bytes FROM withdrawals WHERE id = ? AND account_id = ? "
                   "AND proof_bytes IS NOT NULL"));
}

}  // namespace orvex::finance
