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
    if (kind == orders::kPool) {
      // The answer is written from kept pieces: byte for byte the list built in full.
      auto conn = sandbox.app().database().read();
      auto full = sandbox.app().market().orders().workerOrders(*conn, std::stoll(who.id));
      EXPECT_EQ(list.body, full.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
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

// The worker's list keeps the entries of orders the viewer has no part in; every change of an
// order, through the order's actions or any other write to its rows or its money, must show.
TEST_F(OrderListsTest, PoolEntriesFollowEveryChangeOfTheirOrder) {
  paid(player);  // never changed: its kept entry serves every poll
  auto pair = paid(other, 2);
  auto reserved = paid(player, 2);
  auto viewers = {third, worker, mate};
  auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    for (const auto& who : viewers) expectListMatchesSingles(who, orders::kPool);
  };
  check("open pool");

  // The order's own actions: a seat taken, a teammate's seat reserved, declined, opened.
  ok(m.act(worker, pair, "accept"), "take a seat");
  check("seat taken");
  auto lead = m.act(worker, reserved, "accept", {{"teammateId", mate.id}, {"expectedInvitationId", nullptr}});
  ok(lead, "reserve");
  check("seat reserved");
  ok(m.act(mate, reserved, "reject",
           {{"拒绝原因", "时间冲突"}, {"teammateInvitationId", lead.json["teammateReservation"]["invitationId"]}}),
     "decline");
  check("reservation declined");
  ok(m.act(worker, reserved, "open-teammate-seat",
           {{"expectedInvitationId", lead.json["teammateReservation"]["invitationId"]}}),
     "open the seat");
  check("seat opened");

  // Writes that go around the order's actions, one per table the view reads.
  const struct {
    const char* what;
    const char* sql;  // ?1 the order, ?2 an account
  } writes[] = {
      {"order row", "UPDATE orders SET note = '后台改过的需求' WHERE id = ?1 AND ?2 > 0"},
      {"crew", "UPDATE order_participants SET name = '改名打手' WHERE order_id = ?1 AND ?2 > 0"},
      {"reservation", "UPDATE order_reservations SET teammate_name = '改名队友' WHERE order_id = ?1 AND ?2 > 0"},
      {"history added", "INSERT INTO order_history (order_id, label, detail, at_ms) VALUES (?1, '后台备注', '', ?2)"},
      {"history removed", "DELETE FROM order_history WHERE order_id = ?1 AND label = '后台备注' AND ?2 > 0"},
      {"completion", "INSERT INTO order_completions (order_id, worker_name, description, created_ms) VALUES (?1, '某人', '说明', ?2)"},
      {"after-sale", "INSERT INTO order_aftersales (order_id, kind, category, requested_cents, opened_ms, return_status) "
                     "VALUES (?1, 'complaint', '服务质量', 0, ?2, '待接单')"},
      {"cancellation", "INSERT INTO order_cancellations (order_id, kind, state, message, created_ms) "
                       "VALUES (?1, 'automatic', 'cancelled', '后台取消', ?2)"},
      {"file", "INSERT INTO order_files (id, order_id, stage, name, mime, size_bytes, bytes, created_ms) "
               "VALUES ('F' || ?1, ?1, 'request', 'a.png', 'image/png', 1, x'00', ?2)"},
      {"request", "INSERT INTO order_requests (order_id, kind, type, worker_id, worker_name, note, created_ms) "
                  "VALUES (?1, 'exception', '服务异常', ?2, '某人', '', 0)"},
      {"payment", "UPDATE payment_attempts SET amount_cents = amount_cents + 1 WHERE order_id = ?1 AND ?2 > 0"},
      {"refund", "INSERT INTO refunds (id, order_id, account_id, amount_cents, channel, state, created_ms, completed_ms) "
                 "VALUES ('RF' || ?1, ?1, ?2, 100, 'alipay', 'succeeded', 0, 0)"},
  };
  for (const auto& write : writes) {
    for (const auto& id : {pair, reserved}) {
      auto conn = sandbox.app().database().lease();
      auto st = conn->prepare(write.sql);
      st.bind(1, id).bind(2, static_cast<std::int64_t>(std::stoll(worker.id)));
      st.run();
    }
    check(write.what);
  }
}

// A worker's whole answer is kept until the next commit; writes to what it reads besides the
// orders (the worker's own qualification), made outside any transaction, must show too.
TEST_F(OrderListsTest, AnAnswerFollowsWritesToTheViewersQualification) {
  auto open = paid(player);
  auto canTake = [&] {
    auto list = sandbox.get("/api/orders", worker.headers());
    EXPECT_EQ(list.status, 200) << list.body;
    for (const auto& entry : list.json)
      if (entry["id"] == open) return entry["canAcceptOrder"];
    ADD_FAILURE() << "the open order is not in the list";
    return Json();
  };
  auto write = [&](const char* sql) {
    auto conn = sandbox.app().database().lease();
    conn->prepare(sql).bind(1, static_cast<std::int64_t>(std::stoll(worker.id))).run();
  };
  EXPECT_EQ(canTake(), true);
  EXPECT_EQ(canTake(), true) << "the same answer again";
  write("UPDATE worker_profiles SET status = '休息中' WHERE account_id = ?1");
  EXPECT_EQ(canTake(), false);
  expectListMatchesSingles(worker, orders::kPool);
  write("UPDATE worker_profiles SET status = '可接单' WHERE account_id = ?1");
  EXPECT_EQ(canTake(), true);
  write("UPDATE worker_profiles SET realname_verified = 0 WHERE account_id = ?1");
  EXPECT_EQ(canTake(), false);
  expectListMatchesSingles(worker, orders::kPool);
}

}  // namespace
}  // namespace orvex::test
