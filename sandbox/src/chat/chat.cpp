/*
 * Handles chat in order conversations, named by the order id, and in support conversations named
 * "support:" plus an account id. It also keeps read marks and a user's unread inbox. roleIn
 * decides whether the caller may see a conversation and under which role. post validates text and
 * an optional data-URL image, numbers the message one past the conversation's highest id, stores
 * it and moves the sender's read mark. messages and inbox read those rows back against chat_reads.
 * The dev routes let the support desk, stored as account 0 with role admin, write into any
 * existing conversation, store notice covers and open support tickets.
 */
#include "chat/chat.h"

#include <sodium.h>

#include "market/caller.h"

namespace orvex::chat {
namespace {

// chat_messages numbers messages from 1 within each conversation and keeps any picture inline.
// chat_reads keeps, per conversation and reader, the highest message id read. publication_covers
// keeps one picture per notice.
const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE chat_messages (
        conversation TEXT NOT NULL,
        id           INTEGER NOT NULL CHECK (id >= 1),
        sender_id    INTEGER NOT NULL,
        sender_role  TEXT NOT NULL CHECK (sender_role IN ('user', 'worker', 'admin')),
        display_name TEXT NOT NULL,
        body         TEXT NOT NULL,
        image_name   TEXT,
        image_mime   TEXT,
        image_bytes  BLOB,
        created_ms   INTEGER NOT NULL,
        PRIMARY KEY (conversation, id)
      ) STRICT;

      -- account_id 0 is the support desk.
      CREATE TABLE chat_reads (
        conversation TEXT NOT NULL,
        account_id   INTEGER NOT NULL,
        through      INTEGER NOT NULL,
        PRIMARY KEY (conversation, account_id)
      ) STRICT;

      CREATE TABLE publication_covers (
        notice_id TEXT PRIMARY KEY REFERENCES notices (id) ON DELETE CASCADE,
        mime      TEXT NOT NULL,
        bytes     BLOB NOT NULL
      ) STRICT;
    )sql"},
};

constexpr std::string_view kSupportPrefix = "support:";
// Sender id of the support desk, matching account_id 0 in chat_reads.
constexpr std::int64_t kDesk = 0;
// One message serves both an unknown conversation and one the caller may not see, so a 404 reveals
// neither.
constexpr std::string_view kNoConversation = "会话不存在或无权查看";

// "support:" followed by a parseable account id yields that account; any other conversation, or an
// id that does not parse, yields nothing.
std::optional<store::AccountId> supportOwner(std::string_view conversation) {
  if (conversation.substr(0, kSupportPrefix.size()) != kSupportPrefix) return std::nullopt;
  return store::AccountId::parse(std::string(conversation.substr(kSupportPrefix.size())));
}

// Detects the type from leading bytes. The length test keeps short input from matching, and
// anything other than PNG, JPEG or WebP gives an empty string.
std::string mimeOf(std::string_view b) {
  auto starts = [&](std::string_view magic, size_t at = 0) {
    return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  return "";
}

// The support_staff setting holds a JSON string naming the desk. When the setting is missing, not
// a string or empty, the default name is used.
std::string staffName(store::Connection& conn) {
  auto staff = market::parseColumn(store::getSetting(conn, "support_staff").value_or(""), http::Json());
  return staff.is_string() && !staff.get<std::string>().empty() ? staff.get<std::string>() : "平台客服";
}

}  // namespace

