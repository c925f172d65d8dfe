// Conversations, the player's inbox, publications and support tickets through real requests:
// who may read and write, what images pass, that a repeated send posts once, and that read
// marks move the counts.
#include <gtest/gtest.h>

#include "market_fixture.h"

namespace orvex::test {
namespace {

// An image data URL the service accepts as PNG. It is reused for message attachments and
// publication covers.
const std::string kPngDataUrl =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Percent-encodes only ':' so a conversation id fits in one path segment; for example,
// "support:1002" becomes "support%3A1002". All other characters pass unchanged.
std::string encoded(const std::string& id) {
  std::string out;
  for (char c : id) out += c == ':' ? std::string("%3A") : std::string(1, c);
  return out;
}
std::string conv(const std::string& id) { return "/api/conversations/" + encoded(id); }

// Images near the 2 MB limit need the service's real body limit, not the tests' smaller one.
Options roomyOptions() {
  // An 8 MiB body limit fits the base64 form of an image just over 2 MB. The image rule, not the
  // body limit, then has to refuse it.
  auto o = sandboxOptions();
  o.maxBodyBytes = 8 * 1024 * 1024;
  return o;
}

// Members are built in declaration order: the sandbox, then the market on it, then the people and
// the order that use both.
struct Scene {
  Sandbox s{roomyOptions()};
  Market m{s};
  Person player = m.player("chat_player", "小明");
  Person worker = m.worker("chat_worker", "阿杰");
  Person stranger = m.worker("chat_other", "路人");
  Person otherPlayer = m.player("chat_player2", "别人");
  std::string order;

  // The order is paid through a channel and accepted by `worker`, so its conversation is open to
  // the player and that worker. Failures here are recorded, but construction goes on.
  Scene() {
    order = m.createId(player);
    EXPECT_EQ(m.payByChannel(player, order).json["state"], "paid");
    EXPECT_EQ(m.act(worker, order, "accept").status, 200);
  }
  // The player's inbox threads. Each carries an unread count, the latest message id and the
  // sender's name.
  Json threads() {
    auto r = s.get("/api/customer-chat-inbox", player.headers());
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json["threads"];
  }
};

TEST(ChatTest, OrderPlayerAndCrewTalkAndReadMarksMoveTheInbox) {
  Scene sc;
  auto& s = sc.s;
  // A null `file` is accepted as no attachment.
  auto sent = s.post(conv(sc.order), {{"text", "你好，今晚八点开始"}, {"file", nullptr}}, sc.player.headers());
  ASSERT_EQ(sent.status, 200) << sent.body;

  auto seen = s.get(conv(sc.order), sc.worker.headers());
  ASSERT_EQ(seen.status, 200) << seen.body;
  ASSERT_EQ(seen.json.size(), 1u);
  EXPECT_EQ(seen.json[0]["body"], "你好，今晚八点开始");
  EXPECT_EQ(seen.json[0]["sender"], sc.player.id);
  EXPECT_EQ(seen.json[0]["sender_role"], "user");
  EXPECT_EQ(seen.json[0]["display_name"], "小明");
  EXPECT_FALSE(seen.json[0].contains("readReceipt"));  // not the worker's own message
  // The sender sees a receipt on their own message. It stays unread until the worker posts.
  EXPECT_EQ(s.get(conv(sc.order), sc.player.headers()).json[0]["readReceipt"], "未读");

  // Empty text with an image attachment is a valid message.
  auto reply = s.post(conv(sc.order), {{"text", ""}, {"file", {{"name", "截图.png"}, {"data", kPngDataUrl}}}}, sc.worker.headers());
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto list = s.get(conv(sc.order), sc.player.headers()).json;
  ASSERT_EQ(list.size(), 2u);
  // Message ids count from 1 within the conversation, so the worker's reply is message 2.
  EXPECT_EQ(list[1]["id"], 2);
  EXPECT_EQ(list[1]["image_name"], "截图.png");
  // The worker wrote after reading, so the player's message shows as read.
  EXPECT_EQ(list[0]["readReceipt"], "已读");

  // Images are fetched by message id, and the served type follows the upload.
  auto image = s.get(conv(sc.order) + "/images/2", sc.player.headers());
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.header("Content-Type"), "image/png");
  EXPECT_EQ(s.get(conv(sc.order) + "/images/1", sc.player.headers()).status, 404);  // a text message

