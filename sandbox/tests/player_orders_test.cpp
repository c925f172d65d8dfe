// The player's side of an order: which actions each status allows, cancellation under
// injected faults, the extension by balance and by channel, the review, and evidence rights.
#include <gtest/gtest.h>

#include "ledger/ledger.h"
#include "market_fixture.h"
#include "orders/orders.h"

namespace orvex::test {
namespace {

// Each row lists one status in the same order as orders::kStatuses, with the six player actions in
// the column order given above the struct; the size assertion plus the per-index name check keep
// the table and the service list aligned, so adding a status without a row fails here.
TEST(PlayerActionTable, EachStatusAllowsExactlyItsPlayerActions) {
  // payment, acceptance, reject-completion, refund, complaint, cancel-order
  struct Row {
    const char* status;
    bool payment, acceptance, rejectCompletion, refund, complaint, cancel;
  };
  const Row rows[] = {
      {"待付款", true, false, false, false, false, true},     {"待接单", false, false, false, true, true, true},
      {"待打手确认", false, false, false, true, true, true}, {"已接单", false, false, false, true, true, true},
      {"服务中", false, false, false, true, true, false},     {"待验收", false, true, true, true, true, false},
      {"已完成", false, false, false, true, true, false},     {"售后中", false, false, false, false, false, false},
      {"待补充凭证", false, false, false, true, true, false}, {"退款处理中", false, false, false, false, false, false},
      {"退款失败", false, false, false, false, false, false}, {"已退款", false, false, false, false, false, false},
      {"已取消", false, false, false, false, false, false},
  };
  // Fatal on mismatch because the loop below indexes kStatuses by row position and would read past
  // the end.
  ASSERT_EQ(std::size(rows), orders::kStatuses.size());
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& r = rows[i];
    EXPECT_STREQ(r.status, orders::kStatuses[i]);
    // Each query asks as orders::kOwner, so the table describes only what the order's player may
    // send; the worker's rights are not covered here.
    auto allowed = [&](const char* event) { return orders::Orders::allowed(r.status, event, orders::kOwner); };
    EXPECT_EQ(allowed("payment"), r.payment) << r.status;
    EXPECT_EQ(allowed("acceptance"), r.acceptance) << r.status;
    EXPECT_EQ(allowed("reject-completion"), r.rejectCompletion) << r.status;
    EXPECT_EQ(allowed("refund"), r.refund) << r.status;
    EXPECT_EQ(allowed("complaint"), r.complaint) << r.status;
    EXPECT_EQ(allowed("cancel-order"), r.cancel) << r.status;
    // The extension and refund outcomes are never the player's to send.
    EXPECT_FALSE(allowed("renewal-paid")) << r.status;
    EXPECT_FALSE(allowed("refund-succeeded")) << r.status;
  }
}

class PlayerOrdersTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  Market m{sandbox};
  Person player = m.player("po-player", "订单玩家");
  Person worker = m.worker("po-worker", "订单打手");

  // The ledger report is dumped in full on failure so the unbalanced account shows up in the test
  // log beside the step name.
  void expectLedgerGreen(const std::string& step) {
    auto check = m.ledger();
    EXPECT_EQ(check["ok"], true) << step << ": " << check.dump();
  }
  std::int64_t balanceCents() { return sandbox.get("/api/wallet/balance", player.headers()).json["balanceCents"]; }
  // Counts the entries whose operation is "refund" in the order's channel history; a true
  // comparison adds 1, so two refunds for one cancellation would read 2.
  int refunds(const std::string& id) {
    int n = 0;
    for (const auto& h : sandbox.get("/api/channels/orders/" + id + "/history", player.headers()).json)
      n += h["operation"] == "refund";
    return n;
  }
  // Registers a fault for POST requests on the given path, where "*" stands for any order id, and
  // "times" 1 makes it fire on the next matching request only. An ASSERT here ends only this
  // helper, not the calling test.
  void fault(const std::string& path, const char* kind) {
    auto rule = sandbox.post("/api/dev/faults", {{"method", "POST"}, {"path", path}, {"kind", kind}, {"times", 1}});
    ASSERT_EQ(rule.status, 201) << rule.body;
  }
  // Leaves an order paid by channel, accepted and started by the fixture's worker, i.e. in a state
  // where renewal, completion and acceptance can be exercised.
  std::string running() {
    auto id = m.createId(player);
    EXPECT_EQ(m.payByChannel(player, id).json["state"], "paid");
    EXPECT_EQ(m.act(worker, id, "accept").status, 200);
    EXPECT_EQ(m.act(worker, id, "start").status, 200);
    return id;
  }
  // Carries the reason both under English keys and under the form's Chinese labels. "expectedKind"
  // has to agree with the eligibility kind the cancellation status reports, "automatic" in these
  // tests.
  static Json cancelBody(const char* kind) {
    return {{"expectedKind", kind}, {"reason", "选错服务"}, {"note", "重新下单"}, {"取消原因", "选错服务"}, {"补充说明", "重新下单"}};
  }
};

