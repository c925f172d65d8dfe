// Whole order lives through the API: money in, through the hold, out to the worker or back
// to the player, with the ledger check green after every step.
#include <gtest/gtest.h>

#include "ledger/ledger.h"
#include "market_fixture.h"

namespace orvex::test {
namespace {

// Drives the whole sandbox app over its HTTP API, with one player and one worker created for each
// test.
class LifecycleTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  // Members are initialised in declaration order: sandbox, then the Market built on it, then the
  // two people Market creates, so this order must be kept.
  Market m{sandbox};
  Person player = m.player("life-player", "生命周期玩家");
  Person worker = m.worker("life-worker", "生命周期打手");

  void expectLedgerGreen(const std::string& step) {
    auto check = m.ledger();
    EXPECT_EQ(check["ok"], true) << step << ": " << check.dump();
  }
  // Reads a ledger balance in cents from the sandbox app's database.
  std::int64_t balance(std::string_view kind, const std::string& owner) { return test::balance(sandbox, kind, owner); }
  // Asserts a 200 and then runs the full ledger check, so every step wrapped in ok() is followed
  // by an invariant check. It returns the reply JSON for further assertions.
  Json ok(const Reply& r, const std::string& step) {
    EXPECT_EQ(r.status, 200) << step << ": " << r.body;
    expectLedgerGreen(step);
    return r.json;
  }
  // Carries a fresh single order up to "服务中".
  std::string running() {
    auto id = m.createId(player);
    EXPECT_EQ(m.payByChannel(player, id).json["state"], "paid");
    ok(m.act(worker, id, "accept"), "accept");
    ok(m.act(worker, id, "start"), "start");
    return id;
  }
  Json complete(const std::string& id) {
    // Two evidence files are sent, named shot0.png and shot1.png, which the file-order assertions
    // below rely on.
    return ok(m.act(worker, id, "completion", {{"结单说明", "已完成"}, {"结单凭证", ""}, {"files", evidence(2)}}), "completion");
  }
};

TEST_F(LifecycleTest, OnePlayerAndOneWorkerCarryAnOrderToSettledIncome) {
  auto created = m.create(player);
  ASSERT_EQ(created.status, 201) << created.body;
  std::string id = created.json["id"];
  EXPECT_EQ(created.json["status"], "待付款");
  EXPECT_EQ(created.json["paymentStatus"], "待支付");
  expectLedgerGreen("create");

  // 4500 is the price this package is quoted at for this player. The fixed requestId is safe
  // because each test starts a fresh sandbox.
  auto attempt = sandbox.post("/api/channels/payments",
                              {{"kind", "order"}, {"channel", "alipay"}, {"orderId", id}, {"expectedCents", 4500},
                               {"requestId", "life-pay-1"}},
                              player.headers());
  ASSERT_EQ(attempt.status, 200) << attempt.body;
  EXPECT_EQ(attempt.json["state"], "pending");
  // The dev endpoint plays the provider confirming the payment. Before that the attempt stays
  // pending and nothing is held.
  auto paid = sandbox.send("POST", "/api/dev/payments/" + attempt.json["id"].get<std::string>() + "/pay");
  EXPECT_EQ(paid.json["state"], "paid");
  expectLedgerGreen("pay");
  EXPECT_EQ(balance(ledger::kOrderHeld, id), 4500);
  EXPECT_EQ(m.order(id)["status"], "待接单");

  auto taken = ok(m.act(worker, id, "accept"), "accept");
  EXPECT_EQ(taken["status"], "已接单");
  EXPECT_EQ(taken["participants"][0]["name"], worker.name);
  ok(m.act(worker, id, "start"), "start");
  auto progressed = ok(m.act(worker, id, "progress", {{"进度百分比", "60"}, {"本次进展", "两局完成"}, {"files", evidence(1)}}),
                       "progress");
  EXPECT_EQ(progressed["progress"], 60);
  EXPECT_EQ(progressed["progressProofs"].size(), 1u);
  auto submitted = complete(id);
  EXPECT_EQ(submitted["status"], "待验收");
  EXPECT_EQ(submitted["completion"]["files"].size(), 2u);
  // Files sent together share a millisecond; they keep the order they were sent in.
  for (const auto& read : {submitted, m.order(id)}) {
    EXPECT_EQ(read["completion"]["files"][0]["name"], "shot0.png");
    EXPECT_EQ(read["completion"]["files"][1]["name"], "shot1.png");
  }
  // The evidence can be read back by the player, not by a stranger.
  auto file = submitted["completion"]["files"][0]["url"].get<std::string>();
  EXPECT_EQ(sandbox.get(file, Sandbox::bearer(player.token)).status, 200);
  // A stranger gets 404 rather than 403, so the existence of the file is not revealed.
  EXPECT_EQ(sandbox.get(file, Sandbox::bearer(m.player("stranger", "路人").token)).status, 404);

  auto accepted = ok(m.act(player, id, "acceptance"), "acceptance");
  EXPECT_EQ(accepted["status"], "已完成");
  // On acceptance the hold empties: of 4500, 900 (20%) goes to platform fees and 3600 goes to the
  // worker's settling account.
  EXPECT_EQ(balance(ledger::kOrderHeld, id), 0);
  {
    auto conn = sandbox.app().database().lease();
    EXPECT_EQ(ledger::orderAmount(*conn, id, ledger::kPlatformFees, ""), 900);  // the 20% commission
  }
  EXPECT_EQ(balance(ledger::kWorkerSettling, worker.id), 3600);
  auto workerView = findBy(sandbox.get("/api/orders", worker.headers()).json, "id", id);
  EXPECT_EQ(workerView["workerIncome"]["netCents"], 3600);
  EXPECT_EQ(workerView["workerIncome"]["status"], "结算期内");

  // 72 hours later the income is withdrawable; one second earlier it is not.
  m.advance(72 * 3600 - 1);
  // At one second short of 72 hours, nothing has matured.
  EXPECT_EQ(balance(ledger::kWorkerWithdrawable, worker.id), 0);
  // The last second crosses the boundary, and the whole 3600 moves from settling to withdrawable
  // in one step.
  m.advance(1);
  EXPECT_EQ(balance(ledger::kWorkerSettling, worker.id), 0);
  EXPECT_EQ(balance(ledger::kWorkerWithdrawable, worker.id), 3600);
  expectLedgerGreen("matured");
  workerView = findBy(sandbox.get("/api/orders", worker.headers()).json, "id", id);
  EXPECT_EQ(workerView["workerIncome"]["status"], "已结算");

  // The history tells the story newest first.
  auto history = m.order(id)["history"];
  // Each history entry is an array whose first element is its label. Index 0 is the newest entry
  // and back() is the oldest.
  EXPECT_EQ(history[0][0], "收入已入账");
  EXPECT_EQ(history.back()[0], "订单已创建");
}

TEST_F(LifecycleTest, TimedEventsMoveTheWorldWhenTheClockAdvances) {
  // An unpaid order closes after its payment window, and its open attempt with it.
  auto unpaid = m.createId(player);
  auto attempt = sandbox.post("/api/channels/payments",
                              {{"kind", "order"}, {"channel", "wechat"}, {"orderId", unpaid}, {"expectedCents", 4500},
                               {"requestId", "timed-1"}},
                              player.headers());
  ASSERT_EQ(attempt.status, 200);
  // Fifteen minutes is enough to close the unpaid order and fail its open attempt together.
  m.advance(15 * 60);
  EXPECT_EQ(m.order(unpaid)["status"], "已取消");
  auto closed = sandbox.get("/api/channels/payments/" + attempt.json["id"].get<std::string>(), player.headers());
  EXPECT_EQ(closed.json["state"], "failed");
  // The provider's late confirmation does not revive it.
  EXPECT_EQ(sandbox.send("POST", "/api/dev/payments/" + attempt.json["id"].get<std::string>() + "/pay").json["state"],
            "failed");

  // A submitted completion is accepted automatically after acceptanceHours.
  auto id = running();
  complete(id);
  // Twenty-four hours without an answer from the player is enough for the completion to be
  // accepted automatically and the 3600 to settle.
  m.advance(24 * 3600);
  EXPECT_EQ(m.order(id)["status"], "已完成");
  EXPECT_EQ(balance(ledger::kWorkerSettling, worker.id), 3600);

  // A dispatch nobody answers is released after invitationMinutes.
  auto other = m.worker("life-invited", "被派单打手");
  auto waiting = m.createId(player);
  ASSERT_EQ(m.payByChannel(player, waiting).json["state"], "paid");
  // A back-office dispatch reserves the order for one worker, which is why its status changes to
  // "待打手确认".
  auto dispatched = sandbox.post("/api/dev/orders/" + waiting + "/dispatch", {{"workerId", other.id}});
  ASSERT_EQ(dispatched.status, 200) << dispatched.body;
  EXPECT_EQ(dispatched.json["status"], "待打手确认");
  // Ten minutes without the invited worker's answer releases the order back to the open pool with
  // no participants.
  m.advance(10 * 60);
  auto released = m.order(waiting);
  EXPECT_EQ(released["status"], "待接单");
  EXPECT_TRUE(released["participants"].empty());
  expectLedgerGreen("timed");
}

TEST_F(LifecycleTest, CancellationRefundsThroughTheChannelItCameFrom) {
  // With 10000 recharged and 4500 paid from the wallet, the balance is 5500, which lets the refund
  // be seen restoring it to 10000.
  m.recharge(player, 10000);
  // Nobody accepted: automatic, refunded to the balance it was paid from.
  auto id = m.createId(player);
  ok(m.act(player, id, "payment", {{"channel", "wallet"}, {"expectedCents", 4500}}), "balance payment");
  EXPECT_EQ(sandbox.get("/api/wallet/balance", player.headers()).json["balanceCents"], 5500);
  // The reason and note are sent under both English keys and the form's Chinese labels.
  // expectedKind must match the kind the server decides, or the request is refused.
  Json cancel = {{"expectedKind", "automatic"}, {"reason", "时间安排有变"}, {"note", ""}, {"取消原因", "时间安排有变"}, {"补充说明", ""}};
  auto pending = ok(m.act(player, id, "cancel-order", cancel), "cancel");
  EXPECT_EQ(pending["status"], "退款处理中");
  EXPECT_EQ(pending["cancellation"]["state"], "refund_pending");
  // The refund completes only after the clock moves, so the order first reads 退款处理中 and becomes
  // 已退款 only after the advance.
  m.advance(60);
  auto done = m.order(id);
  EXPECT_EQ(done["status"], "已退款");
  EXPECT_EQ(done["cancellation"]["state"], "refunded");
  EXPECT_EQ(sandbox.get("/api/wallet/balance", player.headers()).json["balanceCents"], 10000);
  auto history = sandbox.get("/api/channels/orders/" + id + "/history", player.headers()).json;
  // Two channel operations are listed, payment and refund, with the refund first.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["operation"], "refund");
  EXPECT_EQ(history[0]["state"], "succeeded");

  // A worker accepted: the kind is aftersale; a stale kind is refused and changes nothing.
  auto taken = m.createId(player);
  ASSERT_EQ(m.payByChannel(player, taken).json["state"], "paid");
  ok(m.act(worker, taken, "accept"), "accept");
  // Once a worker has accepted, "automatic" is stale: the request gets 409 with the change message
  // and leaves the order as it was.
  auto stale = m.act(player, taken, "cancel-order", cancel);
  EXPECT_EQ(stale.status, 409);
  EXPECT_NE(stale.body.find("接单或付款情况已变化"), std::string::npos);
  cancel["expectedKind"] = "aftersale";
  auto aftersale = ok(m.act(player, taken, "cancel-order", cancel), "aftersale cancel");
  EXPECT_EQ(aftersale["status"], "售后中");
  EXPECT_EQ(aftersale["cancellation"]["state"], "aftersale_pending");
  // An after-sale cancellation waits for this back-office decision, which moves it to
  // refund_pending.
  auto decided = sandbox.post("/api/dev/orders/" + taken + "/aftersale", {{"decision", "refund"}});
  ASSERT_EQ(decided.status, 200) << decided.body;
  EXPECT_EQ(decided.json["cancellation"]["state"], "refund_pending");
  m.advance(60);
  EXPECT_EQ(m.order(taken)["status"], "已退款");
  expectLedgerGreen("aftersale refunded");
}

TEST_F(LifecycleTest, AfterSalesOnAnAcceptedOrderFreezeAndClawBackIncome) {
  auto id = running();
  complete(id);
  ok(m.act(player, id, "acceptance"), "acceptance");
  ASSERT_EQ(balance(ledger::kWorkerSettling, worker.id), 3600);

  // The requested amount is yuan text: "20.50" becomes 2050 cents.
  auto opened = ok(m.act(player, id, "refund", {{"退款原因", "服务中断"}, {"申请金额", "20.50"}, {"问题描述", "中途掉线"},
                                                 {"补充凭证", ""}, {"files", evidence(1)}}),
                   "refund request");
  EXPECT_EQ(opened["status"], "售后中");
  EXPECT_EQ(opened["afterSale"]["requestedCents"], 2050);
  EXPECT_EQ(opened["afterSale"]["files"].size(), 1u);
  // The whole 3600 is frozen, not just the share the refund asks for.
  EXPECT_EQ(balance(ledger::kWorkerFrozen, worker.id), 3600);
  // Frozen income does not mature while the after-sale is open.
  m.advance(73 * 3600);
  EXPECT_EQ(balance(ledger::kWorkerWithdrawable, worker.id), 0);

  auto decided = sandbox.post("/api/dev/orders/" + id + "/aftersale", {{"decision", "refund"}, {"reason", "核实掉线"}});
  ASSERT_EQ(decided.status, 200) << decided.body;
  EXPECT_EQ(decided.json["status"], "退款处理中");
  expectLedgerGreen("clawback");
  m.advance(60);
  auto settled = m.order(id);
  // A partial refund returns the order to 已完成, with refundAmount reported in yuan.
  EXPECT_EQ(settled["status"], "已完成");
  EXPECT_EQ(settled["refundAmount"], 20.5);
  // 2050 came back from the worker (80%) and the fee (20%); the rest matured at once.
  EXPECT_EQ(balance(ledger::kWorkerFrozen, worker.id), 0);
  // The 2050 splits as 1640 from the worker (80%) and 410 from fees (20%). The remaining
  // 3600−1640=1960 is already past 72 hours, so it becomes withdrawable at once.
  EXPECT_EQ(balance(ledger::kWorkerWithdrawable, worker.id), 3600 - 1640);
  expectLedgerGreen("partial refund");
}

TEST_F(LifecycleTest, ARefusedRefundIsReconciledWithoutASecondRefund) {
  auto id = running();
  ok(m.act(player, id, "complaint", {{"问题类型", "服务质量"}, {"问题说明", "没按约定"}, {"上传凭证", ""}}), "complaint");
  // failRefund makes the simulated channel refuse the refund, which leaves the order in 退款失败.
  auto decided = sandbox.post("/api/dev/orders/" + id + "/aftersale", {{"decision", "refund"}, {"failRefund", true}});
  ASSERT_EQ(decided.status, 200) << decided.body;
  m.advance(60);
  EXPECT_EQ(m.order(id)["status"], "退款失败");
  // The failed refund moved nothing, so the whole 4500 is still held for the order.
  EXPECT_EQ(balance(ledger::kOrderHeld, id), 4500);
  // The player may not open another after-sale, nor refund twice.
  EXPECT_EQ(m.act(player, id, "refund", {{"退款原因", "其他原因"}}).status, 409);
  // The dev reconcile sends the same refund again instead of opening a new after-sale.
  auto again = sandbox.send("POST", "/api/dev/orders/" + id + "/reconcile");
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json["status"], "退款处理中");
  m.advance(60);
  EXPECT_EQ(m.order(id)["status"], "已退款");
  EXPECT_EQ(balance(ledger::kOrderHeld, id), 0);
  auto history = sandbox.get("/api/channels/orders/" + id + "/history", player.headers()).json;
  int refunds = 0;
  for (const auto& h : history) refunds += h["operation"] == "refund";
  // The failure and the retry show up as a single refund operation in the channel history.
  EXPECT_EQ(refunds, 1);
  expectLedgerGreen("reconciled");
}

