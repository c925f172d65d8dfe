// The polled order lists read many orders at once; each entry must be exactly what the same
// reader gets for that one order, whatever the mix of crews, reservations, evidence,
// requests and money around it.
#include <gtest/gtest.h>

#include <set>

#include "market_fixture.h"

namespace orvex::test {
namespace {

class OrderListsTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  Market m{sandbox};
  Person player = m.player("lists-player", "列表玩家");
  Person other = m.player("lists-other", "另一位玩家");
  Person worker = m.worker("lists-worker", "列表打手");
  Person mate = m.worker("lists-mate", "列表队友");
  Person third = m.worker("lists-third", "第三位打手");

  std::string paid(const Person& who, int required = 1) {
    auto id = m.createId(who, required);
    EXPECT_EQ(m.payByChannel(who, id).json["state"], "paid");
    return id;
  }
  void ok(const Reply& r, const char* step) { ASSERT_EQ(r.status, 200) << step << ": " << r.body; }

  Json single(const Person& who, unsigned kind, const std::string& id) {
    auto conn = sandbox.app().database().lease();
    auto view = sandbox.app().market().orders().orderFor(
        *conn, id, orders::Actor{kind, std::stoll(who.id), who.name});
    return view ? *view : Json();
  }
  void expectListMatchesSingles(const Person& who, unsigned kind) {
    auto list = sandbox.get("/api/orders", who.headers());
    ASSERT_EQ(list.status, 200) << list.body;
    ASSERT_TRUE(list.json.is_array());
    for (const auto& entry : list.json) {
      SCOPED_TRACE(who.name + " " + entry["id"].get<std::string>());
      EXPECT_EQ(entry, single(who, kind, entry["id"])) << entry.dump();
    }
  }
};

TEST_F(OrderListsTest, EachListEntryIsTheSingleOrderView) {
  // Open pool orders, one of them a two-person order with a seat taken and one reserved.
  paid(player);
  paid(other);
  m.createId(player);  // unpaid: never in the pool
  auto pair = paid(player, 2);
  ok(m.act(worker, pair, "accept", {{"teammateId", mate.id}, {"expectedInvitationId", nullptr}}), "reserve");

  // Running with progress evidence and a filed request.
  auto running = paid(other);
  ok(m.act(third, running, "accept"), "accept");
  ok(m.act(third, running, "start"), "start");
  ok(m.act(third, running, "progress", {{"进度百分比", "40"}, {"本次进展", "一局"}, {"files", evidence(1)}}), "progress");
  ok(m.act(third, running, "postpone", {{"延长时间", "1小时"}, {"延长原因", "对局延长"}}), "postpone");

  // Completed, sent back for more evidence, resubmitted, accepted: two completions and money.
  auto done = paid(player);
  ok(m.act(worker, done, "accept"), "accept");
  ok(m.act(worker, done, "start"), "start");
  ok(m.act(worker, done, "completion", {{"结单说明", "第一次"}, {"files", evidence(1)}}), "completion");
  ok(m.act(player, done, "reject-completion", {{"补充类型", "补交凭证"}, {"补充要求", "请补充截图"}}), "reject-completion");
  ok(m.act(worker, done, "resubmit", {{"补充说明", "第二次"}, {"files", evidence(3)}}), "resubmit");
  ok(m.act(player, done, "acceptance"), "acceptance");
  m.advance(4 * 24 * 3600);

  // Under after-sales, with the evidence the player sent.
  auto disputed = paid(player);
  ok(m.act(mate, disputed, "accept"), "accept disputed");
  ok(m.act(mate, disputed, "start"), "start disputed");
  ok(m.act(mate, disputed, "completion", {{"结单说明", "完成"}, {"files", evidence(1)}}), "completion disputed");
  ok(m.act(player, disputed, "refund", {{"退款原因", "服务中断"}, {"问题描述", "中途掉线"}, {"files", evidence(1)}}),
     "refund");

  // Another worker's running order must not leak into this worker's list.
  auto elsewhere = paid(other);
  ok(m.act(third, elsewhere, "accept"), "accept elsewhere");

  for (const auto& who : {worker, mate, third}) expectListMatchesSingles(who, orders::kPool);
  for (const auto& who : {player, other}) expectListMatchesSingles(who, orders::kOwner);

  // What each list holds: the crew's own orders, reservations and the open pool.
  auto ids = [&](const Person& who) {
    std::set<std::string> out;
    for (const auto& o : sandbox.get("/api/orders", who.headers()).json) out.insert(o["id"]);
    return out;
  };
  EXPECT_TRUE(ids(mate).count(pair));
  EXPECT_TRUE(ids(worker).count(done));
  EXPECT_FALSE(ids(worker).count(running));
  EXPECT_FALSE(ids(worker).count(elsewhere));
  EXPECT_TRUE(ids(third).count(running));
}

}  // namespace
}  // namespace orvex::test
