/*
 * Records the back office's rewards and deductions for workers, each posted to the ledger as a
 * two-leg journal and kept as a row in worker_adjustments. book validates the kind and amount,
 * posts the journal, inserts the row, stores an optional proof image and sends the worker a
 * notice. appeal lets the owning worker open one appeal on a deduction, and answer closes it,
 * posting a reversing journal when the appeal is upheld. The revision column guards against
 * concurrent changes: every update matches the revision read before it and increments it, and a
 * mismatch becomes a 409.
 */
#include "finance/adjustments.h"

#include <algorithm>

#include "clock/clock.h"
#include "ledger/ledger.h"
#include "market/caller.h"
#include "orders/order_row.h"

namespace orvex::finance {
namespace {

// Version 2 adds the proof columns as nullable, so version-1 rows simply have no proof.
const store::Migration kAdjustmentMigrations[] = {
    {1, R"sql(
      CREATE TABLE worker_adjustments (
        id            TEXT PRIMARY KEY,
        account_id    INTEGER NOT NULL REFERENCES accounts (id),
        kind          TEXT NOT NULL CHECK (kind IN ('奖励', '扣款', '保证金扣款')),
        cents         INTEGER NOT NULL CHECK (cents > 0),
        reason        TEXT NOT NULL,
        created_ms    INTEGER NOT NULL,
        appeal        TEXT NOT NULL DEFAULT '',
        appeal_state  TEXT NOT NULL DEFAULT 'none' CHECK (appeal_state IN ('none', 'open', 'upheld', 'dismissed')),
        appeal_request TEXT,
        reply         TEXT NOT NULL DEFAULT '',
        revision      INTEGER NOT NULL DEFAULT 1
      ) STRICT;
      CREATE INDEX worker_adjustments_by_account ON worker_adjustments (account_id, created_ms);
    )sql"},
    {2, R"sql(
      ALTER TABLE worker_adjustments ADD COLUMN proof_mime TEXT;
      ALTER TABLE worker_adjustments ADD COLUMN proof_bytes BLOB;
    )sql"},
};

// workerPays marks the deduction kinds: only they can be appealed, and it picks the notice title.
struct Kind {
  std::string_view name;
  std::string_view from;  // ledger account the money leaves
  std::string_view to;    // ledger account it enters
  bool workerPays;
};

// A reward is what the platform gives away; deductions go to the platform's fees.
const Kind kKinds[] = {
    {"奖励", ledger::kPromotionExpense, ledger::kWorkerWithdrawable, false},
    {"扣款", ledger::kWorkerWithdrawable, ledger::kPlatformFees, true},
    {"保证金扣款", ledger::kWorkerDeposit, ledger::kPlatformFees, true},
};

const Kind* kindNamed(std::string_view name) {
  auto* k = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const Kind& k) { return k.name == name; });
  return k == std::end(kKinds) ? nullptr : k;
}

// The platform's ledger accounts (promotion expense and platform fees) carry an empty owner;
// worker accounts carry the worker's id.
std::string ownerOf(std::string_view kind, const std::string& worker) {
  return kind == ledger::kPromotionExpense || kind == ledger::kPlatformFees ? "" : worker;
}

// A state of "none", or any unknown state, gives an empty text.
std::string appealText(std::string_view state) {
  if (state == "open") return "申诉处理中";
  if (state == "upheld") return "申诉成立，已退回扣款";
  if (state == "dismissed") return "申诉未成立，维持扣款";
  return "";
}

}  // namespace

Adjustments::Adjustments(store::Database& db, workspace::Workspace& workspace) : db_(db), workspace_(workspace) {}

void Adjustments::migrate() { db_.migrate("adjustments", kAdjustmentMigrations); }

