/*
 * Works out how much deposit a worker owes and how much the ledger holds, and runs a worker's
 * request to get the deposit back. The amount owed comes from a per-worker rule, then the stored
 * setting, then the built-in default. The held amount is always the ledger balance.
 * requestDepositReturn records a return for the whole held balance once its checks pass.
 * decideDepositReturn moves that row through a fixed table of status changes, and only "complete"
 * posts a ledger journal. depositMovements merges payments, commission top-ups and returns into
 * one list with the newest first.
 */
#include "finance/deposit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "ledger/ledger.h"
#include "market/caller.h"

namespace orvex::finance {
namespace {

// The statuses that count as an open return. The string is spliced straight into the SQL IN list,
// and it must stay the same set as the partial unique index deposit_returns_open.
constexpr const char* kOpenStatuses = "('待退审核', '退款处理中', '退款失败')";

// Reads columns by position, so every SELECT passed here must list id, cents, status,
// refunded_cents, note, created_ms in that order.
DepositReturn returnOf(store::Statement& st) {
  return {st.text(0), st.integer(1), st.text(2), st.integer(3), st.text(4), st.integer(5)};
}

// The part of the deposit that matured commission paid and no return has given back yet:
// that part goes back to the withdrawable balance, the rest through the payout channel.
std::int64_t commissionInDeposit(store::Connection& conn, const std::string& owner) {
  // Adds the positive deposit lines of matured journals and subtracts the withdrawable lines of
  // earlier deposit_returned journals. Example: 5000 matured into the deposit and an earlier
  // return credited 3000 to withdrawable, so the result is 2000.
  auto st = conn.prepare(
      "SELECT COALESCE(SUM(CASE WHEN j.kind IN ('income_matured', 'gift_matured') AND a.kind = 'worker_deposit' THEN l.cents "
      "WHEN j.kind = 'deposit_returned' AND a.kind = 'worker_withdrawable' THEN -l.cents ELSE 0 END), 0) "
      "FROM ledger_journals j JOIN ledger_lines l ON l.journal_id = j.id JOIN ledger_accounts a ON a.id = l.account_id "
      "WHERE a.owner = ? AND j.kind IN ('income_matured', 'gift_matured', 'deposit_returned')");
  st.bind(1, owner);
  // An aggregate always yields one row, and COALESCE turns "no lines" into 0.
  st.step();
  return std::max<std::int64_t>(0, st.integer(0));
}

}  // namespace

// The setting is stored as JSON text and parsed without exceptions. A value that fails to parse,
// is not an integer or is negative falls back to kDepositStandardCents.
std::int64_t depositStandardCents(store::Connection& conn) {
  if (auto stored = store::getSetting(conn, "deposit_required_cents")) {
    auto v = http::Json::parse(*stored, nullptr, false);
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return v.get<std::int64_t>();
  }
  return kDepositStandardCents;
}

// Order of precedence: no rule row gives the standard; an exempt row gives 0; otherwise the row's
// own amount, or the standard when that amount is NULL.
std::int64_t depositRequiredCents(store::Connection& conn, std::int64_t workerId) {
  auto st = conn.prepare("SELECT exempt, required_cents FROM worker_deposit_rules WHERE account_id = ?");
  st.bind(1, workerId);
  if (!st.step()) return depositStandardCents(conn);
  if (st.integer(0)) return 0;
  return st.isNull(1) ? depositStandardCents(conn) : st.integer(1);
}

// A worker with no rule row is not exempt.
bool depositExempt(store::Connection& conn, std::int64_t workerId) {
  auto st = conn.prepare("SELECT exempt FROM worker_deposit_rules WHERE account_id = ?");
  st.bind(1, workerId);
  return st.step() && st.integer(0) != 0;
}

// Ledger owners are keyed by the worker id written as decimal text.
std::int64_t depositHeldCents(store::Connection& conn, std::int64_t workerId) {
  return ledger::balance(conn, ledger::kWorkerDeposit, std::to_string(workerId));
}

// Example: held 20000 and required 20000, but a return is still "退款处理中", so the result is false.
// For an exempt worker the requirement is 0.
bool depositMet(store::Connection& conn, std::int64_t workerId) {
  return depositHeldCents(conn, workerId) >= depositRequiredCents(conn, workerId) && !openDepositReturn(conn, workerId);
}

// The newest open row wins, and id breaks ties within the same millisecond.
std::optional<DepositReturn> openDepositReturn(store::Connection& conn, std::int64_t workerId) {
  auto st = conn.prepare(std::string("SELECT id, cents, status, refunded_cents, note, created_ms FROM deposit_returns "
                                     "WHERE account_id = ? AND status IN ") +
                         kOpenStatuses + " ORDER BY created_ms DESC, id DESC LIMIT 1");
  st.bind(1, workerId);
  if (!st.step()) return std::nullopt;
  return returnOf(st);
}

// Checks run in this order: a valid note, no open return, a positive held balance, no unfinished
// order. The amount asked for is the whole balance held now; the amount actually refunded is
// worked out again on completion.
http::Result<DepositReturn> requestDepositReturn(store::Connection& conn, std::int64_t workerId, const http::Json& body,
                                                 std::int64_t nowMs) {
  http::Fields f(body);
  std::string note = f.text("note", {.label = "退还原因", .maxChars = 200});
  if (!f.ok()) return f.failure();
  if (openDepositReturn(conn, workerId)) return http::fail(409, "已有退还申请，请先在保证金记录中查看进度。");
  std::int64_t held = depositHeldCents(conn, workerId);
  if (held <= 0) return http::fail(409, "当前没有可退还的保证金。");
  {
    // Any order not yet completed, refunded or cancelled blocks the request, and the error names
    // the first one found.
    auto st = conn.prepare(
        "SELECT o.id FROM orders o JOIN order_participants p ON p.order_id = o.id WHERE p.worker_id = ? "
        "AND o.status NOT IN ('已完成', '已退款', '已取消') LIMIT 1");
    st.bind(1, workerId);
    if (st.step()) return http::fail(409, "仍有未结订单 " + st.text(0) + "，服务与售后结束后再申请退还保证金。");
  }
  // Starts in review with nothing refunded yet; the id is a dated reference with the "DR" prefix.
  DepositReturn r{market::datedReference("DR", nowMs, 6), held, "待退审核", 0, note, nowMs};
  // The partial unique index on open statuses also rejects a second open row for the same account
  // at the database.
  conn.prepare("INSERT INTO deposit_returns (id, account_id, cents, status, note, created_ms, updated_ms) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(1, r.id)
      .bind(2, workerId)
      .bind(3, r.cents)
      .bind(4, r.status)
      .bind(5, r.note)
      .bind(6, nowMs)
      .bind(7, nowMs)
      .run();
  return r;
}

http::Result<http::Json> decideDepositReturn(store::Connection& conn, std::string_view id, std::string_view decision,
                                             std::int64_t nowMs) {
  std::int64_t workerId = 0, cents = 0;
  std::string status;
  {
    auto st = conn.prepare("SELECT account_id, cents, status FROM deposit_returns WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return http::fail(404, "退还申请不存在");
    workerId = st.integer(0);
    cents = st.integer(1);
    status = st.text(2);
  }
  struct Move {
    std::string_view decision;
    std::vector<std::string_view> from;
    const char* to;
  };
  // The allowed status changes. A row that is already returned or rejected matches no "from" list,
  // so every decision on it gets a 409.
  static const Move kMoves[] = {
      {"approve", {"待退审核"}, "退款处理中"},
      {"fail", {"退款处理中"}, "退款失败"},
      {"complete", {"退款处理中", "退款失败"}, "已退还"},
      {"reject", {"待退审核", "退款失败"}, "已驳回"},
  };
  const Move* move = nullptr;
  // Decisions in the table are distinct, so at most one entry matches.
  for (const auto& m : kMoves)
    if (m.decision == decision) move = &m;
  if (!move) return http::fail(404, "未知操作：approve、complete、fail 或 reject");
  // Example: "complete" on a row still "待退审核" fails here with 409 and changes nothing.
  if (std::find(move->from.begin(), move->from.end(), status) == move->from.end())
    return http::fail(409, "退还申请当前为「" + status + "」，不能执行该操作");
  std::int64_t refunded = 0;
  if (decision == "complete") {
    // What is still held may be less than asked for (a deduction in between).
    std::string owner = std::to_string(workerId);
    // Example: 20000 asked for, 15000 still held, 6000 of matured commission in it. The journal
    // posts -15000 to the deposit, 6000 to withdrawable and 9000 to payout clearing, and the lines
    // sum to zero.
    refunded = std::min(cents, depositHeldCents(conn, workerId));
    std::int64_t toCommission = std::min(refunded, commissionInDeposit(conn, owner));
    auto posted = ledger::post(conn,
                               {"deposit_returned", std::string(id), "", "保证金退还",
                                {{ledger::kWorkerDeposit, owner, -refunded},
                                 {ledger::kWorkerWithdrawable, owner, toCommission},
                                 {ledger::kChannelClearing, "payout", refunded - toCommission}}},
                               nowMs);
    // A refused posting is tolerated only when nothing was to be refunded; the row is then marked
    // returned with 0.
    if (!posted.ok() && refunded > 0) throw store::Error("deposit: the ledger refused a return");
  }
  // The update only matches while the row still has the status read above.
  conn.prepare("UPDATE deposit_returns SET status = ?, refunded_cents = ?, updated_ms = ? WHERE id = ? AND status = ?")
      .bind(1, move->to)
      .bind(2, refunded)
      .bind(3, nowMs)
      .bind(4, id)
      .bind(5, status)
      .run();
  // The deposit balance is read after the posting, so it already reflects the refund.
  return http::Json{{"id", std::string(id)}, {"status", move->to}, {"refundedCents", refunded},
                    {"depositCents", depositHeldCents(conn, workerId)}};
}

// Rows from three sources are appended and then sorted by time.
http::Json depositMovements(store::Connection& conn, std::int64_t workerId) {
  struct Row {
    std::int64_t ms;
    http::Json json;
  };
  std::vector<Row> rows;
  std::string owner = std::to_string(workerId);
  {
    // Only paid deposit attempts are listed. A channel of "wechat" is labelled as WeChat Pay, and
    // any other value is labelled as Alipay.
    auto st = conn.prepare("SELECT id, amount_cents, completed_ms, channel FROM payment_attempts WHERE account_id = ? "
                           "AND kind = 'deposit' AND state = 'paid'");
    st.bind(1, workerId);
    while (st.step())
      rows.push_back({st.integer(2),
                      {{"id", st.text(0)},
                       {"kind", "缴纳"},
                       {"cents", st.integer(1)},
                       {"status", "已到账"},
                       {"time", isoTime(st.integer(2))},
                       {"note", st.text(3) == "wechat" ? "微信支付" : "支付宝"},
                       {"refundedCents", 0}}});
  }
  {
    // Matured commission that went to the deposit.
    auto st = conn.prepare(
        "SELECT j.reference, l.cents, j.created_ms FROM ledger_journals j JOIN ledger_lines l ON l.journal_id = j.id "
        "JOIN ledger_accounts a ON a.id = l.account_id WHERE j.kind IN ('income_matured', 'gift_matured') "
        "AND a.kind = 'worker_deposit' AND a.owner = ?");
    st.bind(1, owner);
    while (st.step()) {
      std::string ref = st.text(0);
      // Order maturity references look like "orderId:owner", so the text before the colon is the
      // order id. With no colon (gift references), npos keeps the whole reference.
      auto colon = ref.find(':');
      rows.push_back({st.integer(2),
                      {{"id", "TOPUP-" + ref.substr(0, colon)},
                       {"kind", "佣金补缴"},
                       {"cents", st.integer(1)},
                       {"status", "已到账"},
                       {"time", isoTime(st.integer(2))},
                       {"note", "到期佣金优先补缴保证金 · " + ref.substr(0, colon)},
                       {"refundedCents", 0}}});
    }
  }
  {
    auto st = conn.prepare("SELECT id, cents, status, refunded_cents, note, created_ms FROM deposit_returns WHERE account_id = ?");
    st.bind(1, workerId);
    while (st.step()) {
      auto r = returnOf(st);
      rows.push_back({r.createdMs,
                      {{"id", r.id},
                       {"kind", "退还"},
                       {"cents", r.cents},
                       {"status", r.status},
                       {"time", isoTime(r.createdMs)},
                       {"note", r.note},
                       {"refundedCents", r.refundedCents}}});
    }
  }
  // stable_sort keeps the append order for equal times: payments, then top-ups, then returns.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ms > b.ms; });
  http::Json out = http::Json::array();
  for (auto& r : rows) out.push_back(std::move(r.json));
  return out;
}

}  // namespace orvex::finance
