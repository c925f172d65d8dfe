// The worker's public profile and what players see of it, the personal parallel limit,
// requests with proof images (served only to their submitter and the back office), review
// and penalty appeals answered by the back office, and the gifts a worker received.
#include <gtest/gtest.h>

#include "market_fixture.h"

namespace orvex::test {
namespace {

Json png() { return evidence(1)[0]; }

// The service's own body limit, so that a proof just over 2 MB reaches the image check.
Options fullBodies() {
  // Only the body limit is reset; every other option stays as sandboxOptions sets it.
  Options o = sandboxOptions();
  o.maxBodyBytes = Options{}.maxBodyBytes;
  return o;
}

// Each test gets its own Sandbox, a Market over it, and one player and one worker created through
// that market.
class WorkerProfileTest : public ::testing::Test {
 protected:
  WorkerProfileTest() : m(s), player(m.player("wp_player", "资料玩家")), worker(m.worker("wp_worker", "资料打手")) {}

  // Reads the worker list as the player sees it and picks the row by display name, so it returns
  // null when no worker has that name.
  Json workerCard(const std::string& name) {
    auto list = s.get("/api/workers", player.headers()).json;
    return findBy(list, "name", name);
  }
  // A finished order of this player served by this worker, reviewed with `score`.
  std::string reviewedOrder(int score, const std::string& comment) {
    // Drives a paid order through accept, start, completion with one proof image and acceptance
    // before reviewing it; EXPECT rather than ASSERT lets a failed step be reported while the id
    // is still returned.
    auto id = m.createId(player);
    EXPECT_EQ(m.payByChannel(player, id).json["state"], "paid");
    EXPECT_EQ(m.act(worker, id, "accept").status, 200);
    EXPECT_EQ(m.act(worker, id, "start").status, 200);
    EXPECT_EQ(m.act(worker, id, "completion", {{"结单说明", "完成"}, {"files", evidence(1)}}).status, 200);
    EXPECT_EQ(m.act(player, id, "acceptance").status, 200);
    auto review = s.post("/api/reviews/" + id, {{"服务评价", score}, {"评价内容", comment}}, player.headers());
    EXPECT_EQ(review.status, 200) << review.body;
    return id;
  }
  // With no file the body carries "file": null; a qualification request is refused that way, while
  // a penalty appeal is accepted without one.
  Reply file(const Person& who, const std::string& kind, const std::string& target, Json file = nullptr) {
    return s.post("/api/requests", {{"kind", kind}, {"target", target}, {"description", "说明"}, {"file", file}},
                  who.headers());
  }
  Json workspace(const Person& who) { return s.get("/api/workspace", who.headers()).json; }