// A missing id gives JSON null. "appeal" holds the display text for appeal_state, while
// "appealText" holds what the worker wrote.
http::Json Adjustments::row(store::Connection& conn, std::string_view id) {
  auto st = conn.prepare("SELECT id, kind, cents, created_ms, reason, appeal_state, reply, revision, account_id, appeal, "
                         "proof_bytes IS NOT NULL FROM worker_adjustments WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) return nullptr;
  return {{"id", st.text(0)},
          {"kind", st.text(1)},
          {"cents", st.integer(2)},
          {"time", isoTime(st.integer(3))},
          {"reason", st.text(4)},
          {"appeal", appealText(st.text(5))},
          {"appealText", st.text(9)},
          {"reply", st.text(6)},
          {"hasProof", st.integer(10) != 0},
          {"revision", st.integer(7)},
          {"workerId", st.accountId(8).text()}};
}

http::Json Adjustments::rows(store::Connection& conn, store::AccountId workerId) {
  // Ids are collected first and the statement closed by its scope before row prepares its own
  // statement for each id.
  std::vector<std::string> ids;
  {
    auto st = conn.prepare("SELECT id FROM worker_adjustments WHERE account_id = ? ORDER BY created_ms DESC, id DESC");
    st.bind(1, workerId);
    while (st.step()) ids.push_back(st.text(0));
  }
  http::Json out = http::Json::array();
  for (const auto& id : ids) out.push_back(row(conn, id));
  return out;
}

http::Result<http::Json> Adjustments::book(store::Connection& conn, store::AccountId workerId, const http::Json& body,
                                           std::int64_t nowMs) {
  http::Fields f(body);
  std::string kindName = f.text("kind", {.label = "类型", .maxChars = 10});
  std::string amount = f.text("amount", {.label = "金额", .maxChars = 14});
  std::string reason = http::trimSpaces(f.text("reason", {.label = "原因", .maxChars = 200}));
  if (!f.ok()) return f.failure();
  const Kind* kind = kindNamed(kindName);
  if (!kind) return http::invalid({{"kind", "类型须为 奖励、扣款 或 保证金扣款", "value"}});
  // An optional image the back office attaches as the deduction's evidence.
  std::optional<orders::EvidenceFile> proof;
  if (auto p = body.find("proof"); p != body.end() && !p->is_null()) {
    // The single proof is wrapped as a one-element files array so orders::readFiles can validate
    // it; its failure is returned as it is.
    auto files = orders::readFiles({{"files", http::Json::array({*p})}}, 1, 1, false);
    if (!files.ok()) return files.failure();
    proof = files->front();
  }
  auto cents = ledger::parseYuan(http::trimSpaces(amount));
  // The amount must be positive and at most 100,000,000 cents; "50.00" gives 5000.
  if (!cents || *cents <= 0 || *cents > 100'000'000)
    return http::invalid({{"amount", "请输入正确的金额，最多保留两位小数。", "value"}});

  std::string owner = workerId.text();
  std::string id = market::datedReference("AJ", nowMs, 6);
  // The two legs cancel: a 5000 deduction takes 5000 from the worker's withdrawable balance and
  // adds 5000 to platform fees.
  auto posted = ledger::post(conn,
                             {"adjustment", id, "", kindName + "：" + reason,
                              {{kind->from, ownerOf(kind->from, owner), -*cents}, {kind->to, ownerOf(kind->to, owner), *cents}}},
                             nowMs);
  // A ledger refusal for lack of funds answers 409, naming the deposit or the withdrawable balance
  // by the source account.
  if (posted.outcome == ledger::Outcome::Insufficient)
    return http::fail(409, kind->from == ledger::kWorkerDeposit ? "保证金余额不足以扣款" : "可提现余额不足以扣款");
  // Any other refusal is thrown, which ends the caller's transaction without a row.
  if (!posted.ok()) throw store::Error("adjustments: the booking was refused by the ledger");
  conn.prepare("INSERT INTO worker_adjustments (id, account_id, kind, cents, reason, created_ms) VALUES (?, ?, ?, ?, ?, ?)")
      .bind(1, id)
      .bind(2, workerId)
      .bind(3, kindName)
      .bind(4, *cents)
      .bind(5, reason)
      .bind(6, nowMs)
      .run();
  // The proof is written by a separate update after the insert, and only when one was given.
  if (proof)
    conn.prepare("UPDATE worker_adjustments SET proof_mime = ?, proof_bytes = ? WHERE id = ?")
        .bind(1, proof->mime)
        .bindBlob(2, proof->bytes)
        .bind(3, id)
        .run();
  char yuan[32];
  // Formats cents as yuan with two decimals: 5005 gives "50.05".
  std::snprintf(yuan, sizeof yuan, "%lld.%02lld", static_cast<long long>(*cents / 100), static_cast<long long>(*cents % 100));
  workspace_.putNotice(conn, {"adjustment-" + id, workerId, "worker", "content", "资金通知",
                              kind->workerPays ? "平台扣款通知" : "平台奖励到账",
                              kindName + " ¥ " + yuan + " · " + reason, std::nullopt, nowMs});
  return row(conn, id);
}

http::Result<std::string> Adjustments::appeal(store::Connection& conn, store::AccountId workerId,
                                              std::string_view adjustmentId, std::string_view requestId,
                                              std::string_view text, std::int64_t) {
  // The query matches only the worker's own row, so another worker's id answers 404.
  auto st = conn.prepare("SELECT kind, appeal_state, revision FROM worker_adjustments WHERE id = ? AND account_id = ?");
  st.bind(1, adjustmentId).bind(2, workerId);
  if (!st.step()) return http::fail(404, "奖扣记录不存在");
  const Kind* kind = kindNamed(st.text(0));
  if (!kind || !kind->workerPays) return http::fail(409, "只有扣款可以申诉");
  if (st.text(1) != "none") return http::fail(409, "该扣款已提交过申诉");
  std::int64_t revision = st.integer(2);
  // The update requires both the revision read above and state "none", so a concurrent appeal
  // leaves no row changed and gets the 409 below.
  conn.prepare("UPDATE worker_adjustments SET appeal_state = 'open', appeal = ?, appeal_request = ?, "
               "revision = revision + 1 WHERE id = ? AND revision = ? AND appeal_state = 'none'")
      .bind(1, text)
      .bind(2, requestId)
      .bind(3, adjustmentId)
      .bind(4, revision)
      .run();
  if (conn.changes() != 1) return http::fail(409, "该扣款已提交过申诉");
  return std::string(adjustmentId);
}

http::Result<http::Json> Adjustments::answer(store::Connection& conn, std::string_view adjustmentId, const http::Json& body,
                                             std::int64_t nowMs) {
  http::Fields f(body);
  std::string decision = f.text("decision", {.label = "处理结果", .maxChars = 10});
  std::string reply = http::trimSpaces(f.text("reply", {.label = "回复", .maxChars = 500}));
  // revision is optional; when given, it must match the stored one.
  auto revision = f.optionalInteger("revision", "版本", 1, 1'000'000'000);
  if (!f.ok()) return f.failure();
  if (decision != "uphold" && decision != "dismiss")
    return http::invalid({{"decision", "处理结果须为 uphold 或 dismiss", "value"}});
  std::string kindName, state;
  std::int64_t cents = 0, current = 0;
  store::AccountId worker;
  {
    auto st = conn.prepare("SELECT kind, appeal_state, cents, revision, account_id FROM worker_adjustments WHERE id = ?");
    st.bind(1, adjustmentId);
    if (!st.step()) return http::fail(404, "奖扣记录不存在");
    kindName = st.text(0);
    state = st.text(1);
    cents = st.integer(2);
    current = st.integer(3);
    worker = st.accountId(4);
  }
  if (revision && *revision != current) return http::fail(409, "奖扣记录已更新，请刷新后重试");
  // No open appeal answers 409, with different text for "never appealed" and "already decided".
  if (state != "open") return http::fail(409, state == "none" ? "该扣款没有待处理的申诉" : "该申诉已处理");
  if (decision == "uphold") {
    // The deduction goes back where it came from.
    const Kind* kind = kindNamed(kindName);
    std::string owner = worker.text();
    auto posted = ledger::post(conn,
                               {"adjustment_reversal", std::string(adjustmentId), "", "申诉成立：" + reply,
                                {{kind->to, ownerOf(kind->to, owner), -cents}, {kind->from, ownerOf(kind->from, owner), cents}}},
                               nowMs);
    if (!posted.ok()) throw store::Error("adjustments: the reversal was refused by the ledger");
  }
  // This update matches the revision read earlier, so a concurrent answer changes no row and is
  // refused below.
  conn.prepare("UPDATE worker_adjustments SET appeal_state = ?, reply = ?, revision = revision + 1 "
               "WHERE id = ? AND revision = ?")
      .bind(1, decision == "uphold" ? "upheld" : "dismissed")
      .bind(2, reply)
      .bind(3, adjustmentId)
      .bind(4, current)
      .run();
  if (conn.changes() != 1) return http::fail(409, "奖扣记录已更新，请刷新后重试");
  // The notice id comes from the adjustment's id and differs from the booking notice's id.
  workspace_.putNotice(conn, {"adjustment-appeal-" + std::string(adjustmentId), worker, "worker", "content", "资金通知",
                              decision == "uphold" ? "扣款申诉成立" : "扣款申诉未成立", reply, std::nullopt, nowMs});
  return row(conn, adjustmentId);
}

}  // namespace orvex::finance