TEST_F(LifecycleTest, RepeatedRequestIdsTakeEffectOnce) {
  auto id = running();
  complete(id);
  // Both calls reuse the requestId "accept-once", so the second should be a replay of the first.
  auto first = m.act(player, id, "acceptance", {}, "accept-once");
  auto second = m.act(player, id, "acceptance", {}, "accept-once");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.header("X-Orvex-Replayed"), "1");
  // The same revision shows that the replay made no second state change, and the balance below
  // shows no second settlement (3600, not 7200).
  EXPECT_EQ(first.json["revision"], second.json["revision"]);
  EXPECT_EQ(balance(ledger::kWorkerSettling, worker.id), 3600);
  // A new id for the same action meets the new state.
  EXPECT_EQ(m.act(player, id, "acceptance").status, 409);

  // Exactly 4500 is recharged, so a second wallet charge could only show up as a missing refusal
  // or a wrong balance.
  m.recharge(player, 4500);
  auto next = m.createId(player);
  Json pay = {{"channel", "wallet"}, {"expectedCents", 4500}};
  EXPECT_EQ(m.act(player, next, "payment", pay, "wallet-once").status, 200);
  EXPECT_EQ(m.act(player, next, "payment", pay, "wallet-once").status, 200);
  // The replayed wallet payment charged once: 4500−4500 leaves 0.
  EXPECT_EQ(sandbox.get("/api/wallet/balance", player.headers()).json["balanceCents"], 0);
  // Without the money the balance payment is refused and nothing moves.
  auto broke = m.createId(player);
  // The wallet is empty here, so the payment is refused with 409 and the order stays unpaid.
  auto refused = m.act(player, broke, "payment", pay);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(m.order(broke)["status"], "待付款");
  expectLedgerGreen("replays");
}