TEST_F(PlayerOrdersTest, ACancellationRepeatedAfterAFaultRefundsOnce) {
  // 9000 cents covers the two wallet payments of 4500, one per fault kind in the loop.
  m.recharge(player, 9000);
  for (const char* kind : {"error-after", "drop-after"}) {
    SCOPED_TRACE(kind);
    auto id = m.createId(player);
    ASSERT_EQ(m.act(player, id, "payment", {{"channel", "wallet"}, {"expectedCents", 4500}}).status, 200);
    // Read after payment, so a single refund must bring the balance to exactly before + 4500.
    std::int64_t before = balanceCents();
    fault("/api/orders/*/actions/cancel-order", kind);
    // The requestId "cancel-<kind>" is reused on the repeat below, which lets the service
    // recognise it as the same request and answer its stored result instead of cancelling again.
    auto lost = m.act(player, id, "cancel-order", cancelBody("automatic"), std::string("cancel-") + kind);
    // error-after answers 5xx after the work is done, while drop-after loses the answer entirely,
    // which the client sees as status 0.
    EXPECT_TRUE(lost.status == 0 || lost.status >= 500) << lost.status;
    // The service committed; the status read shows it, and the repeat answers the same receipt.
    auto status = sandbox.get("/api/orders/" + id + "/cancellation", player.headers());
    EXPECT_EQ(status.json["cancellation"]["state"], "refund_pending");
    EXPECT_EQ(status.json["eligibility"]["canCancel"], false);
    auto again = m.act(player, id, "cancel-order", cancelBody("automatic"), std::string("cancel-") + kind);
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json["cancellation"]["state"], "refund_pending");
    // A fresh requestId meets the cancellation already made.
    EXPECT_EQ(m.act(player, id, "cancel-order", cancelBody("automatic")).status, 409);
    // Moving the sandbox clock 60 seconds lets the pending refund finish, taking the order to 已退款.
    m.advance(60);
    EXPECT_EQ(m.order(id)["status"], "已退款");
    EXPECT_EQ(refunds(id), 1);
    EXPECT_EQ(balanceCents(), before + 4500);
    expectLedgerGreen(kind);
  }
}

TEST_F(PlayerOrdersTest, AnUnpaidOrderIsClosedWithoutMoneyAndReconcileLeavesItAlone) {
  auto id = m.createId(player);
  auto status = sandbox.get("/api/orders/" + id + "/cancellation", player.headers()).json;
  EXPECT_EQ(status["eligibility"]["kind"], "automatic");
  EXPECT_EQ(status["eligibility"]["paid"], false);
  EXPECT_TRUE(status["cancellation"].is_null());
  auto closed = m.act(player, id, "cancel-order", cancelBody("automatic"));
  ASSERT_EQ(closed.status, 200) << closed.body;
  EXPECT_EQ(closed.json["status"], "已取消");
  EXPECT_EQ(closed.json["cancellation"]["state"], "cancelled");
  // Reconciling an order that never took money must leave it closed and start no refund, as
  // refunds(id) == 0 confirms.
  auto reconciled = sandbox.post("/api/orders/" + id + "/cancellation/reconcile", Json::object(), player.headers());
  ASSERT_EQ(reconciled.status, 200) << reconciled.body;
  EXPECT_EQ(reconciled.json["status"], "已取消");
  EXPECT_EQ(refunds(id), 0);
  // Another player sees no such order.
  auto other = m.player("po-other", "旁人");
  // 404 rather than 403, so a stranger cannot tell whether the order exists.
  EXPECT_EQ(sandbox.get("/api/orders/" + id + "/cancellation", other.headers()).status, 404);
  expectLedgerGreen("unpaid cancel");
}

