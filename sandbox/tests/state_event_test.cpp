// Every order status against every client action: the legal ones move the order where the
// table below says, the others are refused (409 state, 403 role, 404 no relation) with a
// `detail` and change nothing — not the order, not its revision, not the ledger.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "market_fixture.h"
#include "ledger/ledger.h"
#include "orders/orders.h"

namespace orvex::test {
namespace {

enum Who { kPlayer, kCrew, kOutsider, kInvitee };

struct Event {
  const char* action;
  Who who;
};

const Event kEvents[] = {
    {"payment", kPlayer},     {"acceptance", kPlayer},   {"reject-completion", kPlayer},
    {"refund", kPlayer},      {"complaint", kPlayer},    {"cancel-order", kPlayer},
    {"accept", kOutsider},    {"respond", kInvitee},     {"reject", kInvitee},
    {"invite-teammate", kCrew}, {"open-teammate-seat", kCrew}, {"start", kCrew},
    {"progress", kCrew},      {"completion", kCrew},     {"resubmit", kCrew},
    {"postpone", kCrew},      {"transfer", kCrew},       {"service-exception", kCrew},
};

// The legal moves of a single-worker order: (status, action) → the status it ends in.
const std::map<std::pair<std::string, std::string>, std::string> kLegal = {
    {{"待付款", "payment"}, "待接单"},
    {{"待付款", "cancel-order"}, "已取消"},
    {{"待接单", "accept"}, "已接单"},
    {{"待接单", "refund"}, "售后中"},
    {{"待接单", "complaint"}, "售后中"},
    {{"待接单", "cancel-order"}, "退款处理中"},
    {{"待打手确认", "respond"}, "已接单"},
    {{"待打手确认", "reject"}, "待接单"},
    {{"待打手确认", "refund"}, "售后中"},
    {{"待打手确认", "complaint"}, "售后中"},
    {{"待打手确认", "cancel-order"}, "退款处理中"},
    {{"已接单", "start"}, "服务中"},
    {{"已接单", "postpone"}, "已接单"},
    {{"已接单", "transfer"}, "已接单"},
    {{"已接单", "service-exception"}, "已接单"},
    {{"已接单", "refund"}, "售后中"},
    {{"已接单", "complaint"}, "售后中"},
    {{"已接单", "cancel-order"}, "售后中"},
    {{"服务中", "progress"}, "服务中"},
    {{"服务中", "completion"}, "待验收"},
    {{"服务中", "postpone"}, "服务中"},
    {{"服务中", "transfer"}, "服务中"},
    {{"服务中", "service-exception"}, "服务中"},
    {{"服务中", "refund"}, "售后中"},
    {{"服务中", "complaint"}, "售后中"},
    {{"待验收", "acceptance"}, "已完成"},
    {{"待验收", "reject-completion"}, "待补充凭证"},
    {{"待验收", "refund"}, "售后中"},
    {{"待验收", "complaint"}, "售后中"},
    {{"待补充凭证", "resubmit"}, "待验收"},
    {{"待补充凭证", "refund"}, "售后中"},
    {{"待补充凭证", "complaint"}, "售后中"},
    {{"已完成", "refund"}, "售后中"},
    {{"已完成", "complaint"}, "售后中"},
};

class StateEventTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  Market m{sandbox};
  Person player = m.player("se-player", "状态玩家");
  Person crew = m.worker("se-crew", "状态打手");
  int crews = 0;
  Person outsider = m.worker("se-outsider", "大厅打手");
  Person invitee = m.worker("se-invitee", "受邀打手");

  void SetUp() override {
    sandbox.app().clock().freeze();
    m.recharge(player, 1'000'000);
  }

  void step(const Reply& r, const char* what) { ASSERT_EQ(r.status, 200) << what << ": " << r.body; }

  // A fresh order in `status`, reached the way clients and the back office reach it.
  std::string reach(const std::string& status) {
    auto id = m.createId(player);
    if (status == "待付款") return id;
    if (status == "已取消") {
      step(m.act(player, id, "cancel-order", cancelBody("automatic")), "cancel");
      return id;
    }
    step(m.act(player, id, "payment", body("待付款", "payment", id)), "pay");
    if (status == "待接单") return id;
    if (status == "待打手确认") {
      step(sandbox.post("/api/dev/orders/" + id + "/dispatch", {{"workerId", invitee.id}}), "dispatch");
      return id;
    }
    // A worker carries only so many orders at once: each reached order gets its own crew.
    crew = m.worker("se-crew-" + std::to_string(++crews), "状态打手" + std::to_string(crews));
    step(m.act(crew, id, "accept"), "accept");
    if (status == "已接单") return id;
    if (status == "售后中" || status == "退款处理中" || status == "退款失败" || status == "已退款") {
      step(m.act(player, id, "refund", {{"退款原因", "其他原因"}}), "refund");
      if (status == "售后中") return id;
      step(sandbox.post("/api/dev/orders/" + id + "/aftersale", {{"decision", "refund"}, {"failRefund", status == "退款失败"}}),
           "decide");
      if (status != "退款处理中") m.advance(60);
      return id;
    }
    step(m.act(crew, id, "start"), "start");
    if (status == "服务中") return id;
    step(m.act(crew, id, "completion", {{"结单说明", "完成"}, {"files", evidence()}}), "completion");
    if (status == "待验收") return id;
    if (status == "待补充凭证") {
      step(m.act(player, id, "reject-completion", {{"补充类型", "补交凭证"}, {"补充要求", "再来一张"}}), "reject");
      return id;
    }
    step(m.act(player, id, "acceptance"), "acceptance");
    return id;  // 已完成
  }

