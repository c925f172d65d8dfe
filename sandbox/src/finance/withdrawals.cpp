/*
 * Runs withdrawals from request to payout and owns the schema of the withdrawals, payout_accounts
 * and deposit_returns tables. A request reserves money by moving it from the withdrawable account
 * to the reserved account in the ledger. decide moves a row through a fixed table of statuses;
 * paying posts reserved money to payout clearing, and rejecting posts it back to withdrawable. An
 * automatic Alipay approval parks the row in "打款处理中", and a timer registered in the constructor
 * later calls decide with pay or fail. Exit settlement adds a precheck, a request keyed by
 * requestId that can be safely repeated, and a receipt lookup. The dev routes run decisions inside
 * one transaction after sweeping timers.
 */
#include "finance/withdrawals.h"

#include <algorithm>
#include <vector>

#include "finance/deposit.h"
#include "finance/payout.h"
#include "ledger/ledger.h"
#include "market/caller.h"
#include "orders/order_row.h"

namespace orvex::finance {
namespace {

// Version 1 creates the table; version 2 adds the payout snapshot and transfer columns and the
// other two tables. The request index applies only to non-NULL request ids, so ordinary
// withdrawals, stored with NULL, are never limited by it.
const store::Migration kWithdrawalMigrations[] = {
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
    {2, R"sql(
      -- The payout account as it stood when the withdrawal was asked for, how it is paid,
      -- and the exit settlement's own request id.
      ALTER TABLE withdrawals ADD COLUMN account_text TEXT NOT NULL DEFAULT '';
      ALTER TABLE withdrawals ADD COLUMN request_id TEXT;
      ALTER TABLE withdrawals ADD COLUMN payout_route TEXT NOT NULL DEFAULT 'manual';
      ALTER TABLE withdrawals ADD COLUMN transfer_number TEXT NOT NULL DEFAULT '';
      ALTER TABLE withdrawals ADD COLUMN transfer_reference TEXT NOT NULL DEFAULT '';
      ALTER TABLE withdrawals ADD COLUMN transfer_message TEXT NOT NULL DEFAULT '';
      ALTER TABLE withdrawals ADD COLUMN transfer_fails INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE withdrawals ADD COLUMN transfer_paid_ms INTEGER;
      ALTER TABLE withdrawals ADD COLUMN transfer_checked_ms INTEGER;
      ALTER TABLE withdrawals ADD COLUMN proof_mime TEXT;
      ALTER TABLE withdrawals ADD COLUMN proof_bytes BLOB;
      CREATE UNIQUE INDEX withdrawals_by_request ON withdrawals (account_id, request_id) WHERE request_id IS NOT NULL;

      CREATE TABLE payout_accounts (
        account_id INTEGER PRIMARY KEY REFERENCES accounts (id),
        channel    TEXT NOT NULL CHECK (channel IN ('支付宝', '银行卡')),
        holder     TEXT NOT NULL,
        number     TEXT NOT NULL,
        bank       TEXT NOT NULL DEFAULT '',
        updated_ms INTEGER NOT NULL
      ) STRICT;

      CREATE TABLE deposit_returns (
        id             TEXT PRIMARY KEY,
        account_id     INTEGER NOT NULL REFERENCES accounts (id),
        cents          INTEGER NOT NULL CHECK (cents > 0),
        status         TEXT NOT NULL CHECK (status IN ('待退审核', '退款处理中', '退款失败', '已退还', '已驳回')),
        refunded_cents INTEGER NOT NULL DEFAULT 0,
        note           TEXT NOT NULL DEFAULT '',
        created_ms     INTEGER NOT NULL,
        updated_ms     INTEGER NOT NULL
      ) STRICT;
      -- At most one return in progress per worker.
      CREATE UNIQUE INDEX deposit_returns_open ON deposit_returns (account_id)
        WHERE status IN ('待退审核', '退款处理中', '退款失败');
    )sql"},
};

// 10000 cents, the 100 yuan named in the minimum-amount message.
constexpr std::int64_t kMinimumCents = 10000;
// rowOf reads these columns by index. The trailing space lets a WHERE clause be appended, and the
// LEFT JOIN gives "" for a missing account name.
constexpr const char* kRowColumns =
    "SELECT w.id, w.account_id, w.cents, w.purpose, w.status, w.note, w.reference, w.created_ms, w.account_text, "
    "w.payout_route, w.transfer_number, w.transfer_reference, w.transfer_message, w.transfer_paid_ms, "
    "w.transfer_checked_ms, w.proof_bytes IS NOT NULL, COALESCE(a.name, '') FROM withdrawals w "
    "LEFT JOIN accounts a ON a.id = w.account_id ";

http::Json optionalTime(store::Statement& st, int col) { return st.isNull(col) ? http::Json() : http::Json(isoTime(st.integer(col))); }

http::Json rowOf(store::Statement& st) {
  // Any route other than "alipay_auto" is shown as manual.
  bool automatic = st.text(9) == "alipay_auto";
  return {{"id", st.text(0)},
          {"workerId", std::to_string(st.integer(1))},
          {"worker", st.text(16)},
          {"cents", st.integer(2)},
          {"purpose", st.text(3)},
          {"purposeLabel", st.text(3) == "exit_settlement" ? "注销结清" : "普通提现"},
          {"status", st.text(4)},
          {"note", st.text(5)},
          {"reference", st.text(6)},
          {"time", isoTime(st.integer(7))},
          {"account", st.text(8)},
          {"payoutRoute", automatic ? "alipay_auto" : "manual"},
          {"payoutRouteLabel", automatic ? "支付宝自动转账" : "手动转账"},
          {"transferNumber", st.text(10)},
          {"transferReference", st.text(11)},
          {"transferMessage", st.text(12)},
          {"transferPaidAt", optionalTime(st, 13)},
          {"transferCheckedAt", optionalTime(st, 14)},
          {"hasProof", st.integer(15) != 0}};
}

// Writes the first unfinished order's id into *id, which must not be null.
bool openOrder(store::Connection& conn, std::int64_t workerId, std::string* id) {
  auto st = conn.prepare(
      "SELECT o.id FROM orders o JOIN order_participants p ON p.order_id = o.id WHERE p.worker_id = ? "
      "AND o.status NOT IN ('已完成', '已退款', '已取消') LIMIT 1");
  st.bind(1, workerId);
  if (!st.step()) return false;
  *id = st.text(0);
  return true;
}

std::string yuanText(std::int64_t cents) {
  // Example: 12345 gives "123.45" and 1205 gives "12.05"; the "0" pads a single-digit fen.
  return std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
}

}  // namespace

// The timer handler ignores rows no longer "打款处理中". The transfer_fails flag stored at approval
// picks fail or pay, and the checked time is stamped before decide runs.
Withdrawals::Withdrawals(store::Database& db, Clock& clock, auth::Auth& auth, http::WriteOnce& writeOnce,
                         timers::Timers& timers, orders::Orders& orders)
    : db_(db), clock_(clock), auth_(auth), writeOnce_(writeOnce), timers_(timers), orders_(orders) {
  // The channel's answer to an automatic transfer.
  timers_.on("withdrawal_transfer", [this](store::Connection& conn, const timers::Due& due, std::int64_t now) {
    auto st = conn.prepare("SELECT status, transfer_fails FROM withdrawals WHERE id = ?");
    st.bind(1, due.subject);
    if (!st.step() || st.text(0) != "打款处理中") return;
    bool fails = st.integer(1) != 0;
    conn.prepare("UPDATE withdrawals SET transfer_checked_ms = ? WHERE id = ?").bind(1, now).bind(2, due.subject).run();
    decide(conn, due.subject, fails ? "fail" : "pay",
           fails ? http::Json{{"transferMessage", "支付宝转账失败：收款账户与实名信息不一致，请管理员核对后处理。"}}
                 : http::Json::object(),
           now);
  });
}

void Withdrawals::migrate() { db_.migrate("withdrawals", kWithdrawalMigrations); }

http::Json Withdrawals::row(store::Connection& conn, std::string_view id) {
  auto st = conn.prepare(std::string(kRowColumns) + "WHERE w.id = ?");
  st.bind(1, id);
  // A missing id gives JSON null rather than an error.
  if (!st.step()) return nullptr;
  return rowOf(st);
}

http::Json Withdrawals::state(store::Connection& conn, std::int64_t workerId) {
  std::string owner = std::to_string(workerId);
  http::Json rows = http::Json::array();
  auto st = conn.prepare(std::string(kRowColumns) + "WHERE w.account_id = ? ORDER BY w.created_ms DESC, w.id DESC");
  st.bind(1, workerId);
  while (st.step()) rows.push_back(rowOf(st));
  std::int64_t deposit = ledger::balance(conn, ledger::kWorkerDeposit, owner);
  // The requirement here comes from orders_, while the blocked flag comes from depositMet.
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
          {"depositWithdrawalBlocked", !depositMet(conn, workerId)}};
}

