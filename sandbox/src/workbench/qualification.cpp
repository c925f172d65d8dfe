/*
 * Builds a worker's taking-qualification snapshot and serves it alongside the real-name routes.
 * qualification reads the verified flag and the deposit exemption from their tables, and the
 * required deposit and the acceptance verdict from the orders core. It takes the deposit balance
 * from the ledger and lays all of these onto the real-name state JSON. The GET sweeps due timers
 * before reading; each write sweeps, acts and answers the fresh snapshot inside one transaction.
 */
#include "workbench/qualification.h"

#include <string>

#include "ledger/ledger.h"
#include "market/caller.h"

namespace orvex::workbench {

http::Json qualification(store::Connection& conn, market::Market& market, store::AccountId worker) {
  bool verified = false;
  {
    auto st = conn.prepare("SELECT realname_verified FROM worker_profiles WHERE account_id = ?");
    st.bind(1, worker);
    // A worker with no profile row counts as unverified.
    verified = st.step() && st.integer(0) != 0;
  }
  bool exempt = false;
  {
    auto st = conn.prepare("SELECT exempt FROM worker_deposit_rules WHERE account_id = ?");
    st.bind(1, worker);
    // A missing rules row means the worker is not exempt.
    exempt = st.step() && st.integer(0) != 0;
  }
  std::int64_t required = market.orders().depositRequiredCents(conn, worker.value());
  std::int64_t balance = ledger::balance(conn, ledger::kWorkerDeposit, worker.text());
  // Example: with 50000 required, a balance of 20000 and no exemption, satisfied and paid are
  // false and the status is the middle label, because some balance is held. An exempt worker with
  // a balance of 0 is satisfied but not paid, and shows the first label.
  bool satisfied = exempt || balance >= required;
  std::string reason;
  bool canAccept = market.orders().canAcceptOrders(conn, worker.value(), &reason);
  http::Json out = market.realname().stateOf(conn, worker, verified);
  out["verified"] = verified;
  out["canAcceptOrders"] = canAccept;
  // The blocking reason is sent only when acceptance is refused; otherwise it is empty.
  out["acceptanceBlockedReason"] = canAccept ? "" : reason;
  out["depositExempt"] = exempt;
  out["depositPaid"] = balance >= required;
  out["depositSatisfied"] = satisfied;
  out["depositStatus"] = satisfied ? "已缴纳" : balance > 0 ? "待补缴" : "未缴纳";
  out["depositRequiredCents"] = required;
  out["depositBalanceCents"] = balance;
  return out;
}

void registerRoutes(http::Router& router, store::Database& db, Clock& clock, auth::Auth& auth, market::Market& market) {
  auto worker = [&auth](http::Request& req) -> http::Result<store::AccountId> {
    auto caller = market::callerOf(auth, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "worker") return http::fail(403, "请从打手端查看接单资格");
    return caller->accountId();
  };

  router.get("/api/worker/realname", [&db, &clock, &market, worker](http::Request& req) {
    auto id = worker(req);
    if (!id.ok()) return id.failure();
    // Runs due events in their own transaction first, so the read below sees the state after them.
    market.timers().sweepIfDue(clock.nowMs());
    auto conn = db.read();
    return http::Response::json(qualification(*conn, market, *id));
  });

  // Each write runs in one transaction with the due timed events first and answers the
  // qualification state as it stands after it; a refusal writes nothing.
  using Write = http::Result<http::Json> (realname::Realname::*)(store::Connection&, store::AccountId,
                                                                 const http::Json&, std::int64_t);
  // Builds a handler from a pointer to a Realname member, so start, restart and refresh share the
  // same checks and the same order of steps.
  auto write = [&db, &clock, &market, worker](Write action) {
    return [&db, &clock, &market, worker, action](http::Request& req) {
      auto id = worker(req);
      if (!id.ok()) return id.failure();
      auto now = clock.nowMs();
      auto tx = db.begin();
      market.timers().sweep(tx.connection(), now);
      auto done = (market.realname().*action)(tx.connection(), *id, req.json, now);
      if (!done.ok()) return done.failure();
      auto state = qualification(tx.connection(), market, *id);
      tx.commit();
      return http::Response::json(state);
    };
  };
  router.post("/api/worker/realname", write(&realname::Realname::start));
  router.post("/api/worker/realname/restart", write(&realname::Realname::restart));
  router.post("/api/worker/realname/refresh", write(&realname::Realname::refresh));

  // The QR lookup only reads, with no timer sweep, and passes both the worker and the path id to
  // qrContent.
  router.get("/api/worker/realname/qr/{id}", [&db, &market, worker](http::Request& req) {
    auto id = worker(req);
    if (!id.ok()) return id.failure();
    auto conn = db.read();
    auto qr = market.realname().qrContent(*conn, *id, req.param("id"));
    if (!qr.ok()) return qr.failure();
    return http::Response::json(*qr);
  });
}

}  // namespace orvex::workbench