  // s must stay declared before m, player and worker: members initialise in declaration order, and
  // the constructor hands s to m, which then creates both accounts.
  Sandbox s{fullBodies()};
  Market m;
  Person player;
  Person worker;
};

TEST_F(WorkerProfileTest, EveryFieldIsCheckedAndNothingChangesOnARefusal) {
  const Json valid = {{"bio", "擅长烽火地带护航"}, {"servers", {"PC端 · QQ区"}}, {"parallel", 2}};
  // Copies the valid body and replaces one key; a discarded Json as the value erases the key
  // instead, so one helper builds both the missing-field and the wrong-value cases.
  auto with = [&](const char* key, Json value) {
    Json body = valid;
    if (value.is_discarded()) body.erase(key);
    else body[key] = value;
    return body;
  };
  struct Case {
    const char* what;
    Json body;
    const char* field;
  };
  // Each case breaks exactly one field of an otherwise valid body, so a 422 naming that field pins
  // the refusal on that field's own check: a 301-character bio fails, and parallel 0 and 11 fail
  // while 1 and 2 pass elsewhere in this file.
  const Case cases[] = {
      {"no bio", with("bio", Json(Json::value_t::discarded)), "bio"},
      {"blank bio", with("bio", "   "), "bio"},
      {"bio too long", with("bio", std::string(301, 'a')), "bio"},
      {"bio not text", with("bio", 5), "bio"},
      {"servers missing", with("servers", Json(Json::value_t::discarded)), "servers"},
      {"servers not a list", with("servers", "PC端 · QQ区"), "servers"},
      {"unknown region", with("servers", {"PC端 · QQ区", "网页端"}), "servers"},
      {"region not text", with("servers", {1}), "servers"},
      {"parallel missing", with("parallel", Json(Json::value_t::discarded)), "parallel"},
      {"parallel zero", with("parallel", 0), "parallel"},
      {"parallel eleven", with("parallel", 11), "parallel"},
      {"parallel as text", with("parallel", "3"), "parallel"},
      {"parallel fractional", with("parallel", 1.5), "parallel"},
  };
  for (const auto& c : cases) {
    auto r = s.put("/api/profiles/worker", c.body, worker.headers());
    EXPECT_EQ(r.status, 422) << c.what << ": " << r.body;
    EXPECT_NE(r.body.find(c.field), std::string::npos) << c.what << ": " << r.body;
  }
  // Cut-off JSON, a top-level array and a bare string must each be a client error, never a 5xx.
  for (const std::string body : {"{\"bio\":", "[]", "\"bio\""}) {
    auto refused = s.send("PUT", "/api/profiles/worker", body, worker.headers());
    EXPECT_GE(refused.status, 400) << body;
    EXPECT_LT(refused.status, 500) << body << ": " << refused.body;
  }

  // After every refusal the profile is still unsaved: empty bio, no personal limit, and the
  // platform limit of 2.
  auto profile = s.get("/api/profiles/worker", worker.headers());
  ASSERT_EQ(profile.status, 200) << profile.body;
  EXPECT_EQ(profile.json["publicBio"], "");
  EXPECT_EQ(profile.json["parallel"], nullptr);
  EXPECT_EQ(profile.json["platformLimit"], 2);
  // A player account is refused both reading and writing the worker profile.
  EXPECT_EQ(s.get("/api/profiles/worker", player.headers()).status, 403);
  EXPECT_EQ(s.put("/api/profiles/worker", valid, player.headers()).status, 403);
}

TEST_F(WorkerProfileTest, ASavedProfileIsWhatPlayersSee) {
  // The bio has surrounding spaces and the server list repeats an entry and is unsorted; the reads
  // below expect the trimmed bio and the list deduplicated with the PC entry first.
  auto saved = s.put("/api/profiles/worker",
                     {{"bio", "  夜间护航，沟通耐心  "}, {"servers", {"移动端 · 微信区", "PC端 · QQ区", "PC端 · QQ区"}}, {"parallel", 1}},
                     worker.headers());
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto profile = s.get("/api/profiles/worker", worker.headers()).json;
  EXPECT_EQ(profile["publicBio"], "夜间护航，沟通耐心");
  EXPECT_EQ(profile["publicServers"], Json({"PC端 · QQ区", "移动端 · 微信区"}));
  EXPECT_EQ(profile["parallel"], 1);
  EXPECT_FALSE(profile["certifiedServices"].empty());

  // Working hours come from the availability preference, not the profile, and reach the card as
  // "day start–end".
  ASSERT_EQ(s.put("/api/preferences/availability", {{"服务日", "周末"}, {"开始时间", "14:00"}, {"结束时间", "22:00"}},
                  worker.headers()).status, 200);
  auto card = workerCard("资料打手");
  ASSERT_FALSE(card.is_null());
  EXPECT_EQ(card["publicBio"], "夜间护航，沟通耐心");
  EXPECT_EQ(card["publicServers"], Json({"PC端 · QQ区", "移动端 · 微信区"}));
  EXPECT_EQ(card["publicHours"], "周末 14:00–22:00");

  // A refused availability leaves the card as it was.
  EXPECT_EQ(s.put("/api/preferences/availability", {{"服务日", "周末"}, {"开始时间", "18:00"}, {"结束时间", "18:00"}},
                  worker.headers()).status, 422);
  EXPECT_EQ(workerCard("资料打手")["publicHours"], "周末 14:00–22:00");
}

TEST_F(WorkerProfileTest, APersonalLimitNarrowsThePlatformsAndIsIgnoredWithoutOne) {
  // An empty server list is accepted, and a personal limit of 1 is set for the acceptance check
  // below.
  ASSERT_EQ(s.put("/api/profiles/worker", {{"bio", "单线程"}, {"servers", Json::array()}, {"parallel", 1}}, worker.headers()).status,
            200);
  auto first = m.createId(player);
  auto second = m.createId(player);
  m.payByChannel(player, first);
  m.payByChannel(player, second);
  ASSERT_EQ(m.act(worker, first, "accept").status, 200);
  // With one accepted order the worker is at the personal limit of 1, so the second paid order is
  // refused with a message that names it.
  auto refused = m.act(worker, second, "accept");
  EXPECT_NE(refused.status, 200);
  EXPECT_NE(refused.body.find("上限（1单）"), std::string::npos) << refused.body;

  // No platform cap: the form sends no personal limit and the stored one stays untouched.
  ASSERT_EQ(s.put("/api/dev/platform-rules", {{"maxParallel", 0}}).status, 200);
  auto saved = s.put("/api/profiles/worker", {{"bio", "不限"}, {"servers", Json::array()}}, worker.headers());
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.json["platformLimit"], 0);
  EXPECT_EQ(saved.json["parallel"], 1);
}

TEST_F(WorkerProfileTest, RequestFilesAreImagesServedOnlyToTheirSubmitterAndTheBackOffice) {
  auto noFile = file(worker, "资质审核", "");
  EXPECT_EQ(noFile.status, 422) << noFile.body;
  EXPECT_NE(noFile.body.find("请添加至少一份凭证"), std::string::npos);
  // A PNG by name and type whose bytes are text.
  auto fake = file(worker, "资质审核", "", {{"name", "rank.png"}, {"data", "data:image/png;base64,aGVsbG8gd29ybGQ="}});
  EXPECT_EQ(fake.status, 422) << fake.body;
  EXPECT_NE(fake.body.find("请选择 2 MB 以内的 PNG、JPG 或 WebP 图片"), std::string::npos) << fake.body;
  // The payload is 2,900,000 base64 characters after the prefix, which decodes to about 2,175,000
  // bytes, just over the 2 MB limit.
  std::string big = "data:image/png;base64,iVBORw0KGgo" + std::string(2'900'000, 'A');
  auto tooBig = file(worker, "资质审核", "", {{"name", "big.png"}, {"data", big}});
  EXPECT_EQ(tooBig.status, 422) << tooBig.body.substr(0, 200);
  EXPECT_NE(tooBig.body.find("请选择 2 MB 以内的 PNG、JPG 或 WebP 图片"), std::string::npos);
  // Only workers file qualification requests; a player gets 403.
  EXPECT_EQ(file(player, "资质审核", "", png()).status, 403);

  auto filed = file(worker, "资质审核", "", png());
  ASSERT_EQ(filed.status, 200) << filed.body;
  std::string id = filed.json["id"];
  auto listed = findBy(s.get("/api/requests", worker.headers()).json, "id", id);
  EXPECT_EQ(listed["kind"], "资质审核");
  EXPECT_EQ(listed["status"], "待处理");
  // The stored file name is the attachment's own name from evidence.
  EXPECT_EQ(listed["file_name"], "shot0.png");
  EXPECT_EQ(listed["actor"], worker.id);

  auto own = s.get("/api/requests/" + id + "/file", worker.headers());
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.header("Content-Type"), "image/png");
  // A PNG file starts with one byte followed by the letters PNG, so bytes 1 to 3 show that raw
  // image bytes are served rather than the data URL.
  EXPECT_EQ(own.body.substr(1, 3), "PNG");
  auto other = m.worker("wp_other", "旁观打手");
  // Another worker and a player get 404, the same answer as for an id that does not exist; only a
  // request with no token gets 401.
  EXPECT_EQ(s.get("/api/requests/" + id + "/file", other.headers()).status, 404);
  EXPECT_EQ(s.get("/api/requests/" + id + "/file", player.headers()).status, 404);
  EXPECT_EQ(s.get("/api/requests/" + id + "/file", {}).status, 401);
  EXPECT_EQ(s.get("/api/requests/RQ00000000ffffff/file", worker.headers()).status, 404);
  EXPECT_TRUE(findBy(s.get("/api/requests", other.headers()).json, "id", id).is_null());
  // The back-office route takes no account headers and serves the same bytes the submitter
  // received.
  auto office = s.get("/api/dev/requests/" + id + "/file");
  EXPECT_EQ(office.status, 200);
  EXPECT_EQ(office.body, own.body);
  EXPECT_FALSE(findBy(s.get("/api/dev/requests?accountId=" + worker.id).json, "id", id).is_null());