// The ledger posting comes first: Insufficient becomes a 409 and any other refusal throws, before
// any row is written. An empty requestId is stored as NULL so the unique request index does not
// apply.
http::Result<std::string> Withdrawals::reserve(store::Connection& conn, std::int64_t workerId, std::int64_t cents,
                                               std::string_view purpose, std::string_view requestId,
                                               std::int64_t nowMs) {
  std::string owner = std::to_string(workerId);
  std::string id = market::datedReference("WD", nowMs, 6);
  auto posted = ledger::post(conn,
                             {"withdrawal_reserved", id, "", "提现申请预留",
                              {{ledger::kWorkerWithdrawable, owner, -cents}, {ledger::kWithdrawalReserved, owner, cents}}},
                             nowMs);
  if (posted.outcome == ledger::Outcome::Insufficient) return http::fail(409, "提现金额超过可提现余额。");
  if (!posted.ok()) throw store::Error("withdrawals: the reservation was refused by the ledger");
  auto account = payoutAccount(conn, workerId);
  auto insert = conn.prepare(
      "INSERT INTO withdrawals (id, account_id, cents, purpose, status, account_text, request_id, created_ms, updated_ms) "
      "VALUES (?, ?, ?, ?, '待审核', ?, ?, ?, ?)");
  // Stores the payout account's display text as it is now, so later edits change no request; with
  // no account it stores "".
  insert.bind(1, id).bind(2, workerId).bind(3, cents).bind(4, purpose).bind(5, account ? account->display() : "");
  if (requestId.empty()) insert.bind(6, nullptr);
  else insert.bind(6, requestId);
  insert.bind(7, nowMs).bind(8, nowMs).run();
  return id;
}

