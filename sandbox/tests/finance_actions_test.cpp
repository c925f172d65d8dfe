// The worker's finance writes: the payout account, withdrawals with manual and automatic
// payment, the deposit (top-up from commission, quick payment, return and its review), the
// exit settlement found again by its request id, and proofs served only to their owner.
#include <gtest/gtest.h>

#include "market_fixture.h"

namespace orvex::test {
namespace {

// Valid payout details; the last four digits of the number give the tail 0009 checked below.
const Json kAlipay = {{"channel", "支付宝"}, {"holder", "张三"}, {"number", "13800000009"}, {"bank", ""}};
// One evidence image, used as a withdrawal receipt and as a deduction proof.
Json png() { return evidence(1)[0]; }

class FinanceActionsTest : public ::testing::Test {
 protected:
  // Each test gets a fresh sandbox with one player and one worker; m is built from s before player
  // and worker use it, which the member order below guarantees.
  FinanceActionsTest() : m(s), player(m.player("fa_player", "资金玩家")), worker(m.worker("fa_worker", "资金打手")) {}

  // Every finance action carries a requestId: a fresh one by default, or the caller's own when a
  // test checks that a repeat is replayed.
  Reply action(const std::string& name, Json body, const Person& who, const std::string& rid = {}) {
    body["requestId"] = rid.empty() ? nextRequestId() : rid;
    return s.post("/api/finance/actions/" + name, body, who.headers());
  }
  Json state(const Person& who) { return s.get("/api/finance", who.headers()).json; }
  // Orders completed and accepted: the worker's net is 36.00 each.
  void earn(int orders) {
    // Each order goes through payment, accept, start, completion with one evidence file, and
    // acceptance; the earnings still settle until the clock is advanced.
    for (int i = 0; i < orders; ++i) {
      auto id = m.createId(player);
      ASSERT_EQ(m.payByChannel(player, id).json["state"], "paid");
      ASSERT_EQ(m.act(worker, id, "accept").status, 200);
      ASSERT_EQ(m.act(worker, id, "start").status, 200);
      ASSERT_EQ(m.act(worker, id, "completion", {{"结单说明", "完成"}, {"files", evidence(1)}}).status, 200);
      ASSERT_EQ(m.act(player, id, "acceptance").status, 200);
    }
  }
  // The dev ledger must report ok after each scenario; on failure the message prints the whole
  // report.
  void expectLedgerGreen(const char* when) { EXPECT_TRUE(m.ledger()["ok"].get<bool>()) << when << ": " << m.ledger().dump(); }