TEST_F(LifecycleTest, MaturedIncomeIsWithdrawnOnceThroughTheBackOffice) {
  // Three accepted orders of 3600 each give 10800 withdrawable after 72 hours.
  for (int i = 0; i < 3; ++i) {
    auto id = running();
    complete(id);
    ok(m.act(player, id, "acceptance"), "acceptance");
  }
  m.advance(72 * 3600);
  ASSERT_EQ(balance(ledger::kWorkerWithdrawable, worker.id), 10800);
  // Amounts are yuan text. Each call gets a new request id unless one is passed in to test replay.
  auto withdraw = [&](const std::string& amount, const std::string& rid = {}) {
    return sandbox.post("/api/finance/actions/withdraw", {{"amount", amount}, {"requestId", rid.empty() ? nextRequestId() : rid}},
                        worker.headers());
  };
  struct Case {
    const char* amount;
    int status;
  } refusals[] = {{"99.99", 422}, {"100.001", 422}, {"1e4", 422}, {"108.01", 409}};
  // A payout account is registered before any withdrawal is attempted.
  ASSERT_EQ(sandbox.post("/api/finance/actions/payout-account",
                         {{"channel", "支付宝"}, {"holder", "打手"}, {"number", "13800000002"}, {"requestId", nextRequestId()}},
                         worker.headers()).status,
            200);
  for (const auto& c : refusals) EXPECT_EQ(withdraw(c.amount).status, c.status) << c.amount;
  // The refused attempts reserved nothing.
  EXPECT_EQ(balance(ledger::kWithdrawalReserved, worker.id), 0);

  auto first = withdraw("100.00", "wd-1");
  ASSERT_EQ(first.status, 200) << first.body;
  // Repeating the request id returns the identical JSON without withdrawing twice.
  EXPECT_EQ(withdraw("100.00", "wd-1").json, first.json);  // a lost answer asked again
  // Balance figures are in cents: 10800−10000 leaves 800 available.
  EXPECT_EQ(first.json["balance"]["available"], 800);
  std::string id = first.json["withdrawals"][0]["id"];
  EXPECT_EQ(first.json["withdrawals"][0]["status"], "待审核");
  // Rejecting the withdrawal returns the reserved 10000, so 10800 is available again, and a
  // rejected withdrawal can no longer be paid.
  EXPECT_EQ(sandbox.post("/api/dev/withdrawals/" + id + "/reject", Json::object()).json["balance"]["available"], 10800);
  EXPECT_EQ(sandbox.post("/api/dev/withdrawals/" + id + "/pay", Json::object()).status, 409);

  auto second = withdraw("108.00");
  ASSERT_EQ(second.status, 200) << second.body;
  std::string next = second.json["withdrawals"][0]["id"];
  // A payout marked failed can still be paid afterwards, and the ledger stays balanced after each
  // of the three steps.
  for (const char* step : {"approve", "fail", "pay"}) {
    auto r = sandbox.post("/api/dev/withdrawals/" + next + "/" + step, {{"reference", "TR-1"}});
    EXPECT_EQ(r.status, 200) << step << ": " << r.body;
    expectLedgerGreen(step);
  }
  EXPECT_EQ(sandbox.post("/api/dev/withdrawals/" + next + "/pay", Json::object()).status, 409);
  // After 108.00 is paid out, nothing is left withdrawable or reserved.
  EXPECT_EQ(balance(ledger::kWorkerWithdrawable, worker.id), 0);
  EXPECT_EQ(balance(ledger::kWithdrawalReserved, worker.id), 0);

  // A worker whose deposit is short cannot withdraw; the player workspace cannot at all.
  ASSERT_EQ(sandbox.send("PUT", "/api/dev/deposit-requirement", R"({"cents":30000})", {{"Content-Type", "application/json"}}).status,
            200);
  // The requirement of 30000 is above the 20000 deposit that Market::worker pays, so this worker
  // is refused with 409.
  EXPECT_EQ(withdraw("100.00").status, 409);
  EXPECT_EQ(sandbox.post("/api/finance/actions/withdraw", {{"amount", "100.00"}, {"requestId", nextRequestId()}},
                         player.headers()).status,
            403);
}