http::Result<http::Json> Withdrawals::request(store::Connection& conn, std::int64_t workerId, const http::Json& body,
                                              std::int64_t nowMs, bool sandbox) {
  // The amount must arrive as a string, and it is trimmed before parseYuan.
  auto amount = body.find("amount");
  if (amount == body.end() || !amount->is_string())
    return http::invalid({{"amount", "请输入提现金额。", "missing"}});
  auto cents = ledger::parseYuan(http::trimSpaces(amount->get<std::string>()));
  if (!cents) return http::invalid({{"amount", "请输入正确的金额，最多保留两位小数。", "value"}});
  if (*cents < kMinimumCents) return http::invalid({{"amount", "普通提现最低 100 元。", "value"}});
  // The deposit and payout-account checks come before reserve, so a refused request posts nothing.
  // In sandbox mode an incomplete account is accepted, but a missing one is not.
  if (!depositMet(conn, workerId)) return http::fail(409, "保证金未足额或退还处理中，佣金优先补缴保证金，暂不能提现。");
  auto account = payoutAccount(conn, workerId);
  if (!account || (!account->complete() && !sandbox)) return http::fail(409, "请先设置完整的收款账户，保存后即可申请提现。");
  auto id = reserve(conn, workerId, *cents, "ordinary", "", nowMs);
  if (!id.ok()) return id.failure();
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
  // A body that is not an object is treated as empty, and textOf gives "" for any missing or
  // non-string key.
  const http::Json& b = body.is_object() ? body : http::Json::object();
  auto textOf = [&](const char* key) { return b.contains(key) && b[key].is_string() ? b[key].get<std::string>() : std::string(); };
  // Only an approval with route "alipay_auto" is automatic.
  bool automatic = decision == "approve" && textOf("route") == "alipay_auto";
  // (decision, statuses it may follow, status it leads to, journal that moves the money)
  struct Move {
    std::string_view decision;
    std::vector<std::string_view> from;
    const char* to;
    const char* journal;
  };
  // Only pay and reject move money. Pay sends reserved money to payout clearing; reject returns it
  // to withdrawable. A row in "打款处理中" cannot be rejected, only paid or failed.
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
  // Automatic transfer needs a complete Alipay account, and this is checked before anything is
  // written.
  if (automatic) {
    auto account = payoutAccount(conn, workerId);
    if (!account || account->channel != "支付宝" || !account->complete())
      return http::fail(409, "收款账户不是完整的支付宝账户，不能自动转账");
  }
  std::optional<std::string> proofMime, proofBytes;
  // The proof is read as exactly one file. A bad file returns before the ledger posting.
  if (decision == "pay" && b.contains("proof") && !b["proof"].is_null()) {
    auto files = orders::readFiles({{"files", http::Json::array({b["proof"]})}}, 1, 1, false);
    if (!files.ok()) return files.failure();
    proofMime = files->front().mime;
    proofBytes = files->front().bytes;
  }
  if (move->journal) {
    // Example for 15000: pay posts -15000 reserved and +15000 payout clearing; reject posts +15000
    // to withdrawable instead.
    std::vector<ledger::Line> lines = {{ledger::kWithdrawalReserved, owner, -cents}};
    if (decision == "pay") lines.push_back({ledger::kChannelClearing, "payout", cents});
    else lines.push_back({ledger::kWorkerWithdrawable, owner, cents});
    auto posted = ledger::post(conn, {move->journal, std::string(id), "", std::string(move->to), lines}, nowMs);
    if (!posted.ok()) throw store::Error("withdrawals: the ledger refused a decided withdrawal");
  }
  std::string note = textOf("note");
  std::string reference = textOf("reference");
  // An automatic approval lands in "打款处理中" instead of "待打款".
  const char* to = automatic ? "打款处理中" : move->to;
  // Note and reference are only overwritten when non-empty, and the update only matches while the
  // status is still the one read.
  conn.prepare("UPDATE withdrawals SET status = ?, note = CASE WHEN ? = '' THEN note ELSE ? END, "
               "reference = CASE WHEN ? = '' THEN reference ELSE ? END, updated_ms = ? WHERE id = ? AND status = ?")
      .bind(1, to)
      .bind(2, note)
      .bind(3, note)
      .bind(4, reference)
      .bind(5, reference)
      .bind(6, nowMs)
      .bind(7, id)
      .bind(8, status)
      .run();
  if (automatic) {
    // The transfer number replaces the first two characters of the id with "TN". The body's
    // failTransfer flag is stored for the timer handler.
    conn.prepare("UPDATE withdrawals SET payout_route = 'alipay_auto', transfer_number = ?, transfer_fails = ?, "
                 "transfer_message = '已提交支付宝转账，等待渠道确认。' WHERE id = ?")
        .bind(1, "TN" + std::string(id).substr(2))
        .bind(2, b.value("failTransfer", false))
        .bind(3, id)
        .run();
    timers_.schedule(conn, "withdrawal_transfer", id, nowMs + kTransferDelayMs);
  }
  // Without a transferMessage in the body a default message is stored.
  if (decision == "fail")
    conn.prepare("UPDATE withdrawals SET transfer_message = ? WHERE id = ?")
        .bind(1, textOf("transferMessage").empty() ? std::string("打款失败，请管理员核对后处理。") : textOf("transferMessage"))
        .bind(2, id)
        .run();
  if (decision == "pay") {
    // The paid time and channel reference are set only for automatic rows. Manual rows get NULL
    // and "" and keep their message.
    conn.prepare("UPDATE withdrawals SET transfer_paid_ms = CASE WHEN payout_route = 'alipay_auto' THEN ? END, "
                 "transfer_reference = CASE WHEN payout_route = 'alipay_auto' THEN ? ELSE '' END, "
                 "transfer_message = CASE WHEN payout_route = 'alipay_auto' THEN '支付宝转账成功。' ELSE transfer_message END "
                 "WHERE id = ?")
        .bind(1, nowMs)
        .bind(2, "ALI" + market::randomHex(8))
        .bind(3, id)
        .run();
    if (proofBytes)
      conn.prepare("UPDATE withdrawals SET proof_mime = ?, proof_bytes = ? WHERE id = ?")
          .bind(1, *proofMime)
          .bindBlob(2, *proofBytes)
          .bind(3, id)
          .run();
  }
  return state(conn, workerId);
}