  Sandbox s;
  Market m;
  Person player;
  Person worker;
};

TEST_F(FinanceActionsTest, PayoutAccountIsCheckedAndWithdrawalsNeedIt) {
  earn(3);
  // 72 hours lets the 3 × 3600 = 10800 earned cents settle into the available balance.
  m.advance(72 * 3600);
  EXPECT_EQ(action("withdraw", {{"amount", "100.00"}}, worker).status, 409);  // no payout account yet
  // Each body is wrong in one way: a 微信 channel with number x, a card number that is too short, a
  // card with no bank, an empty holder, and a number sent as a JSON integer instead of a string.
  struct Bad {
    Json body;
    int status;
  } bad[] = {
      {{{"channel", "微信"}, {"holder", "张三"}, {"number", "x"}}, 422},
      {{{"channel", "银行卡"}, {"holder", "张三"}, {"number", "12345"}, {"bank", "招商银行"}}, 422},
      {{{"channel", "银行卡"}, {"holder", "张三"}, {"number", "6222020000000000"}, {"bank", ""}}, 422},
      {{{"channel", "支付宝"}, {"holder", ""}, {"number", "13800000009"}}, 422},
      {{{"channel", "支付宝"}, {"holder", "张三"}, {"number", 13800000009LL}}, 422},
  };
  for (const auto& b : bad) EXPECT_EQ(action("payout-account", b.body, worker).status, b.status) << b.body.dump();
  // The player has no worker identity, so saving payout details is 403; an unknown action name is
  // 404.
  EXPECT_EQ(action("payout-account", kAlipay, player).status, 403);
  EXPECT_EQ(action("nonsense", Json::object(), worker).status, 404);

  auto saved = action("payout-account", kAlipay, worker);
  ASSERT_EQ(saved.status, 200) << saved.body;
  // The answer exposes only the channel, the last four digits and hasDetails; the full details
  // come back only to the worker's own GET.
  EXPECT_EQ(saved.json["account"], (Json{{"channel", "支付宝"}, {"tail", "0009"}, {"hasDetails", true}}));
  EXPECT_EQ(s.get("/api/finance/payout-account", worker.headers()).json, kAlipay);
  EXPECT_EQ(s.get("/api/finance/payout-account", player.headers()).status, 403);

  auto first = action("withdraw", {{"amount", "100.00"}}, worker, "fa-wd-1");
  ASSERT_EQ(first.status, 200) << first.body;
  // The same requestId returns the first answer unchanged, so a retried request books no second
  // withdrawal.
  EXPECT_EQ(action("withdraw", {{"amount", "100.00"}}, worker, "fa-wd-1").json, first.json);  // replayed, not repeated
  auto row = first.json["withdrawals"][0];
  EXPECT_EQ(row["account"], "支付宝 · 尾号0009");
  EXPECT_EQ(row["worker"], "资金打手");
  // 10800 - 10000 = 800 cents stay available.
  EXPECT_EQ(first.json["balance"]["available"], 800);
  // A later change of account leaves the request as it was asked.
  action("payout-account", {{"channel", "银行卡"}, {"holder", "张三"}, {"number", "6222020000001234"}, {"bank", "招商银行"}}, worker);
  // The withdrawal keeps the account label it had when it was requested.
  EXPECT_EQ(state(worker)["withdrawals"][0]["account"], "支付宝 · 尾号0009");
  expectLedgerGreen("withdraw");
}

TEST_F(FinanceActionsTest, AutomaticTransfersSucceedOrFailAndRejectionReturnsTheAmount) {
  // Nine orders settle to 9 × 3600 = 32400 cents, enough for three 100.00 withdrawals.
  earn(9);
  m.advance(72 * 3600);
  ASSERT_EQ(action("payout-account", kAlipay, worker).status, 200);
  auto request = [&](const char* amount) {
    auto r = action("withdraw", {{"amount", amount}}, worker);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json["withdrawals"][0]["id"].get<std::string>();
  };
  auto failing = request("100.00");
  auto paid = request("100.00");
  auto rejected = request("100.00");
  EXPECT_EQ(state(worker)["balance"]["available"], 32400 - 30000);

  // Both withdrawals go to automatic transfer; failTransfer makes the first one's transfer fail.
  ASSERT_EQ(s.post("/api/dev/withdrawals/" + failing + "/approve", {{"route", "alipay_auto"}, {"failTransfer", true}}).status, 200);
  ASSERT_EQ(s.post("/api/dev/withdrawals/" + paid + "/approve", {{"route", "alipay_auto"}}).status, 200);
  auto moving = state(worker)["withdrawals"];
  for (const auto& w : moving)
    if (w["id"] != rejected) {
      EXPECT_EQ(w["status"], "打款处理中");
      EXPECT_EQ(w["payoutRoute"], "alipay_auto");
      EXPECT_FALSE(w["transferNumber"].get<std::string>().empty());
    }
  ASSERT_EQ(s.post("/api/dev/withdrawals/" + rejected + "/reject", {{"note", "信息不符"}}).status, 200);
  // One minute on lets the automatic transfers reach their outcome: one fails and one is paid.
  m.advance(60);
  auto after = state(worker);
  for (const auto& w : after["withdrawals"]) {
    if (w["id"] == failing) {
      EXPECT_EQ(w["status"], "打款失败");
      EXPECT_NE(w["transferMessage"].get<std::string>().find("失败"), std::string::npos);
    } else if (w["id"] == paid) {
      EXPECT_EQ(w["status"], "已到账");
      EXPECT_FALSE(w["transferReference"].get<std::string>().empty());
      EXPECT_FALSE(w["transferPaidAt"].is_null());
    } else {
      EXPECT_EQ(w["status"], "已驳回");
    }
  }
  // The rejected amount is back; the failed one stays reserved until the back office decides.
  EXPECT_EQ(after["balance"]["available"], 32400 - 20000);
  // A manual payment after the failure, with its receipt image, served to its worker only.
  ASSERT_EQ(s.post("/api/dev/withdrawals/" + failing + "/pay", {{"reference", "TR-9"}, {"proof", png()}}).status, 200);
  auto other = m.worker("fa_other", "别的打手");
  EXPECT_EQ(s.get("/api/finance/withdrawals/" + failing + "/proof", worker.headers()).status, 200);
  EXPECT_EQ(s.get("/api/finance/withdrawals/" + failing + "/proof", other.headers()).status, 404);
  EXPECT_EQ(s.get("/api/finance/withdrawals/" + paid + "/proof", worker.headers()).status, 404);
  expectLedgerGreen("transfers");
}

TEST_F(FinanceActionsTest, ShortDepositIsToppedUpByCommissionFirstThenPaidAndReturned) {
  earn(1);  // taken while the deposit was in full; the requirement rises before it matures
  // Raising the requirement to 30000 cents makes the deposit short, which blocks withdrawing it.
  ASSERT_EQ(s.put("/api/dev/deposit-requirement", {{"cents", 30000}}).status, 200);
  auto blocked = state(worker);
  EXPECT_TRUE(blocked["depositWithdrawalBlocked"].get<bool>());
  // Settling moves the order's 3600 into the deposit before the balance: the deposit reaches
  // 23600, so it held 20000 before, and nothing is left available.
  m.advance(72 * 3600);
  auto topped = state(worker);
  EXPECT_EQ(topped["depositCents"], 23600);  // the whole 36.00 went to the deposit
  EXPECT_EQ(topped["balance"]["available"], 0);
  EXPECT_EQ(topped["deposits"][0]["kind"], "佣金补缴");
  EXPECT_EQ(topped["deposits"][0]["cents"], 3600);

  // Quick payment fills the deposit up to 30000, here 6400 more cents; a second payment is 409.
  auto paid = action("deposit-pay", Json::object(), worker);
  ASSERT_EQ(paid.status, 200) << paid.body;
  EXPECT_EQ(paid.json["depositCents"], 30000);
  EXPECT_FALSE(paid.json["depositWithdrawalBlocked"].get<bool>());
  EXPECT_EQ(action("deposit-pay", Json::object(), worker).status, 409);  // already in full

  // A return needs a non-empty note; the whole 30000 then waits as pendingDeposit, and a second
  // request while one is open is 409.
  EXPECT_EQ(action("deposit-return", {{"note", ""}}, worker).status, 422);
  auto asked = action("deposit-return", {{"note", "不再接单"}}, worker);
  ASSERT_EQ(asked.status, 200) << asked.body;
  EXPECT_EQ(asked.json["pendingDeposit"], 30000);
  EXPECT_TRUE(asked.json["depositWithdrawalBlocked"].get<bool>());
  EXPECT_EQ(action("deposit-return", {{"note", "再来一次"}}, worker).status, 409);
  std::string id = asked.json["deposits"][0]["id"];
  EXPECT_EQ(asked.json["deposits"][0]["status"], "待退审核");
  // While the return is open the worker takes no new orders.
  auto next = m.createId(player);
  ASSERT_EQ(m.payByChannel(player, next).json["state"], "paid");
  // While the return is under review, accepting a paid order is 403.
  EXPECT_EQ(m.act(worker, next, "accept").status, 403);

  // The review runs in order: complete before approve is 409, and after approve a failed refund
  // can still be completed.
  EXPECT_EQ(s.post("/api/dev/deposit-returns/" + id + "/complete", Json::object()).status, 409);  // not approved yet
  ASSERT_EQ(s.post("/api/dev/deposit-returns/" + id + "/approve", Json::object()).status, 200);
  ASSERT_EQ(s.post("/api/dev/deposit-returns/" + id + "/fail", Json::object()).status, 200);
  EXPECT_EQ(state(worker)["deposits"][0]["status"], "退款失败");
  auto done = s.post("/api/dev/deposit-returns/" + id + "/complete", Json::object());
  ASSERT_EQ(done.status, 200) << done.body;
  auto returned = state(worker);
  EXPECT_EQ(returned["depositCents"], 0);
  EXPECT_EQ(returned["pendingDeposit"], 0);
  EXPECT_EQ(returned["deposits"][0]["refundedCents"], 30000);
  // The part commission paid goes back to the withdrawable balance.
  EXPECT_EQ(returned["balance"]["available"], 3600);
  expectLedgerGreen("deposit");
}

TEST_F(FinanceActionsTest, ExitSettlementIsFoundAgainByItsRequestId) {
  // A new worker has neither a payout account nor a balance, and both blockers are listed in that
  // order.
  auto first = s.get("/api/finance/exit-settlement-precheck", worker.headers()).json;
  EXPECT_FALSE(first["canSettle"].get<bool>());
  std::vector<std::string> codes;
  for (const auto& b : first["blockers"]) codes.push_back(b["code"]);
  EXPECT_EQ(codes, (std::vector<std::string>{"payout_account", "no_balance"}));

  earn(1);
  ASSERT_EQ(action("payout-account", kAlipay, worker).status, 200);
  auto settling = s.get("/api/finance/exit-settlement-precheck", worker.headers()).json;
  // With an account saved and one order earned, the money still settling is the first blocker
  // until the 72 hours pass.
  EXPECT_EQ(settling["blockers"][0]["code"], "settling");
  m.advance(72 * 3600);
  auto ready = s.get("/api/finance/exit-settlement-precheck", worker.headers()).json;
  ASSERT_TRUE(ready["canSettle"].get<bool>()) << ready.dump();
  EXPECT_EQ(ready["amountCents"], 3600);  // below the ordinary 100-yuan minimum
  EXPECT_EQ(ready["payee"]["hasDetails"], true);

  Json body = {{"requestId", "exit-1"}, {"expectedAmountCents", 3600}, {"note", "计划注销"}};
  // The expected amount must match the settled 3600 exactly or the request is 409; a note of only
  // a space counts as empty and is 422.
  EXPECT_EQ(s.post("/api/finance/actions/withdraw-exit-settlement", {{"requestId", "exit-0"}, {"expectedAmountCents", 3599}, {"note", "x"}},
                   worker.headers()).status,
            409);
  EXPECT_EQ(s.post("/api/finance/actions/withdraw-exit-settlement", {{"requestId", "exit-0"}, {"expectedAmountCents", 3600}, {"note", " "}},
                   worker.headers()).status,
            422);
  // The answer is lost after the write: the receipt finds it, and the same request again
  // makes no second withdrawal.
  ASSERT_EQ(s.post("/api/dev/faults", {{"method", "POST"}, {"path", "/api/finance/actions/withdraw-exit-settlement"}, {"kind", "drop-after"}}).status, 201);
  EXPECT_EQ(s.post("/api/finance/actions/withdraw-exit-settlement", body, worker.headers()).status, 0);
  // The receipt finds the withdrawal by requestId for its own worker only: an unknown id or
  // another worker gets found false, and an id with a space is 422.
  auto receipt = s.get("/api/finance/exit-settlement-receipt?requestId=exit-1", worker.headers());
  ASSERT_EQ(receipt.status, 200);
  ASSERT_TRUE(receipt.json["found"].get<bool>()) << receipt.body;
  auto w = receipt.json["withdrawal"];
  EXPECT_EQ(w["workerId"], worker.id);
  EXPECT_EQ(w["cents"], 3600);
  EXPECT_EQ(w["purpose"], "exit_settlement");
  EXPECT_EQ(w["status"], "待审核");
  // The same body again answers with the same withdrawal id, and the list still has a single row
  // with nothing left available.
  auto again = s.post("/api/finance/actions/withdraw-exit-settlement", body, worker.headers());
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json["withdrawal"]["id"], w["id"]);
  auto after = state(worker);
  EXPECT_EQ(after["withdrawals"].size(), 1u);
  EXPECT_EQ(after["balance"]["available"], 0);
  EXPECT_EQ(s.get("/api/finance/exit-settlement-receipt?requestId=exit-2", worker.headers()).json["found"], false);
  auto other = m.worker("fa_exit_other", "另一个打手");
  EXPECT_EQ(s.get("/api/finance/exit-settlement-receipt?requestId=exit-1", other.headers()).json["found"], false);
  EXPECT_EQ(s.get("/api/finance/exit-settlement-receipt?requestId=a%20b", worker.headers()).status, 422);
  // Once the settlement has taken the balance, the precheck blocks again.
  auto blockedAgain = s.get("/api/finance/exit-settlement-precheck", worker.headers()).json;
  EXPECT_FALSE(blockedAgain["canSettle"].get<bool>());
  expectLedgerGreen("exit");
}

TEST_F(FinanceActionsTest, DeductionProofAndAppealBelongToTheirWorker) {
  earn(3);
  m.advance(72 * 3600);
  // Books a 20.00 deduction with a proof image; a proof that is a text file is refused with 422.
  auto booked = s.post("/api/dev/workers/" + worker.id + "/adjustments",
                       {{"kind", "扣款"}, {"amount", "20.00"}, {"reason", "迟到"}, {"proof", png()}});
  ASSERT_EQ(booked.status, 200) << booked.body;
  std::string id = booked.json["id"];
  EXPECT_TRUE(booked.json["hasProof"].get<bool>());
  auto other = m.worker("fa_proof_other", "旁人");
  EXPECT_EQ(s.get("/api/finance/adjustments/" + id + "/proof", worker.headers()).status, 200);
  EXPECT_EQ(s.get("/api/finance/adjustments/" + id + "/proof", other.headers()).status, 404);
  EXPECT_EQ(s.post("/api/dev/workers/" + worker.id + "/adjustments",
                   {{"kind", "扣款"}, {"amount", "1.00"}, {"reason", "x"}, {"proof", {{"name", "a.txt"}, {"data", "data:text/plain;base64,aGk="}}}})
                .status,
            422);

  // Filing an appeal marks the deduction as under review while its 2000 cents stay deducted: 10800
  // - 2000 = 8800.
  auto appeal = s.post("/api/requests", {{"kind", "扣款申诉"}, {"target", id}, {"description", "堵车"}, {"file", nullptr}}, worker.headers());
  ASSERT_EQ(appeal.status, 200) << appeal.body;
  auto row = state(worker)["adjustments"][0];
  EXPECT_EQ(row["appeal"], "申诉处理中");
  EXPECT_EQ(state(worker)["balance"]["available"], 10800 - 2000);
  // An uphold decision gives the 2000 cents back, so the balance returns to 10800.
  ASSERT_EQ(s.post("/api/dev/requests/" + appeal.json["id"].get<std::string>() + "/reply", {{"reply", "已核实"}, {"decision", "uphold"}}).status, 200);
  auto answered = state(worker);
  EXPECT_EQ(answered["adjustments"][0]["reply"], "已核实");
  EXPECT_EQ(answered["balance"]["available"], 10800);
  expectLedgerGreen("appeal");
}

}  // namespace
}  // namespace orvex::test