TEST_F(PlayerOrdersTest, ACouponComesBackWhenItsOrderIsCancelledBeforeService) {
  // Returns a copy of the practice coupon from the player's promotions; if it is missing the test
  // is failed and a null Json comes back, so the checks that follow fail instead of crashing.
  auto coupon = [&]() {
    auto promotions = sandbox.get("/api/promotions", player.headers());
    for (const auto& c : promotions.json["coupons"])
      if (c["id"] == "cp-practice-10") return c;
    ADD_FAILURE() << promotions.body;
    return Json();
  };
  Json body = {{"serviceId", "practice-aim"}, {"packageName", "单人陪练"}, {"nick", "券"}, {"gameUid", ""},
               {"server", "PC端 · QQ区"}, {"quantity", 1}, {"requiredWorkers", 1}, {"urgent", false},
               {"coupon", true}, {"couponId", "cp-practice-10"}, {"desired", "平台推荐 · 更快接单"},
               {"when", "立即开始 · 支付后匹配"}, {"note", ""}};
  // Both passes reuse the same coupon, so the second order can only be created if cancelling the
  // first one released it.
  for (bool paid : {false, true}) {
    SCOPED_TRACE(paid ? "paid" : "unpaid");
    auto quote = sandbox.post("/api/catalog/quote", body, player.headers());
    ASSERT_EQ(quote.status, 200) << quote.body;
    // The quote is in cents and the order endpoint expects the amount in whole currency units,
    // e.g. 4500 cents becomes 45.0.
    body["expectedAmount"] = quote.json["amountCents"].get<std::int64_t>() / 100.0;
    // A new requestId each pass, so the second create is not answered with the first pass's stored
    // order.
    body["requestId"] = nextRequestId();
    auto created = sandbox.post("/api/orders", body, player.headers());
    ASSERT_EQ(created.status, 201) << created.body;
    std::string id = created.json["id"];
    EXPECT_EQ(coupon()["usedOrderId"], id);
    if (paid) {
      ASSERT_EQ(m.payByChannel(player, id).json["state"], "paid");
    }
    ASSERT_EQ(m.act(player, id, "cancel-order", cancelBody("automatic")).status, 200);
    EXPECT_TRUE(coupon()["usedOrderId"].is_null()) << coupon().dump();
    EXPECT_EQ(coupon()["usable"], true);
  }
  expectLedgerGreen("coupon orders cancelled");
}

TEST_F(PlayerOrdersTest, AFailedCancellationRefundIsReconciledByThePlayerOnce) {
  auto id = m.createId(player);
  ASSERT_EQ(m.payByChannel(player, id).json["state"], "paid");
  auto cancelled = m.act(player, id, "cancel-order", cancelBody("automatic"));
  ASSERT_EQ(cancelled.status, 200) << cancelled.body;
  // The channel refuses the refund.
  std::string refundId = cancelled.json["cancellation"]["refundId"];
  // Forces the channel to refuse this refund, leaving the cancellation in refund_failed, the state
  // the player's reconcile acts on.
  ASSERT_EQ(sandbox.send("POST", "/api/dev/refunds/" + refundId + "/fail").status, 200);
  auto failed = sandbox.get("/api/orders/" + id + "/cancellation", player.headers()).json;
  ASSERT_EQ(failed["cancellation"]["state"], "refund_failed") << failed.dump();
  // With drop-after the reconcile is carried out, restarting the refund, but its answer is lost
  // (status 0).
  fault("/api/orders/*/cancellation/reconcile", "drop-after");
  auto lost = sandbox.post("/api/orders/" + id + "/cancellation/reconcile", Json::object(), player.headers());
  EXPECT_EQ(lost.status, 0);
  // Asking again while the retried refund runs changes nothing.
  auto again = sandbox.post("/api/orders/" + id + "/cancellation/reconcile", Json::object(), player.headers());
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json["cancellation"]["state"], "refund_pending");
  m.advance(60);
  EXPECT_EQ(m.order(id)["status"], "已退款");
  EXPECT_EQ(refunds(id), 1);
  expectLedgerGreen("reconciled");
}