// Collects every blocker rather than stopping at the first. The amount is the whole withdrawable
// balance.
http::Json Withdrawals::exitPrecheck(store::Connection& conn, std::int64_t workerId) {
  std::string owner = std::to_string(workerId);
  std::int64_t available = ledger::balance(conn, ledger::kWorkerWithdrawable, owner);
  http::Json blockers = http::Json::array();
  auto block = [&](const char* code, const std::string& message) { blockers.push_back({{"code", code}, {"message", message}}); };
  auto account = payoutAccount(conn, workerId);
  if (!account || !account->complete()) block("payout_account", "请先设置完整的收款账户。");
  if (!depositMet(conn, workerId)) block("deposit", "保证金未足额或退还处理中，佣金优先补缴保证金。");
  std::string order;
  if (openOrder(conn, workerId, &order)) block("open_orders", "仍有未结订单 " + order + "，完成或处理售后后再结清。");
  // Income still settling or frozen blocks exit until it is credited.
  std::int64_t held = ledger::balance(conn, ledger::kWorkerSettling, owner) + ledger::balance(conn, ledger::kWorkerFrozen, owner);
  if (held > 0) block("settling", "仍有 ¥ " + yuanText(held) + " 收益在结算期内或售后冻结，入账后再申请结清。");
  {
    auto st = conn.prepare("SELECT id FROM withdrawals WHERE account_id = ? AND purpose = 'exit_settlement' "
                           "AND status NOT IN ('已到账', '已驳回') LIMIT 1");
    st.bind(1, workerId);
    if (st.step()) block("pending_exit", "已有处理中的注销结清申请 " + st.text(0) + "。");
  }
  if (available <= 0) block("no_balance", "当前没有可结清的收益。");
  http::Json out = {{"canSettle", blockers.empty()}, {"amountCents", available}, {"blockers", blockers}};
  // The payee summary is included whenever an account exists, even an incomplete one.
  if (account) out["payee"] = account->summary();
  return out;
}