TEST_F(LifecycleTest, TwoWorkersAndAFixedTeammate) {
  auto mate = m.worker("life-mate", "固定队友");
  auto id = m.createId(player, 2);
  ASSERT_EQ(m.payByChannel(player, id).json["state"], "paid");
  // A null expectedInvitationId states that no invitation exists yet. Accepting with a teammate
  // reserves the second seat.
  auto reserved = ok(m.act(worker, id, "accept", {{"teammateId", mate.id}, {"expectedInvitationId", nullptr}}), "accept+invite");
  EXPECT_EQ(reserved["status"], "待打手确认");
  EXPECT_EQ(reserved["teammateReservation"]["status"], "pending");
  // A third worker finds no open seat while the reservation holds.
  auto third = m.worker("life-third", "第三人");
  // The reserved seat counts as taken, so a third worker gets 409.
  EXPECT_EQ(m.act(third, id, "accept").status, 409);
  // The lock runs out; the leader opens the seat and someone else takes it.
  m.advance(5 * 60);
  // After five minutes the reservation has expired, but the seat stays closed until the leader
  // opens it with that invitation's id.
  auto expired = findBy(sandbox.get("/api/orders", worker.headers()).json, "id", id);
  EXPECT_EQ(expired["teammateReservation"]["status"], "expired");
  auto opened = ok(m.act(worker, id, "open-teammate-seat",
                         {{"expectedInvitationId", expired["teammateReservation"]["invitationId"]}}),
                   "open seat");
  EXPECT_EQ(opened["teammateReservation"]["status"], "opened");
  auto full = ok(m.act(third, id, "accept"), "second seat");
  EXPECT_EQ(full["status"], "已接单");
  ok(m.act(third, id, "start"), "start");
  complete(id);
  ok(m.act(player, id, "acceptance"), "acceptance");
  // Only the sum of the two workers' settling balances is checked, not how 3600 is split between
  // them. The teammate never joined, so gets nothing.
  EXPECT_EQ(balance(ledger::kWorkerSettling, worker.id) + balance(ledger::kWorkerSettling, third.id), 3600);
  EXPECT_EQ(balance(ledger::kWorkerSettling, mate.id), 0);
}

}  // namespace
}  // namespace orvex::test
