// Taking orders and carrying them out as workers meet it: who may take a seat, the race for
// the last one, retries after lost answers, the evidence the service stores and who reads it.
#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "market_fixture.h"
#include "video_fixture.h"

namespace orvex::test {
namespace {

// The image bytes begin with the PNG signature so that content sniffing accepts them; the JPEG
// bytes begin with a JPEG start marker and are used to test an image whose declared type does not
// match its content.
const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "rest-of-image";
const std::string kJpeg = std::string("\xff\xd8\xff\xe0", 4) + "jpeg-body";
// A 20 s clip (20000 ticks at timescale 1000) at 1280×720, within every video limit checked below.
const std::string kMp4 = mp4({.timescale = 1000, .duration = 20'000, .width = 1280, .height = 720});

// The MIME type is written into the data URL independently of the bytes, which lets cases declare
// one type while sending another.
Json file(const std::string& name, const std::string& mime, const std::string& bytes) {
  return {{"name", name}, {"data", "data:" + mime + ";base64," + base64(bytes)}};
}

// The service's own body limit, so that evidence of the full allowed size reaches the checks.
Options fullBodies() {
  // sandboxOptions() is taken as the base, and only the body limit is reset to the service
  // default; without this, uploads near the 8 MB evidence limit could be refused before the
  // evidence checks run.
  Options o = sandboxOptions();
  o.maxBodyBytes = Options{}.maxBodyBytes;
  return o;
}

class PoolTest : public ::testing::Test {
 protected:
  Sandbox sandbox{fullBodies()};
  Market m{sandbox};
  Person player = m.player("pool-player", "大厅玩家");
  Person worker = m.worker("pool-worker", "大厅打手");

  // required is the number of worker seats on the order; the race test uses 2 to leave exactly one
  // seat open.
  std::string paidOrder(int required = 1) {
    auto id = m.createId(player, required);
    EXPECT_EQ(m.payByChannel(player, id).json["state"], "paid");
    return id;
  }
  std::string running() { return running(worker); }
  std::string running(const Person& who) {
    auto id = paidOrder();
    EXPECT_EQ(m.act(who, id, "accept").status, 200);
    EXPECT_EQ(m.act(who, id, "start").status, 200);
    return id;
  }
  // The order as the given account sees it in its own list, which includes fields such as
  // canAcceptOrder and acceptanceBlockedReason.
  Json workerView(const Person& who, const std::string& id) {
    return findBy(sandbox.get("/api/orders", who.headers()).json, "id", id);
  }
  // Runs a single-parameter COUNT query straight on the service database. The lease is held only
  // until return, since the service works through the same connection.
  std::int64_t count(const std::string& sql, const std::string& id) {
    auto conn = sandbox.app().database().lease();
    auto st = conn->prepare(sql);
    st.bind(1, id);
    st.step();
    return st.integer(0);
  }
  void expectLedgerGreen(const std::string& step) { EXPECT_EQ(m.ledger()["ok"], true) << step; }
};

TEST_F(PoolTest, TwoWorkersRacingForTheLastSeatLeaveExactlyOneWinner) {
  auto rival = m.worker("pool-rival", "抢单对手");
  for (int required : {1, 2}) {
    auto id = paidOrder(required);
    if (required == 2) {
      // With two seats the first worker takes one up front, so the threads below race for the last
      // seat just as in the one-seat case.
      auto first = m.worker("pool-first" + std::to_string(required), "先到打手");
      ASSERT_EQ(m.act(first, id, "accept").status, 200);
    }
    Reply a, b;
    // Both accepts run on separate threads joined before checking, so the service decides the
    // winner. Exactly one 200 and a 409 for the loser are required, and the participant count must
    // equal the seats.
    std::thread ta([&] { a = m.act(worker, id, "accept"); });
    std::thread tb([&] { b = m.act(rival, id, "accept"); });
    ta.join();
    tb.join();
    ASSERT_EQ((a.status == 200) + (b.status == 200), 1) << a.body << " / " << b.body;
    const Reply& lost = a.status == 200 ? b : a;
    EXPECT_EQ(lost.status, 409);
    EXPECT_EQ(lost.json["detail"], "这笔订单刚刚被其他打手接走。请刷新订单大厅选择其他订单。");
    auto o = m.order(id);
    EXPECT_EQ(o["status"], "已接单");
    EXPECT_EQ(o["participants"].size(), static_cast<size_t>(required));
    expectLedgerGreen("race");
  }
}

TEST_F(PoolTest, LostAnswersOnTakeAndCompleteNeverApplyTwice) {
  struct Case {
    const char* action;
    const char* fault;
  };
  int n = 0;
  for (const Case& c : {Case{"accept", "error-after"}, Case{"accept", "drop-after"}, Case{"completion", "error-after"},
                        Case{"completion", "drop-after"}}) {
    SCOPED_TRACE(std::string(c.action) + " " + c.fault);
    // A worker per case, so the parallel limit never plays a part.
    auto w = m.worker("pool-fault-" + std::to_string(++n), "断线打手" + std::to_string(n));
    std::string id;
    Json body = Json::object();
    if (std::string_view(c.action) == "accept") {
      id = paidOrder();
    } else {
      id = running(w);
      body = {{"结单说明", "已完成三局"}, {"结单凭证", ""}, {"files", evidence(1)}};
    }
    // The fault targets this order's exact action path, so no other request in the case can
    // trigger it.
    ASSERT_EQ(sandbox.post("/api/dev/faults", {{"method", "POST"}, {"path", "/api/orders/" + id + "/actions/" + c.action},
                                               {"kind", c.fault}}).status,
              201);
    // The retry reuses the requestId, so it must return the result of the attempt whose answer was
    // lost rather than run the action again.
    std::string requestId = nextRequestId();
    auto lost = m.act(w, id, c.action, body, requestId);
    EXPECT_NE(lost.status, 200);
    auto retry = m.act(w, id, c.action, body, requestId);
    ASSERT_EQ(retry.status, 200) << retry.body;
    EXPECT_EQ(retry.json["status"], std::string_view(c.action) == "accept" ? "已接单" : "待验收");
    // A second, fresh attempt is refused (the worker is crew now; the order awaits acceptance).
    EXPECT_EQ(m.act(w, id, c.action, body).status, std::string_view(c.action) == "accept" ? 403 : 409);
    // The row counts confirm one participant and, for completion, one completion with one stored
    // file, i.e. nothing was written twice.
    EXPECT_EQ(count("SELECT COUNT(*) FROM order_participants WHERE order_id = ?", id), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM order_completions WHERE order_id = ?", id),
              std::string_view(c.action) == "accept" ? 0 : 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM order_files WHERE order_id = ?", id), std::string_view(c.action) == "accept" ? 0 : 1);
    expectLedgerGreen(c.action);
  }
}

TEST_F(PoolTest, EvidenceIsCheckedByItsBytesSizeAndCount) {
  auto id = running();
  // One byte over 2 MiB for an image and one over 8 MiB for a video; each buffer starts with valid
  // header bytes so only the size check can refuse it.
  std::string big(2 * 1024 * 1024 + 1, 'x');
  big.replace(0, kPngBytes.size(), kPngBytes);
  std::string bigVideo(8 * 1024 * 1024 + 1, 'x');
  bigVideo.replace(0, kMp4.size(), kMp4);
  // Exactly 2 MiB, the largest image that passes; three of them are accepted at the end.
  std::string image2mb(2 * 1024 * 1024, 'x');
  image2mb.replace(0, kPngBytes.size(), kPngBytes);
  struct Case {
    const char* what;
    Json files;
    const char* message;
  };
  // Each case must be refused with 422 and the given message. The messages are also what the
  // player-facing form shows, so they are matched literally.
  const std::vector<Case> refused = {
      {"no files", Json::array(), "请添加至少一份凭证"},
      {"four files", evidence(4), "最多上传3份凭证"},
      {"a jpeg called png", Json::array({file("a.png", "image/png", kJpeg)}), "请选择 PNG、JPEG、WebP 图片或 MP4、WebM 视频"},
      {"text called png", Json::array({file("a.png", "image/png", "hello, not an image")}), "请选择 PNG、JPEG、WebP 图片或 MP4、WebM 视频"},
      {"a gif", Json::array({file("a.gif", "image/gif", "GIF89a....")}), "请选择 PNG、JPEG、WebP 图片或 MP4、WebM 视频"},
      {"empty", Json::array({file("a.png", "image/png", "")}), "请选择 PNG、JPEG、WebP 图片或 MP4、WebM 视频"},
      {"image over 2 MB", Json::array({file("a.png", "image/png", big)}), "请选择 2 MB 以内的图片或 8 MB 以内的 MP4、WebM 视频"},
      {"video over 8 MB", Json::array({file("a.mp4", "video/mp4", bigVideo)}), "请选择 2 MB 以内的图片或 8 MB 以内的 MP4、WebM 视频"},
      {"two videos", Json::array({file("a.mp4", "video/mp4", kMp4), file("b.mp4", "video/mp4", kMp4)}), "每次最多上传一段短视频。"},
      {"over 8 MB in all",
       Json::array({file("a.png", "image/png", image2mb), file("b.png", "image/png", image2mb),
                    file("c.mp4", "video/mp4", kMp4 + std::string(9 * 512 * 1024, 'v'))}),
       "凭证总大小不能超过8 MB，请移除或压缩后重新选择。"},
      {"video over 60 s", Json::array({file("a.mp4", "video/mp4", mp4({.timescale = 600, .duration = 600 * 60 + 1}))}),
       "短视频最长60秒，请剪辑后重新上传"},
      {"video above 1080p", Json::array({file("a.webm", "video/webm", webm({.duration = 5000, .width = 2560, .height = 1440}))}),
       "短视频最高1080p，请降低分辨率后重新上传"},
      {"portrait video above 1080p", Json::array({file("a.mp4", "video/mp4", mp4({.width = 1440, .height = 2560}))}),
       "短视频最高1080p，请降低分辨率后重新上传"},
      {"video without a readable header", Json::array({file("a.mp4", "video/mp4", std::string("\0\0\0\x18", 4) + "ftypmp42" + "video-body")}),
       "无法读取视频的时长和分辨率，请重新导出后上传"},
      {"not a data URL", Json::array({{{"name", "a.png"}, {"data", "iVBORw0KGgo="}}}), "请选择 PNG、JPEG、WebP 图片或 MP4、WebM 视频"},
      {"files not a list", Json("a.png"), "凭证格式不正确"},
  };
  // Every refused case is sent as a completion on the same running order, which works only because
  // no refusal changes its status.
  for (const auto& c : refused) {
    auto r = m.act(worker, id, "completion", {{"结单说明", "完成"}, {"结单凭证", ""}, {"files", c.files}});
    EXPECT_EQ(r.status, 422) << c.what << ": " << r.body;
    EXPECT_NE(r.body.find(c.message), std::string::npos) << c.what << ": " << r.body;
  }
  // After all refusals the order is still 服务中 and no file rows exist, so a rejected upload stores
  // nothing.
  EXPECT_EQ(m.order(id)["status"], "服务中");
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_files WHERE order_id = ?", id), 0);
  // Three 2 MB images pass; so do short videos of 60 s at 1080p either way up.
  const std::tuple<const char*, const char*, std::string> videos[] = {
      {"p.mp4", "video/mp4", mp4({.timescale = 90'000, .duration = 90'000ull * 60, .width = 1920, .height = 1080, .wide = true})},
      {"p.webm", "video/webm", webm({.duration = 60'000, .width = 1080, .height = 1920})},
  };
  // The videos are sent as progress reports, not completions, so the order stays in service for
  // the final three-image completion.
  for (const auto& [name, mime, bytes] : videos) {
    auto progress = m.act(worker, id, "progress", {{"进度百分比", "60"}, {"本次进展", "第二局"},
                                                   {"files", Json::array({file(name, mime, bytes)})}});
    ASSERT_EQ(progress.status, 200) << name << progress.body;
    EXPECT_EQ(progress.json["progress"], 60);
  }
  // 3 × 2 MiB = 6 MiB, within the 8 MB total and the three-file limit.
  auto done = m.act(worker, id, "completion",
                    {{"结单说明", "完成"}, {"files", Json::array({file("a.png", "image/png", image2mb), file("b.png", "image/png", image2mb),
                                                                  file("c.png", "image/png", image2mb)})}});
  // The reply echoes the uploaded files, so only the first 300 characters are printed on failure.
  ASSERT_EQ(done.status, 200) << done.body.substr(0, 300);
  EXPECT_EQ(done.json["completion"]["files"].size(), 3u);
}

TEST_F(PoolTest, EvidenceIsServedOnlyToThePlayerTheCrewAndTheBackOffice) {
  auto id = running();
  auto done = m.act(worker, id, "completion", {{"结单说明", "完成"}, {"files", Json::array({file("r.png", "image/png", kPngBytes)})}});
  ASSERT_EQ(done.status, 200) << done.body;
  std::string url = done.json["completion"]["files"][0]["url"];
  std::string fileId = done.json["completion"]["files"][0]["id"];
  auto outsider = m.worker("pool-outsider", "旁人打手");
  auto stranger = m.player("pool-stranger", "旁人玩家");
  struct Case {
    const char* who;
    httplib::Headers headers;
    int status;
  };
  // Outsiders get 404 and an anonymous request 401; on refusal the body must not carry any of the
  // image's bytes.
  for (const auto& c : {Case{"player", player.headers(), 200}, Case{"crew", worker.headers(), 200},
                        Case{"other worker", outsider.headers(), 404}, Case{"other player", stranger.headers(), 404},
                        Case{"nobody", {}, 401}}) {
    auto r = sandbox.get(url, c.headers);
    EXPECT_EQ(r.status, c.status) << c.who;
    if (c.status == 200) {
      EXPECT_EQ(r.body, kPngBytes) << c.who;
      EXPECT_EQ(r.header("Content-Type"), "image/png");
      // nosniff stops browsers from reading the stored bytes as another type than the declared
      // Content-Type.
      EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    } else {
      EXPECT_EQ(r.body.find("PNG"), std::string::npos) << c.who;
    }
  }
  // The dev route takes no credentials and stands in for back-office access in the test's name.
  EXPECT_EQ(sandbox.get("/api/dev/orders/" + id + "/files/" + fileId).body, kPngBytes);
  // A file id of another order does not open through this one.
  auto other = running();
  // A file is looked up within its order, so a crew member's valid file id under a different order
  // id is refused with 404.
  EXPECT_EQ(sandbox.get("/api/orders/" + other + "/files/" + fileId, worker.headers()).status, 404);
}

TEST_F(PoolTest, EachOrderAddsItsOwnConditionsToTheQualification) {
  // Not certified for the order's category: listed, not takeable, refused by the service.
  auto novice = m.worker("pool-novice", "新人打手");
  {
    auto conn = sandbox.app().database().lease();
    // Clearing certified_services removes every category from this worker; account ids are numeric
    // in the table, hence std::stoll.
    conn->prepare("UPDATE worker_profiles SET certified_services = '[]' WHERE account_id = ?").bind(1, std::stoll(novice.id)).run();
  }
  auto id = paidOrder();
  auto seen = workerView(novice, id);
  EXPECT_EQ(seen["canAcceptOrder"], false);
  EXPECT_NE(seen["acceptanceBlockedReason"].get<std::string>().find("资质"), std::string::npos);
  auto refused = m.act(novice, id, "accept");
  EXPECT_EQ(refused.status, 403);
  // The service refuses with the same reason the order list already showed, so the list and the
  // action agree.
  EXPECT_EQ(refused.json["detail"], seen["acceptanceBlockedReason"]);

  // The parallel limit (two at once by default): a third running order is refused until one ends.
  running();
  running();
  auto third = paidOrder();
  EXPECT_EQ(workerView(worker, third)["canAcceptOrder"], false);
  EXPECT_EQ(m.act(worker, third, "accept").status, 403);

  // Resting workers are refused everywhere.
  auto rester = m.worker("pool-rest", "休息打手");
  {
    auto conn = sandbox.app().database().lease();
    conn->prepare("UPDATE worker_profiles SET status = '休息中' WHERE account_id = ?").bind(1, std::stoll(rester.id)).run();
  }
  EXPECT_EQ(m.act(rester, third, "accept").status, 403);
  auto fine = m.worker("pool-fine", "合格打手");
  // A new worker can take the third order, so the refusals above came from each worker's own state
  // and not from the order.
  EXPECT_EQ(workerView(fine, third)["canAcceptOrder"], true);
  EXPECT_EQ(m.act(fine, third, "accept").status, 200);
}

TEST_F(PoolTest, DispatchInvitationsAreAnsweredOrRunOut) {
  auto other = m.worker("pool-other", "另一打手");
  // Accepted: the order is the worker's.
  auto a = paidOrder();
  // The dev dispatch invites one named worker; to them the order shows as 待打手确认, while another
  // worker cannot see it (404).
  ASSERT_EQ(sandbox.post("/api/dev/orders/" + a + "/dispatch", {{"workerId", worker.id}}).status, 200);
  EXPECT_EQ(workerView(worker, a)["status"], "待打手确认");
  EXPECT_EQ(m.act(other, a, "respond").status, 404);
  auto accepted = m.act(worker, a, "respond");
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_EQ(accepted.json["status"], "已接单");

  // Rejected with a reason: the seat goes back to the pool.
  auto b = paidOrder();
  ASSERT_EQ(sandbox.post("/api/dev/orders/" + b + "/dispatch", {{"workerId", worker.id}}).status, 200);
  // This reason is refused with 422, while the reason on the next line is accepted and returns the
  // order to 待接单 for the pool.
  EXPECT_EQ(m.act(worker, b, "reject", {{"拒绝原因", "随便"}}).status, 422);
  auto rejected = m.act(worker, b, "reject", {{"拒绝原因", "时间冲突"}});
  ASSERT_EQ(rejected.status, 200) << rejected.body;
  EXPECT_EQ(m.order(b)["status"], "待接单");

  // Unanswered past the invitation time: released, the late answer refused.
  auto c = paidOrder();
  ASSERT_EQ(sandbox.post("/api/dev/orders/" + c + "/dispatch", {{"workerId", other.id}}).status, 200);
  // 601 seconds is one second past ten minutes, enough for the sandbox to release the invitation
  // and clear the participants.
  m.advance(10 * 60 + 1);
  auto released = m.order(c);
  EXPECT_EQ(released["status"], "待接单");
  EXPECT_TRUE(released["participants"].empty());
  EXPECT_EQ(m.act(other, c, "respond").status, 403);
  expectLedgerGreen("invitations");
}

TEST_F(PoolTest, AFixedTeammateConfirmsOrDeclines) {
  auto mate = m.worker("pool-mate", "固定搭档");
  auto id = paidOrder(2);
  // expectedInvitationId is null because no reservation exists yet; the returned invitation id is
  // what the teammate must quote.
  auto reserved = m.act(worker, id, "accept", {{"teammateId", mate.id}, {"expectedInvitationId", nullptr}});
  ASSERT_EQ(reserved.status, 200) << reserved.body;
  Json invitation = reserved.json["teammateReservation"]["invitationId"];
  EXPECT_EQ(workerView(mate, id)["teammateReservation"]["status"], "pending");
  auto declined = m.act(mate, id, "reject", {{"拒绝原因", "时间冲突"}, {"teammateInvitationId", invitation}});
  ASSERT_EQ(declined.status, 200) << declined.body;
  EXPECT_EQ(m.order(id)["teammateReservation"]["status"], "declined");
  // The leader invites again with the reservation they saw; a stale one is refused.
  EXPECT_EQ(m.act(worker, id, "invite-teammate", {{"teammateId", mate.id}, {"expectedInvitationId", nullptr}}).status, 409);
  auto again = m.act(worker, id, "invite-teammate", {{"teammateId", mate.id}, {"expectedInvitationId", invitation}});
  ASSERT_EQ(again.status, 200) << again.body;
  // The new invitation id from the re-invite must be quoted; confirming fills the second seat and
  // the order becomes 已接单.
  auto confirmed = m.act(mate, id, "respond", {{"teammateInvitationId", again.json["teammateReservation"]["invitationId"]}});
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  EXPECT_EQ(confirmed.json["status"], "已接单");
  EXPECT_EQ(confirmed.json["teammateReservation"]["status"], "confirmed");
}

TEST_F(PoolTest, FulfilmentRequestsAreFiledWhileTheServiceRuns) {
  auto id = running();
  struct Case {
    const char* action;
    Json body;
    const char* type;
  };
  // Each request is appended to the order's request list with the given type label, while the
  // status stays 服务中.
  for (const auto& c : {Case{"postpone", {{"延长时间", "1小时"}, {"延长原因", "对局延长"}}, "申请延期"},
                        Case{"transfer", {{"申请类型", "申请退出"}, {"申请原因", "临时有事"}}, "申请退出"},
                        Case{"service-exception", {{"异常类型", "网络异常"}, {"情况说明", "掉线"}}, "服务异常 · 网络异常"}}) {
    auto r = m.act(worker, id, c.action, c.body);
    ASSERT_EQ(r.status, 200) << c.action << r.body;
    EXPECT_EQ(r.json["requests"].back()["type"], c.type);
    EXPECT_EQ(r.json["status"], "服务中");
  }
  // The transfer type 申请转单 is refused with 422, unlike 申请退出 above.
  EXPECT_EQ(m.act(worker, id, "transfer", {{"申请类型", "申请转单"}}).status, 422);
  // Not while awaiting acceptance.
  ASSERT_EQ(m.act(worker, id, "completion", {{"结单说明", "完成"}, {"files", evidence(1)}}).status, 200);
  // Once the completion is filed the order awaits acceptance, and a postponement is refused with
  // 409.
  EXPECT_EQ(m.act(worker, id, "postpone", {{"延长时间", "1小时"}, {"延长原因", "再来"}}).status, 409);
}

}  // namespace
}  // namespace orvex::test
