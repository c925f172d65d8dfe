/*
 * Provides test helpers that drive the sandbox through its HTTP and dev endpoints. Market creates
 * players and workers, prices and creates orders, pays them, posts order actions, and moves the
 * dev clock. Every request gets a unique id from a process-wide counter unless the caller supplies
 * one, which is how tests trigger replays. A worker gets a profile written directly to the store
 * and pays a 20000-cent deposit through the channel flow, so the worker is ready to take orders.
 */
#include "market_fixture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace orvex::test {

// The counter is atomic and is never reset, so ids stay unique across every test in the process:
// rq-1, rq-2, and so on.
std::string nextRequestId() {
  static std::atomic<int> n{0};
  return "rq-" + std::to_string(++n);
}

// Builds count files named shot0.png, shot1.png and so on, each carrying the same inline data URL.
Json evidence(int count) {
  Json files = Json::array();
  for (int i = 0; i < count; ++i)
    files.push_back({{"name", "shot" + std::to_string(i) + ".png"},
                     {"data", "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwAD"
                              "hgGAWjR9awAAAABJRU5ErkJggg=="}});
  return files;
}

Person Market::player(const std::string& username, const std::string& name) {
  // The Person is built with an empty id, which is filled in from the identities endpoint using
  // the new token.
  Person p{openAccount(s, username, name), "", name, "user"};
  p.id = s.get("/api/auth/identities", Sandbox::bearer(p.token)).json["user"]["id"].get<std::string>();
  return p;
}

// The profile is written through the market's workers store in its own committed transaction, not
// through the API.
Person Market::worker(const std::string& username, const std::string& name) {
  Person w{openAccount(s, username, name, "worker", "worker"), "", name, "worker"};
  w.id = s.get("/api/auth/identities", Sandbox::bearer(w.token)).json["user"]["id"].get<std::string>();
  {
    workers::Profile profile;
    profile.accountId = *orvex::store::AccountId::parse(w.id);
    profile.level = "A级";
    profile.status = "可接单";
    profile.realnameVerified = true;
    profile.certifiedServices = {"组队陪练"};
    auto tx = s.app().database().begin();
    s.app().market().workers().putProfile(tx.connection(), profile);
    tx.commit();
  }
  // The deposit uses EXPECT rather than ASSERT, so a failed payment is reported but the worker is
  // still returned.
  auto attempt = s.post("/api/channels/payments",
                        {{"kind", "deposit"}, {"channel", "wechat"}, {"expectedCents", 20000}, {"requestId", nextRequestId()}},
                        w.headers());
  EXPECT_EQ(attempt.status, 200) << attempt.body;
  auto paid = s.send("POST", "/api/dev/payments/" + attempt.json["id"].get<std::string>() + "/pay");
  EXPECT_EQ(paid.json["state"], "paid") << paid.body;
  return w;
}

// ASSERT in a void function returns early on failure, leaving the recharge unconfirmed.
void Market::recharge(const Person& player, std::int64_t cents) {
  auto attempt = s.post("/api/channels/payments",
                        {{"kind", "recharge"}, {"channel", "alipay"}, {"amountCents", cents}, {"expectedBonusCents", 0},
                         {"requestId", nextRequestId()}},
                        player.headers());
  ASSERT_EQ(attempt.status, 200) << attempt.body;
  ASSERT_EQ(s.send("POST", "/api/dev/payments/" + attempt.json["id"].get<std::string>() + "/pay").json["state"], "paid");
}

// The body is quoted first and the quoted amount is sent back as expectedAmount in yuan (4500
// becomes 45.0). A failed quote is returned in place of the create reply.
Reply Market::create(const Person& player, int requiredWorkers, int quantity, const std::string& requestId) {
  Json body = {{"serviceId", "practice-aim"}, {"packageName", "单人陪练"}, {"nick", "测试昵称"}, {"gameUid", "UID1"},
               {"server", "PC端 · QQ区"}, {"quantity", quantity}, {"requiredWorkers", requiredWorkers},
               {"urgent", false}, {"coupon", false}, {"desired", "平台推荐 · 更快接单"}, {"when", "立即开始 · 支付后匹配"},
               {"note", ""}};
  // The player's price depends on their membership and offers, so ask the quote as the composer does.
  auto quote = s.post("/api/catalog/quote", body, player.headers());
  if (quote.status != 200) return quote;
  body["expectedAmount"] = quote.json["amountCents"].get<std::int64_t>() / 100.0;
  body["requestId"] = requestId.empty() ? nextRequestId() : requestId;
  return s.post("/api/orders", body, player.headers());
}

// When creation fails the failure is reported and "" is returned, so later calls use an empty
// order id.
std::string Market::createId(const Person& player, int requiredWorkers) {
  auto r = create(player, requiredWorkers);
  EXPECT_EQ(r.status, 201) << r.body;
  return r.json.value("id", "");
}

// The body is taken by value and gets a request id and an empty files array unless it already has
// them.
Reply Market::act(const Person& who, const std::string& orderId, const std::string& action, Json body,
                  const std::string& requestId) {
  body["requestId"] = requestId.empty() ? nextRequestId() : requestId;
  if (!body.contains("files")) body["files"] = Json::array();
  return s.post("/api/orders/" + orderId + "/actions/" + action, body, who.headers());
}

// Converts the order's yuan amount to cents with rounding: 45.0*100+0.5 truncates to 4500. It
// returns the attempt reply if creation fails, and otherwise the provider confirmation.
Reply Market::payByChannel(const Person& player, const std::string& orderId) {
  auto o = order(orderId);
  auto attempt = s.post("/api/channels/payments",
                        {{"kind", "order"}, {"channel", "alipay"}, {"orderId", orderId},
                         {"expectedCents", static_cast<std::int64_t>(o["amount"].get<double>() * 100 + 0.5)},
                         {"requestId", nextRequestId()}},
                        player.headers());
  if (attempt.status != 200) return attempt;
  return s.send("POST", "/api/dev/payments/" + attempt.json["id"].get<std::string>() + "/pay");
}

Json Market::order(const std::string& orderId) { return s.get("/api/dev/orders/" + orderId).json; }
Json Market::ledger() { return s.get("/api/dev/ledger/check").json; }
// The sandbox's scheduled events run as the dev clock moves, which the timed tests depend on.
void Market::advance(std::int64_t seconds) {
  ASSERT_EQ(s.post("/api/dev/clock/advance", {{"seconds", seconds}}).status, 200);
}

}  // namespace orvex::test