TEST_F(PlayerOrdersTest, ARunningOrderIsExtendedByBalanceAndByChannel) {
  auto id = running();
  auto offer = sandbox.get("/api/orders/" + id + "/renewal", player.headers());
  ASSERT_EQ(offer.status, 200) << offer.body;
  // One hour at 4500 cents, and sequence 1 identifies the first extension of this order; any
  // payment must name it.
  EXPECT_EQ(offer.json["amountCents"], 4500);
  EXPECT_EQ(offer.json["label"], "1小时");
  EXPECT_EQ(offer.json["sequence"], 1);

  m.recharge(player, 5000);
  // The same body, requestId "renew-1" included, is sent again after the faulted attempt, so the
  // retry returns the committed payment instead of charging twice.
  Json pay = {{"sequence", 1}, {"expectedCents", 4500}, {"requestId", "renew-1"}};
  fault("/api/orders/*/renewal/wallet", "error-after");
  EXPECT_EQ(sandbox.post("/api/orders/" + id + "/renewal/wallet", pay, player.headers()).status, 500);
  auto paid = sandbox.post("/api/orders/" + id + "/renewal/wallet", pay, player.headers());
  ASSERT_EQ(paid.status, 200) << paid.body;
  EXPECT_TRUE(paid.json["reference"].is_string());
  // 5000 recharged minus one 4500 extension leaves 500; a second charge would have been refused or
  // pushed the balance below zero.
  EXPECT_EQ(balanceCents(), 500);
  auto o = m.order(id);
  // Quantity grows by one hour per paid extension, and the amount becomes 2 × 45.0 = 90.0.
  EXPECT_EQ(o["quantity"], 2);
  EXPECT_EQ(o["amount"], 90.0);
  // The same extension cannot be paid twice: its sequence moved on.
  pay["requestId"] = "renew-2";
  // A new requestId with the old sequence 1 is refused with 409 because the next extension is now
  // sequence 2.
  EXPECT_EQ(sandbox.post("/api/orders/" + id + "/renewal/wallet", pay, player.headers()).status, 409);
  expectLedgerGreen("balance extension");

  // A channel payment for the renewal names sequence 2, and the dev "pay" route plays the channel
  // confirming it; afterwards quantity is 3 and the amount 3 × 45.0 = 135.0.
  auto attempt = sandbox.post("/api/channels/payments",
                              {{"kind", "renewal"}, {"channel", "wechat"}, {"orderId", id}, {"sequence", 2},
                               {"expectedCents", 4500}, {"requestId", "renew-qr"}},
                              player.headers());
  ASSERT_EQ(attempt.status, 200) << attempt.body;
  auto confirmed = sandbox.send("POST", "/api/dev/payments/" + attempt.json["id"].get<std::string>() + "/pay");
  EXPECT_EQ(confirmed.json["state"], "paid");
  o = m.order(id);
  EXPECT_EQ(o["quantity"], 3);
  EXPECT_EQ(o["amount"], 135.0);
  expectLedgerGreen("channel extension");

  // The whole held amount settles on acceptance.
  ASSERT_EQ(m.act(worker, id, "completion", {{"结单说明", "完成"}, {"结单凭证", ""}, {"files", evidence(1)}}).status, 200);
  ASSERT_EQ(m.act(player, id, "acceptance").status, 200);
  {
    // The lease is the service's one connection: give it back before asking the service again.
    auto conn = sandbox.app().database().lease();
    EXPECT_EQ(ledger::balance(*conn, ledger::kOrderHeld, id), 0);
    // All 13500 cents held (three hours at 4500) leave the order account, and 80% of them, 13500 ×
    // 8 / 10 = 10800, go to the worker's settling account.
    EXPECT_EQ(ledger::balance(*conn, ledger::kWorkerSettling, worker.id), 13500 * 8 / 10);
  }
  expectLedgerGreen("settled");
}

