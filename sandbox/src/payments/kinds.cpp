/*
 * Registers the two payable kinds that belong to no order, membership and gift, with Payments as
 * price, paid and describe callbacks, plus a sandbox-only test join for promotions, the timer that
 * matures gift income, and the gift route. Pricing runs inside Payments::create or giveFromBalance
 * and writes the kind's own row (a membership_purchases row or an unpaid gift record) on the
 * caller's connection. The paid step reads that row back by account and request id, or by target.
 * Gift income moves from platform fees to the worker's settling account when paid, then to deposit
 * and withdrawable when its 72-hour timer fires.
 */
#include "payments/kinds.h"

#include <algorithm>
#include <string>

#include "finance/deposit.h"
#include "ledger/ledger.h"
#include "market/caller.h"

namespace orvex::payments {
namespace {

// Applied through db_.migrate under the name payable_kinds. Rows written before version 2 have a
// NULL plan_version, which describe reports as a JSON null.
const store::Migration kKindMigrations[] = {
    {1, R"sql(
      -- What a membership attempt buys, kept under the request that created it.
      CREATE TABLE membership_purchases (
        account_id    INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        request_id    TEXT NOT NULL,
        level         INTEGER NOT NULL,
        duration_days INTEGER NOT NULL CHECK (duration_days > 0),
        PRIMARY KEY (account_id, request_id)
      ) STRICT;
    )sql"},
    // The plan version the attempt was priced at, so a later plan change can be told apart.
    {2, "ALTER TABLE membership_purchases ADD COLUMN plan_version INTEGER;"},
};

// 86,400,000 ms; a 30-day purchase adds 2,592,000,000 ms to the term.
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
// 259,200,000 ms between a gift being paid and its income maturing.
constexpr std::int64_t kGiftHoldMs = 72LL * 3600 * 1000;
// giftCharge writes this status into every new record, and giftPaid only settles records that
// still carry it.
constexpr const char* kUnpaid = "待支付";

// Label stored in a paid gift record's payment column. Any channel other than wallet and wechat,
// alipay included, gets the third label. The wallet label is the same text the gift route compares
// against to choose balance payment.
const char* channelLabel(std::string_view channel) {
  if (channel == "wallet") return "账户余额";
  if (channel == "wechat") return "微信支付";
  return "支付宝";
}

}  // namespace

// The kinds are defined here, so they exist once this object is built. Payments::create answers
// 409 for a known kind that has no rules.
PayableKinds::PayableKinds(store::Database& db, Clock& clock, auth::Auth& auth, http::WriteOnce& writeOnce,
                           Payments& payments, timers::Timers& timers, workers::Workers& workers,
                           promotions::Promotions& promotions, gifts::Gifts& gifts, std::int64_t feeBps, bool sandbox)
    : db_(db), clock_(clock), auth_(auth), writeOnce_(writeOnce), payments_(payments), timers_(timers),
      workers_(workers), promotions_(promotions), gifts_(gifts), feeBps_(feeBps), sandbox_(sandbox) {
  // ---- membership: a level of the plan table, counted from now or from the running term ----
  payments_.defineKind("membership", {
      [](store::Connection& conn, const Payer& payer, const http::Json& body) -> http::Result<Charge> {
        // The workspace is checked before any field is parsed, so a non-user caller gets 403
        // whatever the body holds.
        if (payer.workspace != "user") return http::fail(403, "会员只能在用户端开通");
        http::Fields f(body);
        // Level must be 1 to 3 and expectedCents 0 to 100,000,000. Plan version and duration are
        // optional and are compared only when sent.
        auto level = f.optionalInteger("level", "会员等级", 1, 3);
        auto expected = f.optionalInteger("expectedCents", "会员价格", 0, 100'000'000);
        auto plan = f.optionalInteger("expectedPlan", "会员方案", 0, 1'000'000'000);
        auto days = f.optionalInteger("expectedDurationDays", "会员时长", 1, 3650);
        // Errors for every field are collected first and returned together by f.failure().
        f.require(level.has_value(), "level", "请选择会员等级");
        f.require(expected.has_value(), "expectedCents", "缺少会员价格 expectedCents");
        if (!f.ok()) return f.failure();
        auto st = conn.prepare("SELECT price_cents, version, duration_days, title FROM membership_plans WHERE level = ?");
        st.bind(1, *level);
        if (!st.step()) return http::fail(404, "会员方案不存在");
        // Optimistic match against the live plan row. For example, if the client sent
        // expectedCents 1800 but price_cents is now 2000, this answers 409 and asks for a refresh.
        // Version and duration are compared the same way when present.
        if (st.integer(0) != *expected || (plan && st.integer(1) != *plan) || (days && st.integer(2) != *days))
          return http::fail(409, "会员方案已变化，请刷新后重试。");
        // A free plan is refused only after the match check, because an attempt's amount_cents
        // must be above zero.
        if (st.integer(0) == 0) return http::fail(409, "该会员方案无需付款");
        std::int64_t price = st.integer(0), duration = st.integer(2);
        std::string title = "开通" + st.text(3);
        std::int64_t version = st.integer(1);
        // ON CONFLICT DO NOTHING keeps the first row for an account and request id, so a retried
        // request keeps the level and duration it was first priced at. get<std::string> throws if
        // requestId is missing or not a string; create validates it before calling price.
        conn.prepare("INSERT INTO membership_purchases (account_id, request_id, level, duration_days, plan_version) "
                     "VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING")
            .bind(1, payer.accountId)
            .bind(2, body["requestId"].get<std::string>())
            .bind(3, *level)
            .bind(4, duration)
            .bind(5, version)
            .run();
        // The target is the account id as text, so the one-pending-attempt-per-kind-and-target
        // rule allows one open membership attempt per account.
        std::string owner = std::to_string(payer.accountId);
        return Charge{owner, price, title, ledger::kPlatformFees, "", "", 0};
      },
      [this](store::Connection& conn, const Attempt& a, std::int64_t now) {
        // Runs from Payments::settle after the payment journal is posted. A missing purchase row
        // throws instead of granting nothing.
        auto st = conn.prepare("SELECT level, duration_days FROM membership_purchases WHERE account_id = ? AND request_id = ?");
        st.bind(1, a.accountId).bind(2, a.requestId);
        if (!st.step()) throw store::Error("membership: the paid attempt has no purchase");
        int level = static_cast<int>(st.integer(0));
        std::int64_t duration = st.integer(1) * kDayMs;
        // The same level bought again extends the running term.
        std::int64_t from = now;
        auto current = conn.prepare("SELECT level, expires_ms FROM memberships WHERE account_id = ?");
        current.bind(1, a.accountId);
        // The term is extended only for the same level with a known expiry. For example, level 2
        // expiring in 10 days plus a 30-day purchase ends 40 days from now. A lapsed term, another
        // level, or a NULL expiry counts from now.
        if (current.step() && current.integer(0) == level && !current.isNull(1))
          from = std::max(now, current.integer(1));
        promotions_.grantMembership(conn, store::AccountId(a.accountId), level, "purchase", from + duration);
      },
      [](store::Connection& conn, const Attempt& a, http::Json& out) {
        // Adds level and version to attemptJson's output. An attempt without a purchase row adds
        // nothing.
        auto st = conn.prepare("SELECT level, plan_version FROM membership_purchases WHERE account_id = ? AND request_id = ?");
        st.bind(1, a.accountId).bind(2, a.requestId);
        if (!st.step()) return;
        out["planLevel"] = st.integer(0);
        out["planVersion"] = st.isNull(1) ? http::Json() : http::Json(st.integer(1));
      }});

  // ---- gift: the pending record is the attempt's target ----
  payments_.defineKind("gift", {
      [this](store::Connection& conn, const Payer& payer, const http::Json& body) { return giftCharge(conn, payer, body); },
      [this](store::Connection& conn, const Attempt& a, std::int64_t now) { giftPaid(conn, a, now); },
      // `giftId` is the record the attempt pays for: the dialog finds it by that id once paid.
      [](store::Connection& conn, const Attempt& a, http::Json& out) {
        // giftId is always written. recipient is null when no record has that id.
        auto st = conn.prepare("SELECT recipient_name FROM gift_records WHERE id = ?");
        st.bind(1, a.target);
        out["giftId"] = a.target;
        out["recipient"] = st.step() ? http::Json(st.text(0)) : http::Json();
      }});

  // Sandbox only: the join creates a membership attempt and confirms it at once on the same
  // connection, so no provider is involved.
  if (sandbox_)
    promotions_.setTestJoin(writeOnce_, [this](store::Connection& conn, std::int64_t account, const http::Json& body,
                                               std::int64_t now) -> http::Result<http::Json> {
      // kind and channel are forced, overriding whatever the client sent.
      http::Json attemptBody = body;
      attemptBody["kind"] = "membership";
      attemptBody["channel"] = "alipay";
      // Goes through membership pricing, including the expectedCents match.
      auto attempt = payments_.create(conn, {account, "user"}, attemptBody, now);
      if (!attempt.ok()) return attempt.failure();
      // A replayed request id can return an earlier final attempt. confirm returns it unchanged,
      // and the state check below answers 409 when it is not paid.
      auto paid = payments_.confirm(conn, attempt->id, now);
      if (!paid.ok()) return paid.failure();
      if (paid->state != "paid") return http::fail(409, "会员付款未完成，请重新开通。");
      return http::Json{{"paymentId", paid->id}, {"membership", promotions_.membership(conn, store::AccountId(account), now)}};
    });

  // The subject is the gift record id. The handler finds that record's gift_income settling line
  // and returns quietly when there is none.
  timers_.on("gift_income_maturity", [](store::Connection& conn, const timers::Due& due, std::int64_t now) {
    std::int64_t net = 0;
    std::string owner;
    {
      auto st = conn.prepare(
          "SELECT l.cents, a.owner FROM ledger_journals j JOIN ledger_lines l ON l.journal_id = j.id "
          "JOIN ledger_accounts a ON a.id = l.account_id WHERE j.kind = 'gift_income' AND j.reference = ? "
          "AND a.kind = 'worker_settling'");
      st.bind(1, due.subject);
      if (!st.step()) return;
      net = st.integer(0);
      owner = st.text(1);
    }
    // The settling account's owner is the worker id as text.
    std::int64_t worker = std::stoll(owner);
    // Matured income tops up a short deposit first, as order income does.
    std::int64_t shortfall =
        std::max<std::int64_t>(0, finance::depositRequiredCents(conn, worker) - finance::depositHeldCents(conn, worker));
    std::int64_t topUp = std::min(shortfall, net);
    // The lines sum to zero: -net + topUp + (net - topUp).
    ledger::post(conn,
                 {"gift_matured", due.subject, "", "礼物收益到期入账",
                  {{ledger::kWorkerSettling, owner, -net},
                   {ledger::kWorkerDeposit, owner, topUp},
                   {ledger::kWorkerWithdrawable, owner, net - topUp}}},
                 now);
  });
}

// Serves as the gift kind's price callback and is called directly by giveFromBalance. It validates
// the nested gift object, price, recipient and self-gifting, then inserts an unpaid record whose
// id becomes the charge target. Field errors are returned before the workspace check.
http::Result<Charge> PayableKinds::giftCharge(store::Connection& conn, const Payer& payer, const http::Json& body) {
  auto gift = body.find("gift");
  if (gift == body.end() || !gift->is_object()) return http::invalid({{"gift", "缺少礼物信息 gift", "missing"}});
  http::Fields f(*gift);
  std::string giftId = f.text("giftId", {.label = "礼物", .maxChars = 64});
  std::string recipient = f.text("recipient", {.label = "收礼打手", .maxChars = 60});
  auto quantity = f.optionalInteger("quantity", "数量", 1, 99);
  std::string message = f.optionalText("message", {.label = "留言", .minChars = 0, .maxChars = 80}).value_or("");
  f.require(quantity.has_value(), "quantity", "请选择礼物数量");
  if (!f.ok()) return f.failure();
  if (payer.workspace != "user") return http::fail(403, "礼物只能在用户端赠送");
  // expectedPrice is in yuan. A missing value, or one that yuanToCents cannot convert, gets the
  // same missing error.
  auto expected = gift->contains("expectedPrice") ? ledger::yuanToCents((*gift)["expectedPrice"]) : std::nullopt;
  if (!expected) return http::invalid({{"expectedPrice", "缺少礼物单价 expectedPrice", "missing"}});
  auto worker = workers_.findByName(conn, recipient);
  if (!worker) return http::fail(404, "收礼打手不存在");
  // Refuses a gift whose recipient's worker id is the sender's account id.
  if (worker->id.value() == payer.accountId) return http::fail(409, "不能给自己赠送礼物");
  std::int64_t unit = 0;
  std::string name;
  {
    // Disabled gifts are treated as absent.
    auto st = conn.prepare("SELECT price_cents, name FROM gifts WHERE id = ? AND enabled = 1");
    st.bind(1, giftId);
    if (!st.step()) return http::fail(404, "礼物不存在或已下架");
    unit = st.integer(0);
    name = st.text(1);
  }
  // Compared in cents. For example, 9.9 yuan must match a price_cents of 990.
  if (unit != *expected) return http::fail(409, "礼物价格已变化，请刷新后重试。");
  if (unit == 0) return http::fail(409, "该礼物无需付款");
  auto sender = auth_.findById(conn, store::AccountId(payer.accountId));
  gifts::Record r;
  // The record's id and createdMs come from clock_, not from the nowMs passed to create.
  r.id = market::datedReference("GR", clock_.nowMs(), 6);
  r.senderId = store::AccountId(payer.accountId);
  // The sender name stays empty when the account is not found.
  r.senderName = sender ? sender->name : "";
  r.recipientId = worker->id;
  r.recipientName = worker->name;
  r.giftId = giftId;
  r.quantity = static_cast<int>(*quantity);
  r.status = kUnpaid;
  r.payment = "";
  r.message = message;
  r.createdMs = clock_.nowMs();
  // A refused insert is reported the same way as a missing gift.
  if (!gifts_.insertRecord(conn, r)) return http::fail(404, "礼物不存在或已下架");
  // Everything arrives at the platform first; the worker's share moves when it is paid.
  return Charge{r.id, unit * *quantity, "赠送" + name + " × " + std::to_string(*quantity), ledger::kPlatformFees,
                "", "", 0};
}

// Called by settle through the gift kind's paid callback and directly by giveFromBalance. It needs
// an unpaid record whose total equals the attempt amount. It marks the record delivered, credits
// the worker's net share to settling, and schedules maturity. Each failure throws store::Error.
void PayableKinds::giftPaid(store::Connection& conn, const Attempt& a, std::int64_t now) {
  std::int64_t recipient = 0, total = 0;
  {
    auto st = conn.prepare("SELECT recipient_id, total_cents FROM gift_records WHERE id = ? AND status = ?");
    st.bind(1, a.target).bind(2, kUnpaid);
    if (!st.step()) throw store::Error("gifts: the paid attempt has no unpaid record");
    recipient = st.integer(0);
    total = st.integer(1);
  }
  if (total != a.amountCents) throw store::Error("gifts: the record and the attempt disagree on the amount");
  // The sandbox flag is set only for non-wallet channels in sandbox mode.
  conn.prepare("UPDATE gift_records SET status = '已送达', payment = ?, sandbox = ? WHERE id = ?")
      .bind(1, channelLabel(a.channel))
      .bind(2, a.channel != "wallet" && sandbox_)
      .bind(3, a.target)
      .run();
  // Basis points, with integer division truncating the fee. For example, total 2970 at 2000 bps
  // gives a fee of 594 and a net of 2376; 999 at 1500 bps gives a fee of 149 and a net of 850.
  std::int64_t net = total - total * feeBps_ / 10000;
  std::string owner = std::to_string(recipient);
  // Only the net leaves platform fees; the fee stays there.
  auto posted = ledger::post(conn,
                             {"gift_income", a.target, "", "礼物收益（结算期内）",
                              {{ledger::kPlatformFees, "", -net}, {ledger::kWorkerSettling, owner, net}}},
                             now);
  if (!posted.ok()) throw store::Error("gifts: the income journal was refused");
  // Keyed by the record id, which the maturity handler uses to find this journal.
  timers_.schedule(conn, "gift_income_maturity", a.target, now + kGiftHoldMs);
}

void PayableKinds::migrate() { db_.migrate("payable_kinds", kKindMigrations); }

http::Result<http::Json> PayableKinds::giveFromBalance(store::Connection& conn, const Payer& payer,
                                                       std::string_view senderName, const http::Json& body,
                                                       std::int64_t nowMs) {
  (void)senderName;
  // Reshapes the flat body the way giftCharge expects: a gift object plus a top-level requestId,
  // which defaults to an empty string.
  http::Json wrapped = {{"gift", body}, {"requestId", body.value("requestId", "")}};
  {
    // The same request again answers the record it paid for.
    auto st = conn.prepare("SELECT kind, target FROM payment_attempts WHERE account_id = ? AND request_id = ?");
    st.bind(1, payer.accountId).bind(2, wrapped["requestId"].get<std::string>());
    if (st.step()) {
      if (st.text(0) != "gift") return http::fail(409, "该请求编号已用于另一笔付款，请刷新后重试。");
      return gifts_.record(conn, st.text(1));
    }
  }
  auto charge = giftCharge(conn, payer, wrapped);
  if (!charge.ok()) return charge.failure();
  // Posts the wallet journal and stores a paid wallet attempt. It runs no kind paid callback.
  auto paid = payments_.payFromBalance(conn, payer, "gift", *charge, wrapped["requestId"].get<std::string>(), nowMs);
  if (!paid.ok()) return paid.failure();
  if (paid->target != charge->target) throw store::Error("gifts: the balance payment belongs to another record");
  // Settled here directly because payFromBalance does not call the kind's paid step.
  giftPaid(conn, *paid, nowMs);
  return gifts_.record(conn, charge->target);
}

void PayableKinds::registerRoutes(http::Router& router) {
  // Gifts paid from the balance, or (test payments) settled at once through the channel named.
  router.post("/api/gift-records", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    Payer payer{caller->accountId().value(), caller->workspace};
    // Timers are swept inside the write's transaction, so due expiries and maturities land before
    // this gift.
    return writeOnce_.run(req, caller->accountId(), [&](store::Transaction& tx) -> http::Response {
      auto now = clock_.nowMs();
      timers_.sweep(tx.connection(), now);
      std::string payment = req.json.value("payment", "");
      // The same label channelLabel gives wallet selects balance payment.
      if (payment == "账户余额") {
        auto given = giveFromBalance(tx.connection(), payer, caller->name(), req.json, now);
        if (!given.ok()) return given.failure();
        return http::Response::json(*given);
      }
      // Wechat and alipay gifts are accepted only in sandbox mode; every other value is invalid.
      if ((payment != "微信支付" && payment != "支付宝") || !sandbox_)
        return http::invalid({{"payment", "请选择账户余额，或扫码支付", "value"}});
      http::Json body = {{"kind", "gift"}, {"channel", payment == "微信支付" ? "wechat" : "alipay"},
                         {"requestId", req.json.value("requestId", "")}, {"gift", req.json}};
      auto attempt = payments_.create(tx.connection(), payer, body, now);
      if (!attempt.ok()) return attempt.failure();
      // Confirming runs settle, which calls giftPaid through the kind's paid callback.
      auto paid = payments_.confirm(tx.connection(), attempt->id, now);
      if (!paid.ok()) return paid.failure();
      auto record = gifts_.record(tx.connection(), attempt->target);
      if (!record.ok()) return record.failure();
      return http::Response::json(*record);
    });
  });
}

}  // namespace orvex::payments