  auto threads = sc.threads();
  ASSERT_EQ(threads.size(), 1u);
  // The count is 1 because the player's own message is not unread for the player. The latest id
  // and sender name come from the worker's reply.
  EXPECT_EQ(threads[0], (Json{{"thread", sc.order}, {"count", 1}, {"latestId", 2}, {"senderName", "阿杰"}}));

  // The desk's reply in the support conversation is a second thread.
  std::string support = "support:" + sc.player.id;
  // Through the dev route the desk writes into the player's support conversation; its messages
  // carry sender_role "admin".
  ASSERT_EQ(s.post("/api/dev/conversations/" + encoded(support) + "/messages",
                   {{"text", "您好，请问需要什么帮助？"}}).status, 200);
  ASSERT_EQ(sc.threads().size(), 2u);
  auto desk = findBy(sc.threads(), "thread", support);
  EXPECT_EQ(desk["count"], 1);
  EXPECT_EQ(s.get(conv(support), sc.player.headers()).json[0]["sender_role"], "admin");

  // Marking through id 2 removes the order thread from the list, so threads with nothing unread
  // are left out.
  auto read = s.post("/api/customer-chat-inbox/read", {{"thread", sc.order}, {"through", 2}}, sc.player.headers());
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_TRUE(findBy(sc.threads(), "thread", sc.order).is_null());
  // A read mark never moves back.
  ASSERT_EQ(s.post("/api/customer-chat-inbox/read", {{"thread", sc.order}, {"through", 1}}, sc.player.headers()).status, 200);
  EXPECT_TRUE(findBy(sc.threads(), "thread", sc.order).is_null());

  // The worker marks from the list; the answer names the id.
  auto workerRead = s.post(conv(sc.order) + "/read", {{"through", 1}}, sc.worker.headers());
  ASSERT_EQ(workerRead.status, 200) << workerRead.body;
  EXPECT_EQ(workerRead.json["through"], 1);
  // A `through` past the last message id is 404.
  EXPECT_EQ(s.post(conv(sc.order) + "/read", {{"through", 99}}, sc.worker.headers()).status, 404);
  // The inbox belongs to the player workspace; a worker session is refused with 403.
  EXPECT_EQ(s.get("/api/customer-chat-inbox", sc.worker.headers()).status, 403);
}

TEST(ChatTest, OutsidersNeitherReadNorWrite) {
  Scene sc;
  auto& s = sc.s;
  ASSERT_EQ(s.post(conv(sc.order), {{"text", "私聊内容"}}, sc.player.headers()).status, 200);
  ASSERT_EQ(s.post(conv(sc.order), {{"text", "图"}, {"file", {{"name", "a.png"}, {"data", kPngDataUrl}}}}, sc.worker.headers()).status, 200);
  std::string support = "support:" + sc.player.id;
  ASSERT_EQ(s.post(conv(support), {{"text", "客服你好"}}, sc.player.headers()).status, 200);

  struct Attempt {
    const char* what;
    Person who;
    std::string conversation;
  };
  // Each outsider tries to read, write, fetch image 2 and mark read. Reads and writes may be 403
  // or 404, but image fetches and read marks must be 404.
  const Attempt attempts[] = {
      {"worker outside the crew", sc.stranger, sc.order},
      {"another player", sc.otherPlayer, sc.order},
      {"another account's support", sc.otherPlayer, support},
      {"worker reading the player's support", sc.worker, support},
      {"unknown order", sc.player, "NO-SUCH-ORDER"},
      {"malformed support id", sc.player, "support:abc"},
  };
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.what);
    auto read = s.get(conv(a.conversation), a.who.headers());
    // Whatever the status, the body must not carry either private text.
    EXPECT_TRUE(read.status == 403 || read.status == 404) << read.status;
    EXPECT_EQ(read.body.find("私聊内容"), std::string::npos);
    EXPECT_EQ(read.body.find("客服你好"), std::string::npos);
    auto write = s.post(conv(a.conversation), {{"text", "插话"}}, a.who.headers());
    EXPECT_TRUE(write.status == 403 || write.status == 404) << write.status;
    EXPECT_EQ(s.get(conv(a.conversation) + "/images/2", a.who.headers()).status, 404);
    EXPECT_EQ(s.post(conv(a.conversation) + "/read", {{"through", 1}}, a.who.headers()).status, 404);
  }
  // No token at all is 401 rather than 403 or 404.
  EXPECT_EQ(s.get(conv(sc.order), {}).status, 401);
  // Nothing was added by the attempts.
  EXPECT_EQ(s.get(conv(sc.order), sc.player.headers()).json.size(), 2u);
  EXPECT_EQ(s.get(conv(support), sc.player.headers()).json.size(), 1u);
  // The other player's inbox stays empty and cannot mark someone else's thread.
  EXPECT_EQ(s.get("/api/customer-chat-inbox", sc.otherPlayer.headers()).json["threads"], Json::array());
  EXPECT_EQ(s.post("/api/customer-chat-inbox/read", {{"thread", sc.order}, {"through", 2}}, sc.otherPlayer.headers()).status, 404);
  // The support conversation is the account's in both of its workspaces.
  auto session = [&](const char* role) {
    auto r = s.post("/api/dev/login", {{"username", "worker01"}, {"role", role}});
    EXPECT_EQ(r.status, 200) << r.body;
    std::string token = r.json["token"];
    if (std::string(role) == "worker") EXPECT_EQ(s.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(token)).status, 200);
    return Person{token, "1002", "worker01", role};
  };
  // The support conversation is keyed by account id, so a message written as worker is read back
  // as user.
  std::string workerSupport = "support:1002";
  ASSERT_EQ(s.post(conv(workerSupport), {{"text", "提现问题"}}, session("worker").headers()).status, 200);
  auto both = s.get(conv(workerSupport), session("user").headers());
  ASSERT_EQ(both.status, 200) << both.body;
  EXPECT_EQ(both.json[0]["body"], "提现问题");
}