// Succeeds with no image when file is a null pointer or JSON null. Otherwise file must be {name,
// data}, with a trimmed name of 1 to 120 characters and data shaped as
// "data:<type>;base64,<text>".
http::Result<std::optional<Image>> readImage(const http::Json* file) {
  if (!file || file->is_null()) return std::optional<Image>();
  if (!file->is_object()) return http::invalid({{"file", "图片格式不正确", "type"}});
  auto name = file->find("name");
  auto data = file->find("data");
  if (name == file->end() || !name->is_string() || data == file->end() || !data->is_string())
    return http::invalid({{"file", "图片格式不正确", "type"}});
  std::string fileName = http::trimSpaces(name->get<std::string>());
  if (fileName.empty() || http::utf8Length(fileName) > 120) return http::invalid({{"file", "图片文件名不正确", "value"}});
  std::string_view url = data->get_ref<const std::string&>();
  auto comma = url.find(',');
  constexpr std::string_view b64 = ";base64";
  // For "data:image/png;base64,iVBO...", the comma sits at 21, ";base64" ends exactly there, and
  // the declared type is the 9 characters from offset 5, "image/png". Requiring the comma at 12 or
  // later keeps that declared length from going negative.
  if (url.substr(0, 5) != "data:" || comma == std::string_view::npos || comma < 5 + b64.size() ||
      url.substr(comma - b64.size(), b64.size()) != b64)
    return http::invalid({{"file", std::string(kImageRefused), "value"}});
  std::string declared(url.substr(5, comma - 5 - b64.size()));
  std::string_view payload = url.substr(comma + 1);
  // Refuse on the encoded length first, so an oversized upload is never decoded.
  if (payload.size() / 4 * 3 > kMaxImageBytes + 3) return http::invalid({{"file", std::string(kImageRefused), "value"}});
  // Every 4 Base64 characters carry at most 3 bytes, so the check above bounds the decoded size
  // before decoding. The buffer adds 3 spare bytes over that estimate, and len gives the real
  // size.
  std::string bytes(payload.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), payload.data(), payload.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return http::invalid({{"file", std::string(kImageRefused), "value"}});
  bytes.resize(len);
  // The detected type must equal the declared one exactly, so a PNG declared as image/jpeg is
  // refused, as is any type detection cannot recognise. The size is checked again on the true
  // decoded length.
  std::string mime = mimeOf(bytes);
  if (mime.empty() || mime != declared || bytes.size() > kMaxImageBytes)
    return http::invalid({{"file", std::string(kImageRefused), "value"}});
  return std::optional<Image>(Image{fileName, mime, std::move(bytes)});
}

Chat::Chat(store::Database& db, Clock& clock, auth::Auth& auth, http::WriteOnce& writeOnce, support::Requests& requests)
    : db_(db), clock_(clock), auth_(auth), writeOnce_(writeOnce), requests_(requests) {}

void Chat::migrate() { db_.migrate("chat", kMigrations); }

// A support conversation admits only its owner, in whichever workspace they call from. An order
// conversation admits the ordering account in the user workspace, or a worker whose participation
// is accepted. The role returned is what post stores and what messages uses for read receipts.
std::optional<std::string> Chat::roleIn(store::Connection& conn, std::string_view conversation,
                                        store::AccountId accountId, std::string_view workspace) {
  if (conversation.substr(0, kSupportPrefix.size()) == kSupportPrefix) {
    auto owner = supportOwner(conversation);
    if (owner && *owner == accountId) return std::string(workspace);
    return std::nullopt;
  }
  if (workspace == "user") {
    auto st = conn.prepare("SELECT 1 FROM orders WHERE id = ? AND account_id = ?");
    st.bind(1, conversation).bind(2, accountId);
    if (st.step()) return std::string("user");
  } else if (workspace == "worker") {
    auto st = conn.prepare(
        "SELECT 1 FROM order_participants WHERE order_id = ? AND worker_id = ? AND status = 'accepted'");
    st.bind(1, conversation).bind(2, accountId);
    if (st.step()) return std::string("worker");
  }
  return std::nullopt;
}

