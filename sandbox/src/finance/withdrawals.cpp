#include "finance/withdrawals.h"

#include <algorithm>
#include <vector>

#include "ledger/ledger.h"
#include "market/caller.h"

namespace orvex::finance {
namespace {

const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE withdrawals (
        id          TEXT PRIMARY KEY,
        account_id  INTEGER NOT NULL REFERENCES accounts (id),
        cents       INTEGER NOT NULL CHECK (cents > 0),
        purpose     TEXT NOT NULL DEFAULT 'ordinary' CHECK (purpose IN ('ordinary', 'exit_settlement')),
        status      TEXT NOT NULL CHECK (status IN ('待审核', '待打款', '打款处理中', '打款失败', '已到账', '已驳回')),
        note        TEXT NOT NULL DEFAULT '',
        reference   TEXT NOT NULL DEFAULT '',
        created_ms  INTEGER NOT NULL,
        updated_ms  INTEGER NOT NULL
      ) STRICT;
      CREATE INDEX withdrawals_by_account ON withdrawals (account_id, created_ms);
    )sql"},
};

constexpr std::int64_t kMinimumCents = 10000;

}  // namespace

Withdrawals::Withdrawals(store::Database& db, Clock& clock, auth::Auth& auth, http::WriteOnce& writeOnce,
                         timers::Timers& timers, orders::Orders& orders)
    : db_(db), clock_(clock), auth_(auth), writeOnce_(writeOnce), timers_(timers), orders_(orders) {}

void Withdrawals::migrate() { db_.migrate("withdrawals", kMigrations); }

http::Json Withdrawals::state(store::Connection& conn, std::int64_t workerId) {
  std::string owner = std::to_string(workerId);
  http::Json rows = http::Json::array();
  auto st = conn.prepare("SELECT id, cents, purpose, status, note, reference, created_ms FROM withdrawals "
                         "WHERE account_id = ? ORDER BY created_ms DESC, id DESC");
  st.bind(1, workerId);
  while (st.step())
    rows.push_back({{"id", st.text(0)},
                    {"workerId", owner},
                    {"cents", st.integer(1)},
                    {"purpose", st.text(2)},
                    {"purposeLabel", st.text(2) == "exit_settlement" ? "注销结清" : "普通提现"},
                    {"status", st.text(3)},
                    {"note", st.text(4)},
                    {"reference", st.text(5)},
                    {"time", isoTime(st.integer(6))},
                    {"payoutRoute", "manual"},
                    {"payoutRouteLabel", "手动转账"},
                    {"hasProof", false}});
  std::int64_t deposit = ledger::balance(conn, ledger::kWorkerDeposit, owner);
  std::int64_t required = orders_.depositRequiredCents(conn, workerId);
  std::int64_t withdrawable = ledger::balance(conn, ledger::kWorkerWithdrawable, owner);
  return {{"withdrawals", rows},
          {"balance",
           {{"available", withdrawable},
            {"pending", ledger::balance(conn, ledger::kWorkerSettling, owner)},
            {"frozen", ledger::balance(conn, ledger::kWorkerFrozen, owner)},
            {"reserved", ledger::balance(conn, ledger::kWithdrawalReserved, owner)}}},
          {"depositCents", deposit},
          {"depositRequiredCents", required},
          {"depositWithdrawalBlocked", deposit < required}};
}

http::Result<http::Json> Withdrawals::request(store::Connection& conn, std::int64_t workerId, const http::Json& body,
                                              std::int64_t nowMs) {
  auto amount = body.find("amount");
  if (amount == body.end() || !amount->is_string())
    return http::invalid({{"amount", "请输入提现金额。", "missing"}});
  auto cents = ledger::parseYuan(http::trimSpaces(amount->get<std::string>()));
  if (!cents) return http::invalid({{"amount", "请输入正确的金额，最多保留两位小数。", "value"}});
  if (*cents < kMinimumCents) return http::invalid({{"amount", "普通提现最低 100 元。", "value"}});
  std::string owner = std::to_string(workerId);
  if (ledger::balance(conn, ledger::kWorkerDeposit, owner) < orders_.depositRequiredCents(conn, workerId))
    return http::fail(409, "保证金未足额，佣金优先补缴保证金，暂不能提现。");
  std::string id = market::datedReference("WD", nowMs, 6);
  auto posted = ledger::post(conn,
                             {"withdrawal_reserved", id, "", "提现申请预留",
                              {{ledger::kWorkerWithdrawable, owner, -*cents}, {ledger::kWithdrawalReserved, owner, *cents}}},
                             nowMs);
  if (posted.outcome == ledger::Outcome::Insufficient) return http::fail(409, "提现金额超过可提现余额。");
  if (!posted.ok()) throw store::Error("withdrawals: the reservation was refused by the ledger");
  conn.prepare("INSERT INTO withdrawals (id, account_id, cents, status, created_ms, updated_ms) VALUES (?, ?, ?, '待审核', ?, ?)")
      .bind(1, id)
      .bind(2, workerId)
      .bind(3, *cents)
      .bind(4, nowMs)
      .bind(5, nowMs)
      .run();
  return state(conn, workerId);
}