  // Without an attachment there is nothing to serve, even to the submitter.
  auto report = s.post("/api/requests", {{"kind", "会话举报"}, {"target", ""}, {"description", "其他"}}, worker.headers());
  ASSERT_EQ(report.status, 200) << report.body;
  EXPECT_EQ(s.get("/api/requests/" + report.json["id"].get<std::string>() + "/file", worker.headers()).status, 404);
}

TEST_F(WorkerProfileTest, AnUpheldReviewAppealHidesTheReviewFromPlayers) {
  auto kept = reviewedOrder(5, "非常专业");
  auto appealed = reviewedOrder(1, "恶意差评");
  // Collects the public review comments as a player sees them, in listed order; the later review
  // comes first.
  auto publicComments = [&] {
    std::vector<std::string> out;
    for (const auto& r : s.get("/api/public-reviews?worker=" + worker.id, player.headers()).json) out.push_back(r["comment"]);
    return out;
  };
  EXPECT_EQ(publicComments(), (std::vector<std::string>{"恶意差评", "非常专业"}));

  // An empty target is refused with 422, and an unknown order or a stranger's appeal against this
  // worker's order with 404.
  EXPECT_EQ(file(worker, "评价申诉", "").status, 422);
  EXPECT_EQ(file(worker, "评价申诉", "OD-NOT-THERE").status, 404);
  auto stranger = m.worker("wp_stranger", "无关打手");
  EXPECT_EQ(file(stranger, "评价申诉", appealed).status, 404);

  auto appeal = file(worker, "评价申诉", appealed, png());
  ASSERT_EQ(appeal.status, 200) << appeal.body;
  std::string id = appeal.json["id"];
  // A second appeal on the same order is refused with 409, even though this call carries no file.
  EXPECT_EQ(file(worker, "评价申诉", appealed).status, 409);

  // An unknown decision is refused with 422 and leaves the request pending.
  auto wrong = s.post("/api/dev/requests/" + id + "/reply", {{"reply", "已核实"}, {"decision", "maybe"}});
  EXPECT_EQ(wrong.status, 422);
  EXPECT_EQ(findBy(s.get("/api/requests", worker.headers()).json, "id", id)["status"], "待处理");

  // Upholding the appeal marks the request resolved, stores the reply, hides only the appealed
  // review from players and flags it hidden in the worker's own workspace.
  auto answered = s.post("/api/dev/requests/" + id + "/reply", {{"reply", "差评与服务无关，已隐藏"}, {"decision", "uphold"}});
  ASSERT_EQ(answered.status, 200) << answered.body;
  auto request = findBy(s.get("/api/requests", worker.headers()).json, "id", id);
  EXPECT_EQ(request["status"], "已解决");
  EXPECT_EQ(request["reply"], "差评与服务无关，已隐藏");
  EXPECT_EQ(publicComments(), std::vector<std::string>{"非常专业"});
  auto reviews = workspace(worker)["reviews"];
  EXPECT_EQ(findBy(reviews, "order_id", appealed)["hidden"], true);
  EXPECT_EQ(findBy(reviews, "order_id", kept)["hidden"], false);
  // Answered once only.
  EXPECT_EQ(s.post("/api/dev/requests/" + id + "/reply", {{"reply", "再答"}}).status, 409);
}