  static Json cancelBody(const std::string& kind) {
    return {{"expectedKind", kind}, {"reason", "选错服务"}, {"note", ""}, {"取消原因", "选错服务"}, {"补充说明", ""}};
  }

  // A body that passes the action's own checks, so only the state and the role decide.
  // The amount is the order's own: the player's spending here earns a member discount.
  Json body(const std::string& status, const std::string& action, const std::string& id) {
    if (action == "payment") return {{"channel", "wallet"}, {"expectedCents", *ledger::yuanToCents(m.order(id)["amount"])}};
    if (action == "reject-completion") return {{"补充类型", "补交凭证"}, {"补充要求", "再来一张"}};
    if (action == "refund") return {{"退款原因", "其他原因"}, {"问题描述", "说明"}};
    if (action == "complaint") return {{"问题类型", "服务质量"}, {"问题说明", "说明"}};
    if (action == "cancel-order") {
      bool accepted = status != "待付款" && status != "待接单" && status != "待打手确认";
      return cancelBody(accepted ? "aftersale" : "automatic");
    }
    if (action == "reject") return {{"拒绝原因", "时间冲突"}};
    if (action == "invite-teammate") return {{"teammateId", outsider.id}, {"expectedInvitationId", nullptr}};
    if (action == "open-teammate-seat") return {{"expectedInvitationId", nullptr}};
    if (action == "progress") return {{"进度百分比", 50}, {"本次进展", "过半"}};
    if (action == "completion") return {{"结单说明", "完成"}, {"files", evidence()}};
    if (action == "resubmit") return {{"补充说明", "补上"}, {"files", evidence()}};
    if (action == "postpone") return {{"延长时间", "30分钟"}, {"延长原因", "掉线"}};
    if (action == "transfer") return {{"申请类型", "申请转单"}, {"申请原因", "有事"}};
    if (action == "service-exception") return {{"异常类型", "网络异常"}, {"情况说明", "断线"}};
    return Json::object();
  }

  const Person& person(Who who) {
    switch (who) {
      case kPlayer: return player;
      case kCrew: return crew;
      case kOutsider: return outsider;
      default: return invitee;
    }
  }
};

TEST_F(StateEventTest, EveryStatusAgainstEveryAction) {
  for (const char* status : orders::kStatuses) {
    std::string fixture = reach(status);
    ASSERT_EQ(m.order(fixture)["status"], status) << "could not reach " << status;
    for (const auto& e : kEvents) {
      SCOPED_TRACE(std::string(status) + " × " + e.action);
      auto legal = kLegal.find({status, e.action});
      // A legal move gets an order of its own; a refusal must leave the shared one as it was.
      std::string id = legal != kLegal.end() ? reach(status) : fixture;
      auto before = m.order(id);
      auto r = m.act(person(e.who), id, e.action, body(status, e.action, id));
      auto after = m.order(id);
      if (legal != kLegal.end()) {
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(after["status"], legal->second);
        EXPECT_GT(after["revision"].get<int>(), before["revision"].get<int>());
      } else {
        EXPECT_TRUE(r.status == 409 || r.status == 403 || r.status == 404) << r.status << " " << r.body;
        EXPECT_TRUE(hasDetail(r)) << r.body;
        EXPECT_EQ(after["status"], before["status"]);
        EXPECT_EQ(after["revision"], before["revision"]);
        EXPECT_EQ(after["history"], before["history"]);
      }
    }
  }
  EXPECT_EQ(m.ledger()["ok"], true) << m.ledger().dump();
}

// The table the service runs agrees with the one above for the owner and the crew.
TEST(StateEventTableTest, TheServiceTableMatchesTheLegalMoves) {
  for (const char* status : orders::kStatuses)
    for (const auto& e : kEvents) {
      // Taking a seat depends on the roster as much as the status; the HTTP table covers it.
      if (e.who != kPlayer && e.who != kCrew) continue;
      unsigned relation = e.who == kPlayer ? orders::kOwner : orders::kAccepted;
      bool expected = kLegal.count({status, e.action}) > 0;
      // The seat actions need a two-person order, which the single-worker table leaves out.
      if (std::string_view(e.action) == "invite-teammate" || std::string_view(e.action) == "open-teammate-seat") continue;
      EXPECT_EQ(orders::Orders::allowed(status, e.action, relation), expected) << status << " × " << e.action;
    }
}

}  // namespace
}  // namespace orvex::test
