// Thousands of mixed operations by several players and workers, with injected faults
// (an error after the commit, a dropped answer, an error before anything ran) and retries
// under the same requestId. After every step the ledger check holds and the records show
// each logical write took effect at most once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <random>

#include "ledger/ledger.h"
#include "market_fixture.h"

namespace orvex::test {
namespace {

// Expected per-order counts kept by the test and compared in verify with rows in the store. Each
// counter rises only when the matching action answered 200, so a retry that the service absorbs
// must leave exactly one row.
struct OrderModel {
  std::string id;
  // Index into players, not an account id; verify sums spending per index.
  size_t player = 0;
  // Booked price in cents, taken from the create reply; verify multiplies it by payments.
  std::int64_t amountCents = 0;
  int payments = 0;     // successful logical payments
  int completions = 0;  // completion + resubmit
  // Refunds, complaints and after-sale cancellations that answered 200; each must leave one
  // order_aftersales row.
  int afterSales = 0;
  // Postpone and service-exception actions that answered 200, matched against order_requests rows.
  int requests = 0;
};

class ModelTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  Market m{sandbox};
  std::vector<Person> players, workers;
  // Keyed by order id. ids keeps insertion order so pick can index it, and gains an id only the
  // first time it is seen.
  std::map<std::string, OrderModel> orders;
  std::vector<std::string> ids;
  // Per player index: cents credited at setup, cents spent on gifts, and the numbers of delivered
  // gifts and paid memberships.
  std::map<size_t, std::int64_t> recharged;
  std::map<size_t, std::int64_t> giftsSpent, giftsSent, membershipsPaid;
  // A fixed seed, so every run draws the same actions, faults and amounts.
  std::mt19937 rng{20261213};
  // Totals checked after the loop to show that faults really struck and were retried.
  int faultsInjected = 0, retries = 0;

  // Uniform over 0 to n-1; n must be positive. For example, pick(3) yields 0, 1 or 2.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

  // Runs a SELECT with one placeholder that yields one integer, binding the given id. Also used
  // with account ids, on a leased connection outside any transaction.
  std::int64_t count(const std::string& sql, const std::string& orderId) {
    auto conn = sandbox.app().database().lease();
    auto st = conn->prepare(sql);
    st.bind(1, orderId);
    st.step();
    return st.integer(0);
  }

  // Sends a write the way the client's write-once runner does: a fault may strike, and an
  // unknown outcome (5xx or no answer) is repeated with the same requestId.
  Reply write(const std::function<Reply(const std::string&)>& send, const std::string& pathPattern) {
    // Drawn once before the loop, so every retry of this logical write carries the same requestId.
    std::string requestId = nextRequestId();
    // One write in four gets a fault rule on its own path. The kinds are, in order, an error after
    // the commit, a dropped answer, and an error before anything ran.
    if (chance(0.25)) {
      static const char* kinds[] = {"error-after", "drop-after", "error-before"};
      // With times set to 1 the rule fires once, so the next attempt reaches the service unharmed.
      auto rule = sandbox.post("/api/dev/faults", {{"method", "POST"}, {"path", pathPattern}, {"kind", kinds[pick(3)]}, {"times", 1}});
      EXPECT_EQ(rule.status, 201) << rule.body;
      ++faultsInjected;
    }
    Reply r;
    // Up to four sends. Status 0 (no answer) or any 5xx is an unknown outcome and is repeated; any
    // status below 500 ends the loop.
    for (int attempt = 0; attempt < 4; ++attempt) {
      r = send(requestId);
      if (r.status != 0 && r.status < 500) break;
      ++retries;
    }
    // An outcome still unknown after four attempts fails the test instead of being taken as a
    // refusal.
    EXPECT_NE(r.status, 0);
    EXPECT_LT(r.status, 500) << r.body;
    return r;
  }