// Text is optional (absent or null means empty) and limited to 1000 characters, but non-blank text
// or an image is required. It runs on the caller's connection, and every route calls it inside a
// transaction.
http::Result<http::Json> Chat::post(store::Connection& conn, std::string_view conversation, store::AccountId sender,
                                    std::string_view senderRole, std::string_view displayName, const http::Json& body,
                                    std::int64_t nowMs) {
  std::string text;
  if (auto t = body.find("text"); t != body.end() && !t->is_null()) {
    if (!t->is_string()) return http::invalid({{"text", "消息内容须为文字", "type"}});
    text = t->get<std::string>();
  }
  if (http::utf8Length(text) > 1000) return http::invalid({{"text", "消息内容不能超过 1000 字", "value"}});
  auto file = body.find("file");
  auto image = readImage(file == body.end() ? nullptr : &*file);
  if (!image.ok()) return image.failure();
  if (http::trimSpaces(text).empty() && !*image) return http::invalid({{"text", "请输入消息内容或选择图片", "missing"}});

  // The next id is one past the conversation's highest, so the first message gets 1. This read and
  // the insert share the caller's transaction.
  std::int64_t id = 1;
  {
    auto st = conn.prepare("SELECT COALESCE(MAX(id), 0) + 1 FROM chat_messages WHERE conversation = ?");
    st.bind(1, conversation);
    if (st.step()) id = st.integer(0);
  }
  auto insert = conn.prepare(
      "INSERT INTO chat_messages (conversation, id, sender_id, sender_role, display_name, body, image_name, image_mime, "
      "image_bytes, created_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, conversation).bind(2, id).bind(3, sender).bind(4, senderRole).bind(5, displayName).bind(6, text);
  // Without an image, all three image columns are NULL; the images route selects only rows whose
  // image_bytes is set.
  if (*image) {
    insert.bind(7, (*image)->name).bind(8, (*image)->mime).bindBlob(9, (*image)->bytes);
  } else {
    insert.bind(7, nullptr).bind(8, nullptr).bind(9, nullptr);
  }
  insert.bind(10, nowMs).run();
  // Whoever writes has read what came before.
  markRead(conn, conversation, sender, id);
  return http::Json{{"id", id}, {"conversation", conversation}, {"time", isoTime(nowMs)}};
}

// Lists a whole conversation in id order. Image bytes are left out; only image_name is given, and
// the picture comes from the images route.
http::Json Chat::messages(store::Connection& conn, std::string_view conversation, store::AccountId viewer,
                          std::string_view viewerRole) {
  // The furthest any other reader got: what the viewer's own messages show as read.
  std::int64_t othersRead = 0;
  {
    // Any reader other than the viewer counts, including the desk. If they have read through 5,
    // the viewer's message 4 shows 已读 and message 7 shows 未读.
    auto st = conn.prepare("SELECT COALESCE(MAX(through), 0) FROM chat_reads WHERE conversation = ? AND account_id <> ?");
    st.bind(1, conversation).bind(2, viewer);
    if (st.step()) othersRead = st.integer(0);
  }
  auto st = conn.prepare(
      "SELECT id, sender_id, sender_role, display_name, body, image_name, created_ms FROM chat_messages "
      "WHERE conversation = ? ORDER BY id");
  st.bind(1, conversation);
  http::Json out = http::Json::array();
  while (st.step()) {
    std::int64_t id = st.integer(0);
    http::Json m = {{"id", id},
                    {"sender", std::to_string(st.integer(1))},
                    {"sender_role", st.text(2)},
                    {"display_name", st.text(3)},
                    {"body", st.text(4)},
                    {"time", isoTime(st.integer(6))}};
    if (!st.isNull(5)) m["image_name"] = st.text(5);
    // Both sender id and role must match: the desk is account 0 with role admin, and one account
    // can write both as user and as worker.
    if (st.integer(1) == viewer.value() && st.text(2) == viewerRole) m["readReceipt"] = id <= othersRead ? "已读" : "未读";
    out.push_back(std::move(m));
  }
  return out;
}

// Refuses a mark that names no existing message in the conversation. The upsert keeps the larger
// value, so marking 9 and then 4 leaves 9.
bool Chat::markRead(store::Connection& conn, std::string_view conversation, store::AccountId accountId,
                    std::int64_t through) {
  auto st = conn.prepare("SELECT 1 FROM chat_messages WHERE conversation = ? AND id = ?");
  st.bind(1, conversation).bind(2, through);
  if (!st.step()) return false;
  conn.prepare("INSERT INTO chat_reads (conversation, account_id, through) VALUES (?, ?, ?) "
               "ON CONFLICT (conversation, account_id) DO UPDATE SET through = MAX(through, excluded.through)")
      .bind(1, conversation)
      .bind(2, accountId)
      .bind(3, through)
      .run();
  return true;
}

// For each conversation with unread messages, counts others' messages above the player's read
// mark, across the player's support chat and order chats. The player's own user-role messages
// never count. Each thread gives its count, its latest id and that message's sender name, with the
// most recent thread first.
http::Json Chat::inbox(store::Connection& conn, store::AccountId player) {
  std::string support = std::string(kSupportPrefix) + player.text();
  // Messages of others above the player's read mark, over the player's orders and support.
  auto st = conn.prepare(
      "WITH unread AS ("
      "  SELECT m.conversation, m.id, m.display_name, m.created_ms FROM chat_messages m "
      "  LEFT JOIN chat_reads r ON r.conversation = m.conversation AND r.account_id = ?1 "
      "  WHERE (m.conversation = ?2 OR m.conversation IN (SELECT id FROM orders WHERE account_id = ?1)) "
      "    AND m.id > COALESCE(r.through, 0) AND NOT (m.sender_id = ?1 AND m.sender_role = 'user')), "
      "threads AS (SELECT conversation, COUNT(*) AS n, MAX(id) AS latest, MAX(created_ms) AS at FROM unread "
      "  GROUP BY conversation) "
      "SELECT t.conversation, t.n, t.latest, u.display_name FROM threads t "
      "JOIN unread u ON u.conversation = t.conversation AND u.id = t.latest ORDER BY t.at DESC, t.conversation");
  // ?1 is the player, used both for the read mark and for order ownership; ?2 is the support
  // conversation name.
  st.bind(1, player).bind(2, support);
  http::Json threads = http::Json::array();
  while (st.step())
    threads.push_back({{"thread", st.text(0)}, {"count", st.integer(1)}, {"latestId", st.integer(2)}, {"senderName", st.text(3)}});
  return http::Json{{"threads", threads}};
}

void Chat::registerRoutes(http::Router& router) {
  router.get("/api/conversations/{id}", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.read();
    std::string id = req.param("id");
    // The role found here is the one messages uses to decide which rows get read receipts.
    auto role = roleIn(*conn, id, caller->accountId(), caller->workspace);
    if (!role) return http::fail(404, kNoConversation);
    return http::Response::json(messages(*conn, id, caller->accountId(), *role));
  });

  // A client message id (`requestId`) makes a repeated send post once.
  router.post("/api/conversations/{id}", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    // Access is re-checked inside the same transaction as the insert, and the message carries the
    // caller's name as display name.
    return writeOnce_.run(req, caller->accountId(), [&](store::Transaction& tx) -> http::Response {
      std::string id = req.param("id");
      auto role = roleIn(tx.connection(), id, caller->accountId(), caller->workspace);
      if (!role) return http::fail(404, kNoConversation);
      auto posted = post(tx.connection(), id, caller->accountId(), *role, caller->name(), req.json, clock_.nowMs());
      if (!posted.ok()) return posted.failure();
      return http::Response::json(*posted);
    }, false);
  });

  router.get("/api/conversations/{id}/images/{message}", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.lease();
    std::string id = req.param("id");
    // Access is checked before the message number is parsed, so a forbidden conversation gives
    // kNoConversation whatever the number.
    if (!roleIn(*conn, id, caller->accountId(), caller->workspace)) return http::fail(404, kNoConversation);
    auto st = conn->prepare("SELECT image_mime, image_bytes FROM chat_messages WHERE conversation = ? AND id = ? "
                            "AND image_bytes IS NOT NULL");
    std::int64_t message = 0;
    // std::stoll throws when the text has no leading number or it is out of range; both cases
    // answer 404.
    try {
      message = std::stoll(req.param("message"));
    } catch (...) {
      return http::fail(404, "图片不存在");
    }
    st.bind(1, id).bind(2, message);
    if (!st.step()) return http::fail(404, "图片不存在");
    auto res = http::Response::bytes(st.blob(1), st.text(0));
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return res;
  });

  router.post("/api/conversations/{id}/read", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    http::Fields f(req.json);
    // through must lie between 1 and 10^12, and markRead still refuses a number with no message
    // behind it.
    auto through = f.optionalInteger("through", "消息编号", 1, 1'000'000'000'000);
    f.require(through.has_value(), "through", "请提供消息编号 through");
    if (!f.ok()) return f.failure();
    auto tx = db_.begin();
    std::string id = req.param("id");
    if (!roleIn(tx.connection(), id, caller->accountId(), caller->workspace)) return http::fail(404, kNoConversation);
    if (!markRead(tx.connection(), id, caller->accountId(), *through)) return http::fail(404, "消息不存在");
    tx.commit();
    return http::Response::json({{"through", *through}});
  });

  router.get("/api/customer-chat-inbox", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    // Only the user workspace has an inbox; other workspaces get 403.
    if (caller->workspace != "user") return http::fail(403, "聊天提醒仅在用户端提供");
    auto conn = db_.read();
    return http::Response::json(inbox(*conn, caller->accountId()));
  });

  router.post("/api/customer-chat-inbox/read", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "user") return http::fail(403, "聊天提醒仅在用户端提供");
    http::Fields f(req.json);
    std::string thread = f.text("thread", {.label = "会话", .maxChars = 80});
    auto through = f.optionalInteger("through", "消息编号", 1, 1'000'000'000'000);
    f.require(through.has_value(), "through", "请提供消息编号 through");
    if (!f.ok()) return f.failure();
    auto tx = db_.begin();
    // Passing "user" also admits the caller's support conversation, since roleIn admits its owner
    // whatever the workspace.
    if (!roleIn(tx.connection(), thread, caller->accountId(), "user")) return http::fail(404, kNoConversation);
    if (!markRead(tx.connection(), thread, caller->accountId(), *through)) return http::fail(404, "消息不存在");
    tx.commit();
    return http::Response::json({{"thread", thread}, {"through", *through}});
  });

  registerPublicationRoutes(router);
}