TEST(ChatTest, BadMessagesAreRefusedAndPostNothing) {
  Scene sc;
  auto& s = sc.s;
  // 2 MiB plus 16 bytes, just over the image limit, while its base64 still fits the 8 MiB body
  // limit. The first 8 bytes are overwritten with a fixed file header.
  std::string big(2 * 1024 * 1024 + 16, 'x');
  big.replace(0, 8, "\x89PNG\r\n\x1a\n");
  std::string bigUrl = "data:image/png;base64," + base64(big);
  std::string text = "data:text/plain;base64," + base64("hello, not an image");
  std::string gif = "data:image/gif;base64," + base64("GIF89a\x01\x00\x01\x00");
  // The same payload as kPngDataUrl but labelled image/jpeg, so the declared type has to agree
  // with the bytes.
  std::string lying = "data:image/jpeg;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwAD"
                      "hgGAWjR9awAAAABJRU5ErkJggg==";
  struct Case {
    const char* what;
    Json body;
    const char* message;
  };
  // Every image problem shares one message, while text problems each have their own. All cases
  // must answer 422.
  const Case cases[] = {
      {"too big", {{"text", ""}, {"file", {{"name", "big.png"}, {"data", bigUrl}}}}, "请选择不超过 2 MB 的 JPG、PNG 或 WebP 图片"},
      {"not an image", {{"text", "看"}, {"file", {{"name", "a.txt"}, {"data", text}}}}, "请选择不超过 2 MB 的 JPG、PNG 或 WebP 图片"},
      {"gif", {{"text", "看"}, {"file", {{"name", "a.gif"}, {"data", gif}}}}, "请选择不超过 2 MB 的 JPG、PNG 或 WebP 图片"},
      {"bytes disagree with the type", {{"file", {{"name", "a.jpg"}, {"data", lying}}}}, "请选择不超过 2 MB 的 JPG、PNG 或 WebP 图片"},
      {"not base64", {{"file", {{"name", "a.png"}, {"data", "data:image/png;base64,@@@"}}}}, "请选择不超过 2 MB 的 JPG、PNG 或 WebP 图片"},
      {"spaces only", {{"text", "   "}, {"file", nullptr}}, "请输入消息内容或选择图片"},
      {"nothing", Json::object(), "请输入消息内容或选择图片"},
      {"too long", {{"text", std::string(1001 * 3, 'a').substr(0, 1001)}}, "消息内容不能超过 1000 字"},
      {"text of the wrong type", {{"text", 5}}, "消息内容须为文字"},
      {"file of the wrong type", {{"text", "a"}, {"file", "x.png"}}, "图片格式不正确"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = s.post(conv(sc.order), c.body, sc.player.headers());
    EXPECT_EQ(r.status, 422) << r.body;
    EXPECT_NE(r.body.find(c.message), std::string::npos) << r.body;
  }
  // Malformed JSON is a 400 with `detail`, apart from the 422 validation answers.
  auto malformed = s.send("POST", conv(sc.order), "{not json", sc.player.headers());
  EXPECT_EQ(malformed.status, 400);
  EXPECT_TRUE(hasDetail(malformed));
  // None of the refused sends posted anything, so the conversation is still empty.
  EXPECT_EQ(s.get(conv(sc.order), sc.player.headers()).json, Json::array());
  // Exactly 1000 characters of Chinese text is fine.
  std::string longest;
  // 1000 three-byte characters (3000 bytes in UTF-8) pass, so the limit counts characters, not
  // bytes.
  for (int i = 0; i < 1000; ++i) longest += "字";
  EXPECT_EQ(s.post(conv(sc.order), {{"text", longest}}, sc.player.headers()).status, 200);
}

TEST(ChatTest, ASendWhoseAnswerWasLostPostsOnceWhenRetried) {
  Scene sc;
  auto& s = sc.s;
  // A drop-after fault on conversation posts: the server stores the message but the client gets no
  // answer (status 0). The fault fires once, so the retry gets through.
  ASSERT_EQ(s.post("/api/dev/faults", {{"method", "POST"}, {"path", "/api/conversations/*"}, {"kind", "drop-after"}}).status, 201);
  Json body = {{"text", "只发一次"}, {"file", nullptr}, {"requestId", "msg-7f3a2c"}};
  auto lost = s.post(conv(sc.order), body, sc.player.headers());
  EXPECT_EQ(lost.status, 0);
  // The same requestId and body replay the stored answer, marked by X-Orvex-Replayed: 1, without
  // adding a message.
  auto retry = s.post(conv(sc.order), body, sc.player.headers());
  ASSERT_EQ(retry.status, 200) << retry.body;
  EXPECT_EQ(retry.header("X-Orvex-Replayed"), "1");
  EXPECT_EQ(s.get(conv(sc.order), sc.player.headers()).json.size(), 1u);
  // The same id for another text is a conflict, not a second message.
  body["text"] = "另一条";
  EXPECT_EQ(s.post(conv(sc.order), body, sc.player.headers()).status, 409);
  EXPECT_EQ(s.get(conv(sc.order), sc.player.headers()).json.size(), 1u);
}

TEST(ChatTest, PublicationsAreReadOneByOneOrAllAtOnce) {
  Sandbox s;
  Market m(s);
  auto player = m.player("pub_player", "读者");
  auto other = m.player("pub_other", "旁人");
  auto worker = m.worker("pub_worker", "打手甲");
  // Posts a notice through the dev route, records a failure unless the answer is 200, and returns
  // the new id.
  auto post = [&](Json body) {
    auto r = s.post("/api/dev/notices", body);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json["id"].get<std::string>();
  };
  auto everyone = post({{"workspace", "all"}, {"title", "春节服务安排"}, {"body", "第一行\n第二行"}});
  // The user workspace together with an accountId aims the notice at this one player.
  auto mine = post({{"workspace", "user"}, {"title", "给你的"}, {"body", "私信"}, {"accountId", player.id}, {"position", "站内通知"}});
  auto cover = s.put("/api/dev/publications/" + everyone + "/cover", {{"name", "c.png"}, {"data", kPngDataUrl}});
  ASSERT_EQ(cover.status, 200) << cover.body;
  // A cover must be an image, so a text data URL is refused with 422.
  EXPECT_EQ(s.put("/api/dev/publications/" + everyone + "/cover", {{"name", "c.txt"}, {"data", "data:text/plain;base64,aGk="}}).status, 422);

  auto detail = s.get("/api/publications/" + everyone, player.headers());
  ASSERT_EQ(detail.status, 200) << detail.body;
  EXPECT_EQ(detail.json["title"], "春节服务安排");
  EXPECT_EQ(detail.json["body"], "第一行\n第二行");
  EXPECT_EQ(detail.json["cover"], true);
  EXPECT_EQ(detail.json["seen"], false);
  EXPECT_EQ(s.get("/api/publications/" + everyone + "/cover", worker.headers()).header("Content-Type"), "image/png");
  EXPECT_EQ(s.get("/api/publications/" + mine, player.headers()).json["cover"], false);
  EXPECT_EQ(s.get("/api/publications/" + mine + "/cover", player.headers()).status, 404);
  // Someone else's notice is not there at all.
  EXPECT_EQ(s.get("/api/publications/" + mine, other.headers()).status, 404);
  EXPECT_EQ(s.post("/api/publications/" + mine + "/read", {{"revision", 1}}, other.headers()).status, 404);
  // The revision must be a number equal to the publication's current revision. The string "1" and
  // revision 9 are both 422.
  EXPECT_EQ(s.post("/api/publications/" + everyone + "/read", {{"revision", "1"}}, player.headers()).status, 422);
  EXPECT_EQ(s.post("/api/publications/" + everyone + "/read", {{"revision", 9}}, player.headers()).status, 422);

  // Counts the caller's workspace notices whose `seen` is still false.
  auto unseen = [&](const Person& who) {
    auto ws = s.get("/api/workspace", who.headers());
    EXPECT_EQ(ws.status, 200) << ws.body;
    int n = 0;
    for (const auto& notice : ws.json["notices"]) n += notice["seen"] == false;
    return n;
  };
  auto seenOf = [&](const Person& who, const std::string& id) {
    auto ws = s.get("/api/workspace", who.headers());
    EXPECT_EQ(ws.status, 200) << ws.body;
    return findBy(ws.json["notices"], "id", id)["seen"];
  };
  // Marks the notice read with the revision taken from the detail answer.
  auto read = s.post("/api/publications/" + everyone + "/read", {{"revision", detail.json["revision"]}}, player.headers());
  ASSERT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(s.get("/api/publications/" + everyone, player.headers()).json["seen"], true);
  EXPECT_EQ(seenOf(player, everyone), true);
  EXPECT_EQ(seenOf(player, mine), false);
  EXPECT_EQ(seenOf(worker, everyone), false);  // read marks are the reader's own

  // Mark-all-read accepts an empty object, or an empty body as the worker sends below, and touches
  // only the caller's own read marks.
  ASSERT_EQ(s.post("/api/publications/mark-all-read", Json::object(), player.headers()).status, 200);
  EXPECT_EQ(unseen(player), 0);
  EXPECT_EQ(seenOf(other, everyone), false);
  ASSERT_EQ(s.send("POST", "/api/publications/mark-all-read", "", worker.headers()).status, 200);
  EXPECT_EQ(unseen(worker), 0);
}

TEST(ChatTest, SupportTicketsCarryTheDesksReply) {
  Sandbox s;
  Market m(s);
  auto player = m.player("ticket_player", "求助者");
  auto other = m.player("ticket_other", "旁人");
  auto opened = s.post("/api/dev/requests", {{"accountId", player.id}, {"description", "充值未到账"}});
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(opened.json["kind"], "客服工单");
  EXPECT_EQ(opened.json["status"], "待处理");
  // An unknown account id gets 404, and no ticket is opened.
  EXPECT_EQ(s.post("/api/dev/requests", {{"accountId", "999999"}, {"description", "x"}}).status, 404);
  // A client cannot open one itself.
  EXPECT_EQ(s.post("/api/requests", {{"kind", "客服工单"}, {"description", "x"}}, player.headers()).status, 422);

  // The desk's reply fills in the reply and assignee and moves the ticket to resolved. The ticket
  // stays hidden from other players.
  std::string id = opened.json["id"];
  auto replied = s.post("/api/dev/requests/" + id + "/reply", {{"reply", "已为您补发"}});
  ASSERT_EQ(replied.status, 200) << replied.body;
  auto list = s.get("/api/requests", player.headers()).json;
  auto ticket = findBy(list, "id", id);
  EXPECT_EQ(ticket["reply"], "已为您补发");
  EXPECT_EQ(ticket["assignee"], "平台客服");
  EXPECT_EQ(ticket["status"], "已解决");
  EXPECT_TRUE(findBy(s.get("/api/requests", other.headers()).json, "id", id).is_null());

  // A chat report names its conversation.
  auto report = s.post("/api/requests", {{"kind", "会话举报"}, {"target", "support:" + player.id}, {"description", "不当言论 · 骂人"}, {"file", nullptr}},
                       player.headers());
  ASSERT_EQ(report.status, 200) << report.body;
  EXPECT_EQ(findBy(s.get("/api/requests", player.headers()).json, "id", report.json["id"])["target"], "support:" + player.id);
}

}  // namespace
}  // namespace orvex::test