http::Result<http::Json> Withdrawals::decide(store::Connection& conn, std::string_view id, std::string_view decision,
                                             const http::Json& body, std::int64_t nowMs) {
  std::int64_t workerId = 0, cents = 0;
  std::string status;
  {
    auto st = conn.prepare("SELECT account_id, cents, status FROM withdrawals WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return http::fail(404, "提现申请不存在");
    workerId = st.integer(0);
    cents = st.integer(1);
    status = st.text(2);
  }
  std::string owner = std::to_string(workerId);
  // (decision, statuses it may follow, status it leads to, journal that moves the money)
  struct Move {
    std::string_view decision;
    std::vector<std::string_view> from;
    const char* to;
    const char* journal;
  };
  static const Move kMoves[] = {
      {"approve", {"待审核"}, "待打款", nullptr},
      {"fail", {"待打款", "打款处理中"}, "打款失败", nullptr},
      {"pay", {"待打款", "打款处理中", "打款失败"}, "已到账", "withdrawal_paid"},
      {"reject", {"待审核", "待打款", "打款失败"}, "已驳回", "withdrawal_returned"},
  };
  const Move* move = nullptr;
  for (const auto& m : kMoves)
    if (m.decision == decision) move = &m;
  if (!move) return http::fail(404, "未知操作：approve、pay、fail 或 reject");
  if (std::find(move->from.begin(), move->from.end(), status) == move->from.end())
    return http::fail(409, "提现申请当前为「" + status + "」，不能执行该操作");
  if (move->journal) {
    std::vector<ledger::Line> lines = {{ledger::kWithdrawalReserved, owner, -cents}};
    if (decision == "pay") lines.push_back({ledger::kChannelClearing, "payout", cents});
    else lines.push_back({ledger::kWorkerWithdrawable, owner, cents});
    auto posted = ledger::post(conn, {move->journal, std::string(id), "", std::string(move->to), lines}, nowMs);
    if (!posted.ok()) throw store::Error("withdrawals: the ledger refused a decided withdrawal");
  }
  std::string note = body.is_object() && body.contains("note") && body["note"].is_string() ? body["note"].get<std::string>() : "";
  std::string reference =
      body.is_object() && body.contains("reference") && body["reference"].is_string() ? body["reference"].get<std::string>() : "";
  conn.prepare("UPDATE withdrawals SET status = ?, note = CASE WHEN ? = '' THEN note ELSE ? END, "
               "reference = CASE WHEN ? = '' THEN reference ELSE ? END, updated_ms = ? WHERE id = ? AND status = ?")
      .bind(1, move->to)
      .bind(2, note)
      .bind(3, note)
      .bind(4, reference)
      .bind(5, reference)
      .bind(6, nowMs)
      .bind(7, id)
      .bind(8, status)
      .run();
  return state(conn, workerId);
}

void Withdrawals::registerRoutes(http::Router& router) {
  router.post("/api/finance/actions/withdraw", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "worker") return http::fail(403, "请在打手端申请提现");
    std::int64_t worker = caller->accountId().value();
    return writeOnce_.run(req, caller->accountId(), [&](store::Transaction& tx) {
      auto now = clock_.nowMs();
      timers_.sweep(tx.connection(), now);
      auto result = request(tx.connection(), worker, req.json, now);
      if (!result.ok()) return result.failure();
      return http::Response::json(*result);
    });
  });
}

void Withdrawals::registerDevRoutes(http::Router& router) {
  router.post("/api/dev/withdrawals/{id}/{decision}", [this](http::Request& req) {
    auto now = clock_.nowMs();
    auto tx = db_.begin();
    timers_.sweep(tx.connection(), now);
    auto result = decide(tx.connection(), req.param("id"), req.param("decision"), req.json, now);
    if (!result.ok()) return result.failure();
    tx.commit();
    return http::Response::json(*result);
  });
}

}  // namespace orvex::finance
