/*
 * Builds the worker's finance view from ledger journals and balances. Order rows come from
 * settlement journals on the worker's settling account, together with each member's share, fee and
 * matured amount. Gift rows come from delivered gifts and their income journals. Both kinds of row
 * get their timing from the maturity timers, and nextDue keeps the earliest pending due time. The
 * route handler sweeps due timers before reading, so rows past due are normally already credited.
 */
#include "finance/state.h"

#include <algorithm>

#include "finance/actions.h"
#include "finance/deposit.h"
#include "finance/payout.h"
#include "ledger/ledger.h"
#include "market/caller.h"
#include "market/market.h"

namespace orvex::finance {
namespace {

// Reported in each row as is. The per-member fee below is computed from gross minus pool, not from
// this rate.
constexpr std::int64_t kFeeBps = 2000;
constexpr const char* kFeeRule = "平台标准抽成";
constexpr std::int64_t kSettlementDays = 3;

// The one line of a journal on an account kind of this owner; 0 when there is none.
std::int64_t journalLine(store::Connection& conn, std::string_view journalKind, std::string_view reference,
                         std::string_view accountKind, std::string_view owner) {
  auto st = conn.prepare(
      "SELECT l.cents FROM ledger_journals j JOIN ledger_lines l ON l.journal_id = j.id "
      "JOIN ledger_accounts a ON a.id = l.account_id WHERE j.kind = ? AND j.reference = ? AND a.kind = ? AND a.owner = ?");
  st.bind(1, journalKind).bind(2, reference).bind(3, accountKind).bind(4, owner);
  // Only the first matching line is read; with none the result is 0.
  return st.step() ? st.integer(0) : 0;
}

std::optional<std::int64_t> journalTime(store::Connection& conn, std::string_view kind, std::string_view reference) {
  // The presence of this journal is what marks an income row as credited.
  auto st = conn.prepare("SELECT created_ms FROM ledger_journals WHERE kind = ? AND reference = ?");
  st.bind(1, kind).bind(2, reference);
  if (!st.step()) return std::nullopt;
  return st.integer(0);
}

http::Json timeOrNull(std::optional<std::int64_t> ms) { return ms ? http::Json(isoTime(*ms)) : http::Json(); }

// The timing fields of a row held until `due` (none once credited or frozen).
void addTiming(http::Json& row, std::optional<std::int64_t> due, std::optional<std::int64_t> credited,
               std::int64_t nowMs, const char* holdReason) {
  row["settlementDays"] = kSettlementDays;
  row["eligibleAt"] = timeOrNull(due);
  row["settlementTimingKnown"] = due.has_value() || credited.has_value();
  // Rounds the wait up to whole seconds. Example: 1500 ms left gives (1500+999)/1000 = 2, and a
  // past due time clamps to 0.
  row["settlementRemainingSeconds"] = due ? std::max<std::int64_t>(0, (*due - nowMs + 999) / 1000) : 0;
  row["settlementHoldReason"] = due ? holdReason : "";
  row["canSettle"] = due && *due <= nowMs;
  row["creditedAt"] = timeOrNull(credited);
}

}  // namespace

http::Json financeState(store::Connection& conn, market::Market& market, store::AccountId workerId, std::int64_t nowMs,
                        bool sandbox) {
  const std::string owner = workerId.text();
  auto& timers = market.timers();

  // Orders: one row per settled order the worker shared in.
  http::Json orders = http::Json::array();
  // 0 means no pending due time. noteDue keeps the smallest one seen.
  std::int64_t nextDue = 0;
  auto noteDue = [&](std::optional<std::int64_t> due) {
    if (due && (nextDue == 0 || *due < nextDue)) nextDue = *due;
  };
  {
    std::vector<std::string> ids;
    // One reference per settlement journal line on this worker's settling account, newest first.
    // The ids are collected before any other query runs.
    auto st = conn.prepare(
        "SELECT j.reference FROM ledger_journals j JOIN ledger_lines l ON l.journal_id = j.id "
        "JOIN ledger_accounts a ON a.id = l.account_id WHERE j.kind = 'order_settlement' AND a.kind = 'worker_settling' "
        "AND a.owner = ? ORDER BY j.created_ms DESC, j.id DESC");
    st.bind(1, owner);
    while (st.step()) ids.push_back(st.text(0));
    for (const auto& id : ids) {
      std::string service, source;
      {
        auto o = conn.prepare("SELECT service_label, source FROM orders WHERE id = ?");
        o.bind(1, id);
        // A settlement whose order row is gone is skipped.
        if (!o.step()) continue;
        service = o.text(0);
        source = o.text(1);
      }
      std::int64_t paid = market.payments().paidCents(conn, id);
      std::int64_t gross = paid - market.payments().refundedCents(conn, id);
      http::Json members = http::Json::array();
      std::vector<std::string> names;
      std::int64_t pool = 0;
      // Every member's settling share for this order, ordered by owner. The LEFT JOIN gives "" for
      // an owner without an account row.
      auto m = conn.prepare(
          "SELECT a.owner, l.cents, COALESCE(acc.name, '') FROM ledger_journals j JOIN ledger_lines l ON l.journal_id = j.id "
          "JOIN ledger_accounts a ON a.id = l.account_id LEFT JOIN accounts acc ON acc.id = CAST(a.owner AS INTEGER) "
          "WHERE j.kind = 'order_settlement' AND j.reference = ? AND a.kind = 'worker_settling' ORDER BY a.owner");
      m.bind(1, id);
      std::vector<std::pair<std::string, std::int64_t>> shares;
      while (m.step()) {
        shares.push_back({m.text(0), m.integer(1)});
        names.push_back(m.text(2));
        pool += m.integer(1);
      }
      std::int64_t net = 0;
      for (size_t i = 0; i < shares.size(); ++i) {
        // The matured line takes money out of settling, so it is negative and is negated for
        // paidCents.
        std::int64_t memberPaid = journalLine(conn, "income_matured", id + ":" + shares[i].first,
                                              ledger::kWorkerSettling, shares[i].first);
        if (shares[i].first == owner) net = shares[i].second;
        // Example: shares 6000 and 4000, pool 10000, gross 12500. That gives 6000 and 4000 bps,
        // and the 2500 fee splits 1500 and 1000, each truncated by integer division.
        members.push_back({{"id", shares[i].first},
                           {"name", names[i]},
                           {"shareBps", pool > 0 ? shares[i].second * 10000 / pool : 0},
                           {"netCents", shares[i].second},
                           {"paidCents", -memberPaid},
                           {"feeCents", (gross - pool) * (pool > 0 ? shares[i].second : 0) / std::max<std::int64_t>(pool, 1)}});
      }
      // A credited or frozen order has no due time, so the timer is only asked otherwise.
      auto credited = journalTime(conn, "income_matured", id + ":" + owner);
      bool frozen = ledger::orderAmount(conn, id, ledger::kWorkerFrozen, owner) > 0;
      auto due = credited || frozen ? std::nullopt : timers.dueAt(conn, "income_maturity", id);
      noteDue(due);
      // Precedence: credited, then frozen, then due and past, then still settling.
      std::string status = credited ? "已结算" : frozen ? "售后冻结" : due && *due <= nowMs ? "到期入账中" : "结算期内";
      std::string crew;
      for (const auto& n : names) crew += (crew.empty() ? "" : "、") + n;
      http::Json row = {{"id", id},
                        {"source", source},
                        {"service", service},
                        {"worker", crew},
                        {"status", status},
                        {"originalCents", paid},
                        {"grossCents", gross},
                        {"feeBps", kFeeBps},
                        {"feeRule", kFeeRule},
                        {"usesMemberRates", false},
                        {"members", members},
                        {"poolCents", pool},
                        {"netCents", net},
                        {"changes", http::Json::array()}};
      addTiming(row, due, credited, nowMs, "客户验收后需满3天");
      orders.push_back(std::move(row));
    }
  }

  // Gifts received and paid for.
  http::Json gifts = http::Json::array();
  {
    // Only delivered gifts for this recipient, newest first.
    auto st = conn.prepare(
        "SELECT id, gift_name, sender_name, recipient_name, total_cents, created_ms FROM gift_records "
        "WHERE recipient_id = ? AND status = '已送达' ORDER BY created_ms DESC, id DESC");
    st.bind(1, workerId);
    while (st.step()) {
      std::string id = st.text(0);
      std::int64_t net = journalLine(conn, "gift_income", id, ledger::kWorkerSettling, owner);
      auto paidAt = journalTime(conn, "gift_income", id);
      auto credited = journalTime(conn, "gift_matured", id);
      auto due = credited ? std::nullopt : timers.dueAt(conn, "gift_income_maturity", id);
      noteDue(due);
      // Gifts recorded before payments settled them carry no journal: they wait for review.
      bool known = paidAt.has_value();
      http::Json row = {{"id", id},
                        {"source", "gift"},
                        {"service", st.text(1)},
                        {"sender", st.text(2)},
                        {"worker", st.text(3)},
                        {"grossCents", known ? http::Json(st.integer(4)) : http::Json()},
                        {"feeBps", known ? http::Json(kFeeBps) : http::Json()},
                        {"feeRule", known ? kFeeRule : ""},
                        {"netCents", known ? http::Json(net) : http::Json()},
                        {"paidCents", credited ? net : 0},
                        {"acceptedAt", timeOrNull(paidAt)},
                        {"status", !known ? "待核验" : credited ? "已结算" : due && *due <= nowMs ? "到期入账中" : "结算期内"}};
      addTiming(row, due, credited, nowMs, "");
      gifts.push_back(std::move(row));
    }
  }
  std::int64_t unverified = std::count_if(gifts.begin(), gifts.end(), [](const http::Json& g) { return g["status"] == "待核验"; });

  http::Json deposits = depositMovements(conn, workerId.value());
  auto openReturn = openDepositReturn(conn, workerId.value());
  auto payout = payoutAccount(conn, workerId.value());

  auto state = market.withdrawals().state(conn, workerId.value());
  std::int64_t withdrawable = ledger::balance(conn, ledger::kWorkerWithdrawable, owner);
  std::int64_t settling = ledger::balance(conn, ledger::kWorkerSettling, owner);
  std::int64_t frozenCents = ledger::balance(conn, ledger::kWorkerFrozen, owner);
  // Net income credited to date: what moved out of settlement into the worker's hands.
  std::int64_t credited = 0;
  {
    // Matured journals take money off the settling account, so minus their sum is the positive
    // total credited.
    auto st = conn.prepare(
        "SELECT COALESCE(-SUM(l.cents), 0) FROM ledger_journals j JOIN ledger_lines l ON l.journal_id = j.id "
        "JOIN ledger_accounts a ON a.id = l.account_id WHERE j.kind IN ('income_matured', 'gift_matured') "
        "AND a.kind = 'worker_settling' AND a.owner = ?");
    st.bind(1, owner);
    st.step();
    credited = st.integer(0);
  }
  std::int64_t deposit = depositHeldCents(conn, workerId.value());
  std::int64_t required = depositRequiredCents(conn, workerId.value());
  bool blocked = !depositMet(conn, workerId.value());
  // Due rows are credited by the sweep that runs before every read; what is left due here
  // is being credited right now.
  std::int64_t ready = 0;
  // Gift rows without a journal have null netCents and are skipped by the integer check.
  for (const auto* list : {&orders, &gifts})
    for (const auto& r : *list)
      if (r["status"] == "到期入账中" && r["netCents"].is_number_integer()) ready += r["netCents"].get<std::int64_t>();
  // When the deposit blocks withdrawals, depositHeldAvailable repeats the withdrawable balance;
  // otherwise it is 0.
  return {{"orders", orders},
          {"giftIncome", gifts},
          {"withdrawals", state["withdrawals"]},
          {"deposits", deposits},
          {"adjustments", market.adjustments().rows(conn, workerId)},
          {"balance",
           {{"available", withdrawable},
            {"netAvailable", withdrawable},
            {"depositHeldAvailable", blocked ? withdrawable : 0},
            {"pending", settling + frozenCents},
            {"frozen", frozenCents},
            {"maturing", std::max<std::int64_t>(0, settling - ready)},
            {"ready", ready},
            {"paid", credited},
            {"debt", 0},
            {"exposure", 0},
            {"nextEligibleAt", nextDue ? http::Json(isoTime(nextDue)) : http::Json()},
            {"unverifiedIncomeCount", unverified}}},
          {"account", payout ? payout->summary() : http::Json()},
          {"depositWithdrawalBlocked", blocked},
          {"depositCents", deposit},
          {"pendingDeposit", openReturn ? openReturn->cents : 0},
          {"depositRequiredCents", required},
          {"depositStandardCents", depositStandardCents(conn)},
          {"depositExempt", depositExempt(conn, workerId.value())},
          {"depositFromEarnings", false},
          {"sandbox", sandbox}};
}

void registerFinanceRoutes(http::Router& router, store::Database& db, Clock& clock, auth::Auth& auth,
                           market::Market& market, bool sandbox) {
  // The lambda captures raw pointers, so db, clock, auth and market must outlive the router.
  auto* dbp = &db;
  auto* clockp = &clock;
  auto* authp = &auth;
  auto* mp = &market;
  // Only the worker workspace may read. Timers are swept before the read connection opens so that
  // due maturities are already credited.
  router.get("/api/finance", [dbp, clockp, authp, mp, sandbox](http::Request& req) {
    auto caller = market::callerOf(*authp, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "worker") return http::fail(403, "请在打手端查看资金记录");
    auto now = clockp->nowMs();
    mp->timers().sweepIfDue(now);
    auto conn = dbp->read();
    return http::Response::json(financeState(*conn, *mp, caller->accountId(), now, sandbox));
  });
  registerFinanceActions(router, db, clock, auth, market, sandbox);
}

}  // namespace orvex::finance
