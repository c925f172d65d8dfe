/*
 * Registers the back office's decision endpoints: application reviews, real-name attempts and the
 * simulated provider, worker adjustments, support replies and request listings, discipline
 * penalties, notices and a worker's exit settlement. Writes go through decide, which runs each
 * decision in one transaction after sweeping due timers and commits only when the decision
 * succeeds. Reads lease a connection and call the market's parts directly, without a sweep. The
 * worker helper turns an id text into an account id only for an existing account whose role is
 * worker.
 */
#include "dev/office.h"

#include <algorithm>
#include <functional>

#include "finance/exit.h"
#include "market/caller.h"
#include "market/market.h"
#include "support/discipline.h"

namespace orvex::dev {
namespace {

using Decision = std::function<http::Result<http::Json>(store::Connection&, http::Request&, std::int64_t nowMs)>;

}  // namespace

// Handlers capture raw pointers, so the database, clock, auth and market must outlive the router.
void registerOfficeRoutes(http::Router& router, store::Database& db, Clock& clock, auth::Auth& auth,
                          market::Market& marketRef) {
  // Routes outlive this call: they hold pointers to the service's parts, which outlive them.
  auto* dbp = &db;
  auto* clockp = &clock;
  auto* authp = &auth;
  auto* mp = &marketRef;
  // Each decision: one transaction, due timed events first, nothing written on a refusal.
  auto decide = [dbp, clockp, mp](Decision decision) {
    // Each request reads the clock once, so the sweep and the decision see the same time.
    return [dbp, clockp, mp, decision](http::Request& req) {
      auto now = clockp->nowMs();
      auto tx = dbp->begin();
      // The sweep runs before the decision, so the decision sees the state left by timed events
      // already due at this time.
      mp->timers().sweep(tx.connection(), now);
      auto result = decision(tx.connection(), req, now);
      // On refusal the transaction is never committed, so the sweep's writes are not committed
      // with it.
      if (!result.ok()) return result.failure();
      tx.commit();
      return http::Response::json(*result);
    };
  };
  // An unparsable id, a missing account and a non-worker account all give nullopt, so callers
  // answer all three the same way.
  auto worker = [authp](store::Connection& conn, const std::string& text) -> std::optional<store::AccountId> {
    auto id = store::AccountId::parse(text);
    if (!id) return std::nullopt;
    auto account = authp->findById(conn, *id);
    if (!account || account->role != "worker") return std::nullopt;
    return id;
  };

  router.post("/api/dev/applications/{id}/{decision}", decide([mp](store::Connection& conn, http::Request& req,
                                                                        std::int64_t now) {
    return mp->applications().review(conn, req.param("id"), req.param("decision"), req.json, now);
  }));

  // A worker's filing as the verification provider receives it (the client flow comes later).
  router.post("/api/dev/realname/attempts", decide([mp, worker](store::Connection& conn, http::Request& req,
                                                                    std::int64_t now) -> http::Result<http::Json> {
    auto id = req.json.find("workerId");
    // workerId must be a string; a missing or non-string field gets the same invalid answer as an
    // unknown worker.
    auto w = id != req.json.end() && id->is_string() ? worker(conn, id->get<std::string>()) : std::nullopt;
    if (!w) return http::invalid({{"workerId", "请提供打手账号 workerId", "value"}});
    return mp->realname().start(conn, *w, req.json, now);
  }));
  router.get("/api/dev/realname", [dbp, mp](http::Request& req) {
    auto conn = dbp->lease();
    std::optional<store::AccountId> id;
    // Without workerId, attempts receives no id; a present but unparsable one is refused.
    if (auto w = req.queryValue("workerId")) {
      id = store::AccountId::parse(*w);
      if (!id) return http::invalid({{"workerId", "打手账号不正确", "value"}});
    }
    return http::Response::json(mp->realname().attempts(*conn, id));
  });
  // How the simulated provider behaves: {configured, slowStart, slowResult}, each optional.
  router.put("/api/dev/realname/provider", decide([mp](store::Connection& conn, http::Request& req, std::int64_t) {
    return mp->realname().setProvider(conn, req.json);
  }));
  router.post("/api/dev/realname/{id}/{decision}", decide([mp](store::Connection& conn, http::Request& req,
                                                                    std::int64_t now) {
    return mp->realname().decide(conn, req.param("id"), req.param("decision"), req.json, now);
  }));

  router.post("/api/dev/workers/{id}/adjustments", decide([mp, worker](store::Connection& conn, http::Request& req,
                                                                           std::int64_t now) -> http::Result<http::Json> {
    auto w = worker(conn, req.param("id"));
    // A missing or non-worker id answers 404 before anything is booked.
    if (!w) return http::fail(404, "打手不存在");
    return mp->adjustments().book(conn, *w, req.json, now);
  }));

  // Support replies; a deduction appeal is decided by its reply ({decision: uphold|dismiss}).
  router.post("/api/dev/requests/{id}/reply", decide([mp](store::Connection& conn, http::Request& req,
                                                               std::int64_t now) {
    return mp->requests().reply(conn, req.param("id"), req.json, now);
  }));

  router.get("/api/dev/requests", [dbp, mp](http::Request& req) {
    std::optional<store::AccountId> id;
    // The account filter is checked before a connection is leased, so a bad id costs no
    // connection.
    if (auto a = req.queryValue("accountId")) {
      id = store::AccountId::parse(*a);
      if (!id) return http::invalid({{"accountId", "账号不正确", "value"}});
    }
    auto conn = dbp->lease();
    return http::Response::json(mp->requests().listAll(*conn, id));
  });
  router.get("/api/dev/requests/{id}/file", [dbp, mp](http::Request& req) {
    auto conn = dbp->lease();
    return mp->requests().attachment(*conn, req.param("id"), std::nullopt);
  });
  // A penalty on the worker's discipline record: {title, result, reason, appealable?}.
  router.post("/api/dev/workers/{id}/discipline", decide([worker](store::Connection& conn, http::Request& req,
                                                                      std::int64_t now) -> http::Result<http::Json> {
    auto w = worker(conn, req.param("id"));
    if (!w) return http::fail(404, "打手不存在");
    return support::bookDiscipline(conn, *w, req.json, now);
  }));

  // A notice for a whole workspace ("all" for both), or for one account when accountId is given.
  router.post("/api/dev/notices", decide([mp, authp](store::Connection& conn, http::Request& req,
                                                          std::int64_t now) -> http::Result<http::Json> {
    http::Fields f(req.json);
    std::string workspace = f.text("workspace", {.label = "工作台", .maxChars = 10});
    std::string title = http::trimSpaces(f.text("title", {.label = "标题", .maxChars = 60}));
    std::string body = http::trimSpaces(f.text("body", {.label = "内容", .maxChars = 2000}));
    std::string position = f.optionalText("position", {.label = "栏目", .maxChars = 10}).value_or("平台公告");
    auto account = f.optionalText("accountId", {.label = "账号", .maxChars = 20});
    if (!f.ok()) return f.failure();
    // The workspace is checked only after every field passes its text checks.
    if (workspace != "user" && workspace != "worker" && workspace != "all")
      return http::invalid({{"workspace", "工作台须为 user、worker 或 all", "value"}});
    // The position must be one of three fixed labels; an absent one takes the first.
    static const char* const kPositions[] = {"平台公告", "站内通知", "帮助中心"};
    if (std::find(std::begin(kPositions), std::end(kPositions), position) == std::end(kPositions))
      return http::invalid({{"position", "栏目须为 平台公告、站内通知 或 帮助中心", "value"}});
    std::optional<store::AccountId> to;
    if (account) {
      to = store::AccountId::parse(*account);
      // An unparsable accountId and an unknown account both answer 404.
      if (!to || !authp->findById(conn, *to)) return http::fail(404, "账号不存在");
    }
    // The id is built from a dated reference at this time, and the same id is returned to the
    // caller.
    std::string id = "publication-" + market::datedReference("NT", now, 4);
    // A notice without an account has no recipient and is stored for the whole workspace named.
    mp->workspace().putNotice(conn, {id, to, workspace, "content", position, title, body, std::nullopt, now});
    return http::Json{{"id", id}, {"workspace", workspace}, {"position", position}, {"title", title}};
  }));

  router.postEmpty("/api/dev/workers/{id}/exit", decide([mp, authp, worker](store::Connection& conn,
                                                                                http::Request& req, std::int64_t now)
                                                            -> http::Result<http::Json> {
    auto w = worker(conn, req.param("id"));
    if (!w) return http::fail(404, "打手不存在");
    // The exit is settled through the account service and the market's workspace inside the
    // decision's transaction.
    return finance::closeWorker(conn, *authp, mp->workspace(), *w, now);
  }));
}

}  // namespace orvex::dev