TEST_F(WorkerProfileTest, APenaltyIsAppealedOnceAndAnUpheldAppealRevokesIt) {
  EXPECT_TRUE(workspace(worker)["discipline"].empty());
  // A penalty without result and reason is refused with 422; one booked against a player account
  // gets 404.
  EXPECT_EQ(s.post("/api/dev/workers/" + worker.id + "/discipline", {{"title", "迟到"}}).status, 422);
  EXPECT_EQ(s.post("/api/dev/workers/" + player.id + "/discipline",
                   {{"title", "迟到"}, {"result", "警告"}, {"reason", "x"}}).status, 404);
  // Books a penalty on this worker through the back office and returns its id; appealable decides
  // whether the worker may contest it.
  auto booked = [&](const char* title, bool appealable) {
    auto r = s.post("/api/dev/workers/" + worker.id + "/discipline",
                    {{"title", title}, {"result", "扣除信用分 2 分"}, {"reason", "超时 30 分钟未开始服务"}, {"appealable", appealable}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json["id"].get<std::string>();
  };
  auto dismissed = booked("服务迟到", true);
  auto upheld = booked("未按时结单", true);
  auto closed = booked("辱骂客户", false);
  // Every penalty id is the letter P followed only by digits.
  for (const auto& id : {dismissed, upheld, closed}) {
    ASSERT_GT(id.size(), 1u);
    EXPECT_EQ(id[0], 'P');
    EXPECT_EQ(id.find_first_not_of("0123456789", 1), std::string::npos) << id;
  }
  auto record = [&](const std::string& id) { return findBy(workspace(worker)["discipline"], "id", id); };
  EXPECT_EQ(record(dismissed)["appealable"], true);
  EXPECT_EQ(record(closed)["appealable"], false);
  // A closed penalty cannot be appealed (409), and another worker appealing this worker's penalty
  // gets 404.
  EXPECT_EQ(file(worker, "处罚申诉", closed).status, 409);
  auto other = m.worker("wp_penalty_other", "别人的打手");
  EXPECT_EQ(file(other, "处罚申诉", dismissed).status, 404);

  // Penalty appeals are accepted without an attachment.
  auto a = file(worker, "处罚申诉", dismissed);
  auto b = file(worker, "处罚申诉", upheld);
  ASSERT_EQ(a.status, 200) << a.body;
  ASSERT_EQ(b.status, 200) << b.body;
  // Filing an appeal clears the appealable flag, so a second appeal on the same penalty gets 409.
  EXPECT_EQ(record(dismissed)["appealable"], false);
  EXPECT_EQ(file(worker, "处罚申诉", dismissed).status, 409);

  ASSERT_EQ(s.post("/api/dev/requests/" + a.json["id"].get<std::string>() + "/reply",
                   {{"reply", "记录属实"}, {"decision", "dismiss"}}).status, 200);
  ASSERT_EQ(s.post("/api/dev/requests/" + b.json["id"].get<std::string>() + "/reply",
                   {{"reply", "系统延迟导致"}, {"decision", "uphold"}}).status, 200);
  // A dismissed appeal leaves the penalty's result as booked; an upheld one rewrites the result to
  // the revoked text and keeps appealable false.
  EXPECT_EQ(record(dismissed)["result"], "扣除信用分 2 分");
  EXPECT_EQ(record(upheld)["result"], "已撤销（申诉成立）");
  EXPECT_EQ(record(upheld)["appealable"], false);
}

TEST_F(WorkerProfileTest, ReceivedGiftsCarryTheirIncomeRows) {
  // Funds the balance the gift payment below draws from.
  m.recharge(player, 10000);
  // Two candies at an expected 1.00 each come to the 200 gross cents checked on the income row; a
  // fresh requestId keeps this send from being taken as a repeat.
  auto sent = s.post("/api/gift-records",
                     {{"giftId", "gift-candy"}, {"recipient", "资料打手"}, {"quantity", 2}, {"message", "谢谢带飞"},
                      {"payment", "账户余额"}, {"expectedPrice", "1.00"}, {"requestId", nextRequestId()}},
                     player.headers());
  ASSERT_EQ(sent.status, 200) << sent.body;
  std::string id = sent.json["id"];
  auto store = s.get("/api/gifts", worker.headers());
  ASSERT_EQ(store.status, 200);
  auto record = findBy(store.json["records"], "id", id);
  ASSERT_FALSE(record.is_null()) << store.body;
  EXPECT_EQ(record["sender"], "资料玩家");
  EXPECT_EQ(record["quantity"], 2);
  EXPECT_EQ(record["message"], "谢谢带飞");
  // The income row shares the gift record's id and is still within settlement.
  auto income = findBy(store.json["giftIncome"], "id", id);
  ASSERT_FALSE(income.is_null()) << store.body;
  EXPECT_EQ(income["grossCents"], 200);
  EXPECT_EQ(income["status"], "结算期内");
  // The player's store lists sent gifts and no income.
  auto players = s.get("/api/gifts", player.headers()).json;
  // The player's view has no giftIncome key at all, not merely an empty list.
  EXPECT_FALSE(players.contains("giftIncome"));
  EXPECT_FALSE(findBy(players["records"], "id", id).is_null());
}

}  // namespace
}  // namespace orvex::test