TEST_F(PlayerOrdersTest, NoExtensionOutsideARunningOrder) {
  auto id = m.createId(player);
  auto refused = sandbox.get("/api/orders/" + id + "/renewal", player.headers());
  EXPECT_EQ(refused.status, 409);
  // The worker has not taken this order, so it is not visible to them and the answer is 404 rather
  // than the player's 409.
  EXPECT_EQ(sandbox.get("/api/orders/" + id + "/renewal", worker.headers()).status, 404);
  auto attempt = sandbox.post("/api/channels/payments",
                              {{"kind", "renewal"}, {"channel", "wechat"}, {"orderId", id}, {"sequence", 1},
                               {"expectedCents", 4500}, {"requestId", "renew-early"}},
                              player.headers());
  EXPECT_EQ(attempt.status, 409) << attempt.body;
}

TEST_F(PlayerOrdersTest, AFinishedOrderIsReviewedOnce) {
  auto id = running();
  Json review = {{"服务评价", 4}, {"评价内容", "很专业"}, {"打手评分", {{"订单打手", 5}}}, {"files", Json::array()}};
  // Reviewing before the order is accepted as complete is refused with 409.
  EXPECT_EQ(sandbox.post("/api/reviews/" + id, review, player.headers()).status, 409);
  ASSERT_EQ(m.act(worker, id, "completion", {{"结单说明", "完成"}, {"结单凭证", ""}, {"files", evidence(1)}}).status, 200);
  ASSERT_EQ(m.act(player, id, "acceptance").status, 200);
  // The body is out of range (score 6), the wrong type (score as the string "5"), a worker score
  // of 0, and 603 one-byte characters of content. Only the status class is checked, so any 4xx
  // passes.
  for (const Json& bad : {Json{{"服务评价", 6}}, Json{{"服务评价", "5"}}, Json{{"服务评价", 5}, {"打手评分", {{"订单打手", 0}}}},
                          Json{{"服务评价", 5}, {"评价内容", std::string(201 * 3, 'a')}}})
    EXPECT_EQ(sandbox.post("/api/reviews/" + id, bad, player.headers()).status / 100, 4) << bad.dump();
  auto posted = sandbox.post("/api/reviews/" + id, review, player.headers());
  ASSERT_EQ(posted.status, 200) << posted.body;
  // The second identical review is refused, and the workspace list below holding one entry shows
  // that neither the bad bodies nor the repeat stored anything.
  EXPECT_EQ(sandbox.post("/api/reviews/" + id, review, player.headers()).status, 409);
  auto reviews = sandbox.get("/api/workspace", player.headers()).json["reviews"];
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(reviews[0]["order_id"], id);
  EXPECT_EQ(reviews[0]["score"], 4);
  EXPECT_EQ(reviews[0]["workerScores"]["订单打手"], 5);
}

TEST_F(PlayerOrdersTest, EvidenceIsServedToTheOwnerAndTheCrewOnly) {
  auto id = running();
  ASSERT_EQ(m.act(worker, id, "completion", {{"结单说明", "完成"}, {"结单凭证", ""}, {"files", evidence(1)}}).status, 200);
  auto order = sandbox.get("/api/orders", player.headers()).json;
  std::string url;
  // The file URL comes from the player's own order list, so the test uses the address the service
  // hands out rather than building one.
  for (const auto& o : order)
    if (o["id"] == id) url = o["completion"]["files"][0]["url"];
  ASSERT_FALSE(url.empty());
  EXPECT_EQ(sandbox.get(url, player.headers()).status, 200);
  EXPECT_EQ(sandbox.get(url, worker.headers()).status, 200);
  auto stranger = m.player("po-stranger", "路人");
  auto refused = sandbox.get(url, stranger.headers());
  EXPECT_EQ(refused.status, 404);
  EXPECT_NE(refused.body.find("无权读取文件，或文件已失效"), std::string::npos);
  // Without credentials the answer is 401, not the 404 an authenticated stranger gets.
  EXPECT_EQ(sandbox.get(url).status, 401);
}

}  // namespace
}  // namespace orvex::test