  void verify(const std::string& step) {
    auto check = m.ledger();
    ASSERT_EQ(check["ok"], true) << step << ": " << check.dump();
    for (const auto& [id, o] : orders) {
      SCOPED_TRACE(step + " · " + id);
      // One paid attempt per logical payment: a payment committed before a dropped answer and then
      // retried must not add a second.
      ASSERT_EQ(count("SELECT COUNT(*) FROM payment_attempts WHERE order_id = ? AND state = 'paid'", id), o.payments);
      ASSERT_EQ(count("SELECT COUNT(*) FROM order_completions WHERE order_id = ?", id), o.completions);
      ASSERT_EQ(count("SELECT COUNT(*) FROM order_aftersales WHERE order_id = ?", id), o.afterSales);
      ASSERT_EQ(count("SELECT COUNT(*) FROM order_requests WHERE order_id = ?", id), o.requests);
      // At most one settlement journal per order, whatever mix of retries, refunds and decisions
      // reached it.
      ASSERT_LE(count("SELECT COUNT(*) FROM ledger_journals WHERE order_id = ? AND kind = 'order_settlement'", id), 1);
    }
    for (size_t p = 0; p < players.size(); ++p) {
      // Delivered gift records from this player must equal the gift writes that answered 200, one
      // record per write whatever the quantity.
      ASSERT_EQ(count("SELECT COUNT(*) FROM gift_records WHERE sender_id = ? AND status = '已送达'", players[p].id),
                giftsSent[p])
          << step << " · player " << p;
      ASSERT_EQ(count("SELECT COUNT(*) FROM payment_attempts WHERE account_id = ? AND kind = 'membership' AND state = 'paid'",
                      players[p].id),
                membershipsPaid[p])
          << step << " · player " << p;
      // What came in, less what was paid, plus what came back: the balance, to the cent.
      std::int64_t spent = 0, back = 0;
      // Expected balance is recharged, minus each order's price times its payments, plus succeeded
      // refunds, minus gift spending. For example, 2,000,000 − 4,500 + 4,500 − 1,040 = 1,998,960
      // for one paid and refunded order and two roses. Memberships are left out of the sum, so a
      // channel-paid membership must not move the balance.
      for (const auto& [id, o] : orders)
        if (o.player == p) {
          spent += o.payments * o.amountCents;
          back += count("SELECT COALESCE(SUM(amount_cents), 0) FROM refunds WHERE order_id = ? AND state = 'succeeded'", id);
        }
      // Read through the player's own session, which is why the clock step opens fresh sessions.
      auto reply = sandbox.get("/api/wallet/balance", players[p].headers());
      ASSERT_EQ(reply.status, 200) << step << ": " << reply.body;
      auto balance = reply.json["balanceCents"].get<std::int64_t>();
      ASSERT_EQ(balance, recharged[p] - spent + back - giftsSpent[p]) << step << " · player " << p;
    }
  }
};

TEST_F(ModelTest, MixedOperationsWithFaultsAndRetriesKeepTheBooks) {
  // Only the steps move time, so a slow machine meets the same due events as a fast one.
  sandbox.app().clock().freeze();
  // Three players, each credited 2,000,000 cents, and three workers; later steps index workers
  // with pick(3).
  for (int i = 0; i < 3; ++i) {
    players.push_back(m.player("model-p" + std::to_string(i), "模型玩家" + std::to_string(i)));
    m.recharge(players.back(), 2'000'000);
    recharged[i] = 2'000'000;
    workers.push_back(m.worker("model-w" + std::to_string(i), "模型打手" + std::to_string(i)));
  }
  const char* reasons[] = {"未按约定服务", "服务中断", "其他原因"};
  const int steps = 1500;
  for (int stepNo = 0; stepNo < steps; ++stepNo) {
    std::string label = "step " + std::to_string(stepNo);
    int roll = pick(100);
    // Until four orders exist every step creates one. After that, rolls 0–11 create, 12–15 move
    // the clock, 16–18 send a gift, 19 buys a membership, and 20–99 act on an order.
    if (ids.size() < 4 || roll < 12) {
      size_t p = pick(static_cast<int>(players.size()));
      int quantity = 1 + pick(3);
      int required = chance(0.3) ? 2 : 1;
      auto r = write([&](const std::string& rid) { return m.create(players[p], required, quantity, rid); }, "/api/orders");
      ASSERT_EQ(r.status, 201) << r.body;
      std::string id = r.json["id"];
      if (!orders.count(id)) ids.push_back(id);
      auto booked = ledger::yuanToCents(r.json["amount"]);
      // yuanToCents gives an empty result for an unreadable amount, which fails here. The cap is
      // ¥45.00 per unit, so quantity 3 allows at most 13,500 cents.
      ASSERT_TRUE(booked && *booked > 0 && *booked <= 4500LL * quantity) << r.body;
      orders[id] = {id, p, *booked};
      verify(label + " create");
      continue;
    }
    if (roll < 16) {
      // Half the time 60–959 seconds, otherwise 1–30 whole hours.
      m.advance(chance(0.5) ? 60 + pick(900) : 3600 * (1 + pick(30)));
      // Sessions live a week; the people sign in again as time runs on.
      for (auto* group : {&players, &workers})
        for (auto& person : *group) {
          // Opens a session through auth directly inside a transaction rather than logging in. The
          // new token replaces the old one, so later headers() use it.
          auto tx = sandbox.app().database().begin();
          auto account = sandbox.app().auth().findById(tx.connection(), *orvex::store::AccountId::parse(person.id));
          person.token = sandbox.app().auth().openSession(tx.connection(), *account, person.workspace);
          tx.commit();
        }
      verify(label + " clock");
      continue;
    }
    if (roll < 19) {
      // A gift from the balance, through the write-once door with its faults.
      size_t p = pick(static_cast<int>(players.size()));
      int quantity = 1 + pick(3);
      const std::string recipient = workers[pick(3)].name;
      auto r = write([&](const std::string& rid) {
        return sandbox.post("/api/gift-records",
                            {{"giftId", "gift-rose"}, {"recipient", recipient}, {"quantity", quantity},
                             {"message", ""}, {"payment", "账户余额"}, {"expectedPrice", "5.20"}, {"requestId", rid}},
                            players[p].headers());
      }, "/api/gift-records");
      ASSERT_EQ(r.status, 200) << r.body;
      // 520 cents per rose, matching expectedPrice "5.20"; for example, quantity 3 costs 1,560
      // cents.
      giftsSpent[p] += 520LL * quantity;
      ++giftsSent[p];
      verify(label + " gift");
      continue;
    }
    if (roll < 20) {
      // A membership through a channel attempt the provider confirms, twice.
      size_t p = pick(static_cast<int>(players.size()));
      // Sent once without a fault rule; the test exercises only the provider's duplicate
      // confirmation here.
      auto attempt = sandbox.post("/api/channels/payments",
                                  {{"kind", "membership"}, {"channel", "wechat"}, {"level", 1}, {"expectedCents", 1900},
                                   {"requestId", nextRequestId()}},
                                  players[p].headers());
      ASSERT_EQ(attempt.status, 200) << attempt.body;
      // The confirmation arrives twice and both answers say paid. verify then expects only one
      // more paid membership attempt.
      for (int i = 0; i < 2; ++i)
        ASSERT_EQ(sandbox.send("POST", "/api/dev/payments/" + attempt.json["id"].get<std::string>() + "/pay").json["state"],
                  "paid");
      ++membershipsPaid[p];
      verify(label + " membership");
      continue;
    }
    // Any known order may be picked, closed ones included, so refusals are exercised too.
    auto& o = orders[ids[pick(static_cast<int>(ids.size()))]];
    // The view taken before the action; its revision is compared after a refusal.
    auto view = m.order(o.id);
    std::string status = view["status"];
    const Person& owner = players[o.player];
    // The crew member who acts, or a random worker trying their luck.
    const Person* worker = &workers[pick(static_cast<int>(workers.size()))];
    // Each participant of the order replaces the random worker with 85% chance, so the last match
    // that succeeds acts.
    for (const auto& w : workers)
      for (const auto& p : view["participants"])
        if (p["id"] == w.id && chance(0.85)) worker = &w;

    std::string action;
    const Person* who = &owner;
    Json body = Json::object();
    if (status == "待付款") {
      action = chance(0.85) ? "payment" : "cancel-order";
    } else if (status == "待接单" || status == "待打手确认") {
      action = chance(0.8) ? "accept" : (chance(0.5) ? "cancel-order" : "refund");
    } else if (status == "已接单") {
      action = chance(0.7) ? "start" : (chance(0.5) ? "postpone" : "cancel-order");
    } else if (status == "服务中") {
      int r = pick(10);
      action = r < 5 ? "completion" : r < 7 ? "progress" : r < 8 ? "service-exception" : "complaint";
    } else if (status == "待验收") {
      int r = pick(10);
      action = r < 6 ? "acceptance" : r < 8 ? "reject-completion" : "refund";
    } else if (status == "待补充凭证") {
      action = chance(0.8) ? "resubmit" : "refund";
    } else if (status == "已完成") {
      action = "refund";
    } else if (status == "售后中") {
      action = "decide";
    } else if (status == "退款失败") {
      action = "reconcile";
    } else {
      action = chance(0.5) ? "acceptance" : "start";  // closed orders: everything must be refused
    }
    // Actions sent by the crew; every other action is sent by the order's owner.
    static const std::set<std::string> workerActions = {"accept", "start", "postpone", "completion", "progress",
                                                        "service-exception", "resubmit"};
    if (workerActions.count(action)) who = worker;
    // One step in twenty sends from a randomly chosen side, so wrong-actor refusals occur.
    if (chance(0.05)) who = chance(0.5) ? worker : &owner;  // the wrong side now and then

    // The model's booked price is sent as the expected amount.
    if (action == "payment") body = {{"channel", "wallet"}, {"expectedCents", o.amountCents}};
    if (action == "cancel-order") {
      // Any accepted participant makes this an after-sale cancellation, and only that kind is
      // counted in afterSales.
      bool accepted = false;
      for (const auto& p : view["participants"]) accepted |= p["status"] == "accepted";
      body = {{"expectedKind", accepted ? "aftersale" : "automatic"}, {"reason", "时间安排有变"}, {"note", ""}};
    }
    if (action == "refund") body = {{"退款原因", reasons[pick(3)]}};
    if (action == "complaint") body = {{"问题类型", "服务质量"}, {"问题说明", "不满意"}};
    if (action == "postpone") body = {{"延长时间", "1小时"}, {"延长原因", "掉线"}};
    if (action == "service-exception") body = {{"异常类型", "网络异常"}, {"情况说明", "断线"}};
    if (action == "progress") body = {{"进度百分比", pick(101)}, {"本次进展", "推进中"}};
    if (action == "completion") body = {{"结单说明", "完成"}, {"files", evidence(1 + pick(2))}};
    if (action == "resubmit") body = {{"补充说明", "补上"}, {"files", evidence()}};
    if (action == "reject-completion") body = {{"补充类型", "补充服务"}, {"补充要求", "再打一局"}};

    Reply r;
    // Decisions and reconciliation go through the dev routes without faults. Deciding refunds 60%
    // of the time, and a fifth of those refunds are set to fail.
    if (action == "decide") {
      Json decision = chance(0.6) ? Json{{"decision", "refund"}, {"failRefund", chance(0.2)}} : Json{{"decision", "reject"}};
      r = sandbox.post("/api/dev/orders/" + o.id + "/aftersale", decision);
    } else if (action == "reconcile") {
      r = sandbox.post("/api/orders/" + o.id + "/cancellation/reconcile", Json::object(), owner.headers());
      // When the owner's reconcile answers 409, the dev route reconciles instead.
      if (r.status == 409) r = sandbox.send("POST", "/api/dev/orders/" + o.id + "/reconcile");
    } else {
      r = write([&](const std::string& rid) { return m.act(*who, o.id, action, body, rid); },
                "/api/orders/" + o.id + "/actions/" + action);
    }
    auto after = m.order(o.id);
    // Only a 200 moves the model, and each boolean adds 0 or 1 to its counter.
    if (r.status == 200) {
      o.payments += action == "payment";
      o.completions += action == "completion" || action == "resubmit";
      o.afterSales += action == "refund" || action == "complaint" ||
                      (action == "cancel-order" && body["expectedKind"] == "aftersale");
      o.requests += action == "postpone" || action == "service-exception";
    } else {
      // A refusal must be one of these statuses and must leave the revision untouched, even when a
      // fault struck before it.
      ASSERT_TRUE(r.status == 403 || r.status == 404 || r.status == 409 || r.status == 422)
          << label << " " << action << ": " << r.status << " " << r.body;
      ASSERT_EQ(after["revision"], view["revision"]) << label << " " << action << " changed a refused order";
    }
    verify(label + " " + action);
  }
  // The faults did strike and were ridden out.
  EXPECT_GT(faultsInjected, 100);
  // With a quarter of the writes faulted, these floors show that the fault paths ran.
  EXPECT_GT(retries, 50);
  // At least six distinct final statuses show that the walk reached many parts of an order's life.
  std::map<std::string, int> statuses;
  for (const auto& id : ids) ++statuses[m.order(id)["status"].get<std::string>()];
  EXPECT_GE(statuses.size(), 6u);
}

}  // namespace
}  // namespace orvex::test