void Chat::registerDevRoutes(http::Router& router) {
  // The support desk writes into a conversation: {text, file?, staff?}. Order conversations
  // accept it too (the platform stepping into an order chat).
  router.post("/api/dev/conversations/{id}/messages", [this](http::Request& req) {
    // A support conversation needs an existing account; any other id must be an existing order.
    std::string id = req.param("id");
    auto tx = db_.begin();
    auto& conn = tx.connection();
    if (auto owner = supportOwner(id)) {
      if (!auth_.findById(conn, *owner)) return http::fail(404, "账号不存在");
    } else {
      auto st = conn.prepare("SELECT 1 FROM orders WHERE id = ?");
      st.bind(1, id);
      if (!st.step()) return http::fail(404, "订单不存在");
    }
    std::string staff = staffName(conn);
    // A non-blank staff field, trimmed, overrides the configured desk name for this message only.
    if (auto s = req.json.find("staff"); s != req.json.end() && s->is_string() && !http::trimSpaces(s->get<std::string>()).empty())
      staff = http::trimSpaces(s->get<std::string>());
    // Posted as the desk, so markRead records the desk's read mark under account 0.
    auto posted = post(conn, id, store::AccountId(kDesk), "admin", staff, req.json, clock_.nowMs());
    if (!posted.ok()) return posted.failure();
    tx.commit();
    return http::Response::json(*posted);
  });

  router.get("/api/dev/conversations/{id}", [this](http::Request& req) {
    auto conn = db_.read();
    // Read as the desk, so read receipts appear on the desk's own admin messages.
    return http::Response::json(messages(*conn, req.param("id"), store::AccountId(kDesk), "admin"));
  });

  // A cover for a published notice: {name, data} as a data URL; null removes it.
  router.put("/api/dev/publications/{id}/cover", [this](http::Request& req) {
    // The whole request body is read as the image, so it takes the {name, data} shape.
    auto image = readImage(&req.json);
    if (!image.ok()) return image.failure();
    auto tx = db_.begin();
    auto& conn = tx.connection();
    auto st = conn.prepare("SELECT 1 FROM notices WHERE id = ?");
    st.bind(1, req.param("id"));
    if (!st.step()) return http::fail(404, "消息不存在");
    // The notice is checked first, so an unknown notice answers 404 even without an image.
    if (!*image) return http::invalid({{"data", "请提供封面图片", "missing"}});
    // One cover per notice; a new upload replaces the stored mime and bytes.
    conn.prepare("INSERT INTO publication_covers (notice_id, mime, bytes) VALUES (?, ?, ?) "
                 "ON CONFLICT (notice_id) DO UPDATE SET mime = excluded.mime, bytes = excluded.bytes")
        .bind(1, req.param("id"))
        .bind(2, (*image)->mime)
        .bindBlob(3, (*image)->bytes)
        .run();
    tx.commit();
    return http::Response::json({{"id", req.param("id")}, {"cover", true}});
  });

  // Opens a "客服工单" for an account: {accountId, description, workspace?}.
  router.post("/api/dev/requests", [this](http::Request& req) {
    http::Fields f(req.json);
    std::string account = f.text("accountId", {.label = "账号", .maxChars = 20});
    std::string description = http::trimSpaces(f.text("description", {.label = "说明", .maxChars = 700}));
    std::string workspace = f.optionalText("workspace", {.label = "工作台", .maxChars = 10}).value_or("user");
    if (!f.ok()) return f.failure();
    if (workspace != "user" && workspace != "worker")
      return http::invalid({{"workspace", "工作台须为 user 或 worker", "value"}});
    auto tx = db_.begin();
    // An id that does not parse skips the lookup and answers 404, like an unknown account.
    auto id = store::AccountId::parse(account);
    auto found = id ? auth_.findById(tx.connection(), *id) : std::nullopt;
    if (!found) return http::fail(404, "账号不存在");
    // The ticket carries the account's stored name and the trimmed description.
    auto opened = requests_.openTicket(tx.connection(), *id, found->name, workspace, description, clock_.nowMs());
    tx.commit();
    return http::Response::json(opened);
  });
}

}  // namespace orvex::chat