// The request id is required and must pass validRequestId, and the expected amount must be between
// 1 and 100'000'000'000 cents.
http::Result<http::Json> Withdrawals::requestExit(store::Connection& conn, std::int64_t workerId, const http::Json& body,
                                                  std::int64_t nowMs) {
  http::Fields f(body);
  std::string requestId = f.text("requestId", {.label = "请求编号", .maxChars = 64});
  auto expected = f.optionalInteger("expectedAmountCents", "结清金额", 1, 100'000'000'000);
  std::string note = f.text("note", {.label = "注销结清说明", .maxChars = 200});
  f.require(expected.has_value(), "expectedAmountCents", "缺少结清金额 expectedAmountCents");
  if (!f.ok()) return f.failure();
  if (!http::validRequestId(requestId)) return http::invalid({{"requestId", "请求编号格式不正确", "value"}});
  {
    // The same request again (its answer was lost) finds the withdrawal it made.
    auto st = conn.prepare("SELECT id, cents FROM withdrawals WHERE account_id = ? AND request_id = ?");
    // A repeat with the same request id returns the existing withdrawal marked replayed, or a 409
    // if the amount differs.
    st.bind(1, workerId).bind(2, requestId);
    if (st.step()) {
      if (st.integer(1) != *expected) return http::fail(409, "该请求编号已用于另一笔结清申请");
      return http::Json{{"withdrawal", row(conn, st.text(0))}, {"replayed", true}};
    }
  }
  auto check = exitPrecheck(conn, workerId);
  // Only the first blocker's message is returned.
  if (!check["canSettle"].get<bool>()) return http::fail(409, check["blockers"][0]["message"].get<std::string>());
  // Example: 30000 expected while 32000 is now withdrawable gives a 409, so the worker must check
  // again.
  if (check["amountCents"].get<std::int64_t>() != *expected)
    return http::fail(409, "可结清金额已变化，请重新核查后提交。");
  auto id = reserve(conn, workerId, *expected, "exit_settlement", requestId, nowMs);
  if (!id.ok()) return id.failure();
  // reserve takes no note, so it is written afterwards.
  conn.prepare("UPDATE withdrawals SET note = ? WHERE id = ?").bind(1, note).bind(2, *id).run();
  return http::Json{{"withdrawal", row(conn, *id)}, {"replayed", false}};
}

http::Json Withdrawals::exitReceipt(store::Connection& conn, std::int64_t workerId, std::string_view requestId) {
  // Only this worker's rows match, so a request id from another account is not found.
  auto st = conn.prepare("SELECT id FROM withdrawals WHERE account_id = ? AND request_id = ?");
  st.bind(1, workerId).bind(2, requestId);
  if (!st.step()) return {{"found", false}};
  return {{"found", true}, {"withdrawal", row(conn, st.text(0))}};
}

void Withdrawals::registerDevRoutes(http::Router& router) {
  router.post("/api/dev/deposit-returns/{id}/{decision}", [this](http::Request& req) {
    auto now = clock_.nowMs();
    // The timer sweep, the decision and the commit share one transaction. A failed decision
    // returns without committing.
    auto tx = db_.begin();
    timers_.sweep(tx.connection(), now);
    auto result = decideDepositReturn(tx.connection(), req.param("id"), req.param("decision"), now);
    if (!result.ok()) return result.failure();
    tx.commit();
    return http::Response::json(*result);
  });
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
