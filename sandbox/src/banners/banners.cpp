/*
 * Keeps the hall carousel and the activity cards in one table keyed by placement, serves them to
 * signed-in callers, and lets the back office upload pictures and publish whole lists. An upload
 * goes through putImage, which stores the bytes under their SHA-256 and returns a "banner-image:"
 * reference. A later publication may name that reference, and the PUT route checks the picture
 * exists before publish replaces the list. Every publish raises the placement's counter in
 * banner_revisions, and answer reports that counter beside the list, so a client can tell one
 * publication from the next.
 */
#include "banners/banners.h"

#include <sodium.h>

#include <cctype>

#include "http/write_once.h"
#include "market/caller.h"

namespace orvex::banners {
namespace {

// banners keeps one row per banner per placement, with position fixing display order.
// banner_images is keyed by content hash, so the same picture uploaded twice is stored once.
// banner_revisions holds one counter per placement.
const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE banners (
        placement TEXT NOT NULL CHECK (placement IN ('hall', 'activity')),
        id        TEXT NOT NULL,
        position  INTEGER NOT NULL,
        enabled   INTEGER NOT NULL,
        title     TEXT NOT NULL,
        image     TEXT NOT NULL,
        fit       TEXT NOT NULL,
        target    TEXT NOT NULL,
        label     TEXT NOT NULL,
        PRIMARY KEY (placement, id)
      ) STRICT;
      CREATE TABLE banner_images (
        hash         TEXT PRIMARY KEY,
        content_type TEXT NOT NULL,
        bytes        BLOB NOT NULL
      ) STRICT;
      CREATE TABLE banner_revisions (
        placement TEXT PRIMARY KEY,
        revision  INTEGER NOT NULL
      ) STRICT;
    )sql"},
};

// True only for a non-empty string whose every character is an ASCII letter or digit or appears in
// extra. For example, plainName("top_1", "_-") is true, while plainName("top 1", "_-") is false
// because of the space.
bool plainName(std::string_view s, std::string_view extra) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos)) return false;
  return true;
}

// Tries three image forms in order. Any "banner-image:" reference passes here; parseBanner checks
// its hash shape and the publish route checks it exists. A "data:image/" URL passes if it is at
// most 2,800,000 characters. Anything else must be a packaged file name.
bool validImage(std::string_view image) {
  if (image.rfind("banner-image:", 0) == 0) return true;  // checked against the stored images
  if (image.rfind("data:image/", 0) == 0) return image.size() <= 2'800'000;
  // A packaged asset: a plain file name, never a path.
  auto dot = image.rfind('.');
  // A packaged name needs a dot and at most 96 characters. The extension is whatever follows the
  // last dot, so "a.png.webp" counts as webp.
  if (dot == std::string_view::npos || image.size() > 96) return false;
  auto ext = image.substr(dot + 1);
  // The first character must be a letter or digit and the rest letters, digits, '_', '.' or '-'.
  // This rules out slashes and a leading dot: "hall_01.webp" passes, while "../x.png" and
  // "x/y.png" fail.
  return plainName(image.substr(0, 1), "") && plainName(image, "_.-") &&
         (ext == "webp" || ext == "png" || ext == "jpg" || ext == "jpeg");
}

// Prefix of the references putImage returns; the 64 hex characters after it are the picture's
// SHA-256.
constexpr std::string_view kUploaded = "banner-image:";
// Limit on decoded upload bytes (2 MiB). The dev upload route lets the Base64 text run to four
// times this, and putImage enforces the limit on the decoded bytes.
constexpr size_t kMaxImageBytes = 2 * 1024 * 1024;

// Exactly 64 characters of 0-9 and a-f. An uppercase spelling of a hash is refused rather than
// looked up.
bool lowerHex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The bytes must be what the type says: they are served with nosniff to any signed-in client.
bool bytesMatchType(std::string_view type, std::string_view b) {
  // Each check compares leading signature bytes. substr on a shorter input just yields fewer
  // bytes, so a truncated file fails the comparison instead of reading past the end. WebP needs
  // "RIFF" at 0 and "WEBP" at 8, hence the explicit size check; any other type string, including
  // an empty one, is refused.
  if (type == "image/png") return b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
  if (type == "image/jpeg") return b.substr(0, 3) == "\xff\xd8\xff";
  if (type == "image/webp") return b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP";
  if (type == "image/gif") return b.substr(0, 4) == "GIF8";
  return false;
}

}  // namespace

// Reads one record through http::Fields, which collects field errors first. It then applies the
// cross-field rules in a fixed order, so the first failing rule decides the answer. fit defaults
// to "cover"; target and label default to empty.
http::Result<Banner> parseBanner(const http::Json& value) {
  if (!value.is_object()) return http::invalid({{"banners", "每条轮播须为对象", "type"}});
  http::Fields f(value);
  Banner b;
  b.id = f.text("id", {.label = "轮播编号", .maxChars = 64});
  b.enabled = f.boolean("enabled", true);
  b.title = f.text("title", {.label = "标题", .maxChars = 60});
  // This limit equals validImage's limit for data: URLs, so an inline picture is not cut off by
  // the field check first.
  b.image = f.text("image", {.label = "图片", .maxChars = 2'800'000});
  b.fit = f.optionalText("fit", {.label = "图片适配", .maxChars = 16}).value_or("cover");
  b.target = f.optionalText("target", {.label = "跳转页面", .maxChars = 80}).value_or("");
  b.label = f.optionalText("label", {.label = "按钮文字", .maxChars = 16}).value_or("");
  if (!f.ok()) return f.failure();
  if (!plainName(b.id, "_-")) return http::invalid({{"id", "轮播编号只能包含字母、数字、- 和 _", "value"}});
  // validImage accepts any "banner-image:" prefix, so the hash shape is enforced here first;
  // "banner-image:ABC" is refused here with its own message.
  if (b.image.rfind(kUploaded, 0) == 0 && !lowerHex64(std::string_view(b.image).substr(kUploaded.size())))
    return http::invalid({{"image", "banner-image: 后须为64位小写十六进制", "value"}});
  if (!validImage(b.image)) return http::invalid({{"image", "图片须为打包图片名、banner-image: 引用或 data: 图片", "value"}});
  if (!plainName(b.fit, "-")) return http::invalid({{"fit", "图片适配格式不正确", "value"}});
  // An empty target means no button. A non-empty one must be a route under user/ or worker/, such
  // as "user/benefits", and then needs a button label.
  if (!b.target.empty() && b.target.rfind("user/", 0) != 0 && b.target.rfind("worker/", 0) != 0)
    return http::invalid({{"target", "跳转页面须以 user/ 或 worker/ 开头", "value"}});
  if (!b.target.empty() && b.label.empty()) return http::invalid({{"label", "有跳转页面时请填写按钮文字", "value"}});
  return b;
}

Banners::Banners(store::Database& db, auth::Auth& auth) : db_(db), auth_(auth) {}

void Banners::migrate() { db_.migrate("banners", kMigrations); }

// Replaces the placement's whole list. Old rows are deleted, and the given banners get positions
// 0, 1, 2, ... in vector order, which answer sorts by. Ids must be distinct within one call,
// because (placement, id) is the primary key; the PUT route checks this beforehand and calls this
// inside its transaction.
void Banners::publish(store::Connection& conn, std::string_view placement, const std::vector<Banner>& banners) {
  conn.prepare("DELETE FROM banners WHERE placement = ?").bind(1, placement).run();
  int i = 0;
  for (const auto& b : banners)
    conn.prepare("INSERT INTO banners (placement, id, position, enabled, title, image, fit, target, label) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, placement)
        .bind(2, b.id)
        .bind(3, i++)
        .bind(4, b.enabled)
        .bind(5, b.title)
        .bind(6, b.image)
        .bind(7, b.fit)
        .bind(8, b.target)
        .bind(9, b.label)
        .run();
  // The first publication for a placement inserts revision 1, and each later one adds 1, even when
  // the list is unchanged.
  conn.prepare("INSERT INTO banner_revisions (placement, revision) VALUES (?, 1) "
               "ON CONFLICT (placement) DO UPDATE SET revision = revision + 1")
      .bind(1, placement)
      .run();
}

// Checks the size (1 byte up to kMaxImageBytes) and the signature before hashing. Identical bytes
// give the same hash, so a repeat upload keeps the first row, including its content type, and
// returns the same reference.
http::Result<std::string> Banners::putImage(store::Connection& conn, std::string_view contentType,
                                           std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxImageBytes)
    return http::invalid({{"base64", "图片须为 2 MB 以内的非空文件", "value"}});
  if (!bytesMatchType(contentType, bytes))
    return http::invalid({{"contentType", "图片须为 PNG、JPEG、WebP 或 GIF，且内容与类型一致", "value"}});
  std::string hash = http::sha256Hex(bytes);
  conn.prepare("INSERT INTO banner_images (hash, content_type, bytes) VALUES (?, ?, ?) ON CONFLICT (hash) DO NOTHING")
      .bind(1, hash)
      .bind(2, contentType)
      .bindBlob(3, bytes)
      .run();
  return std::string(kUploaded) + hash;
}

// Returns {banners, revision}. Disabled banners are listed too, with their enabled flag, and
// revision is 0 for a placement never published.
http::Json Banners::answer(store::Connection& conn, std::string_view placement) {
  http::Json list = http::Json::array();
  {
    // The block ends this statement's lifetime before the revision query is prepared on the same
    // connection.
    auto st = conn.prepare(
        "SELECT id, enabled, title, image, fit, target, label FROM banners WHERE placement = ? ORDER BY position");
    st.bind(1, placement);
    while (st.step())
      list.push_back({{"id", st.text(0)},
                      {"enabled", st.integer(1) != 0},
                      {"title", st.text(2)},
                      {"image", st.text(3)},
                      {"fit", st.text(4)},
                      {"target", st.text(5)},
                      {"label", st.text(6)}});
  }
  auto st = conn.prepare("SELECT revision FROM banner_revisions WHERE placement = ?");
  st.bind(1, placement);
  std::int64_t revision = st.step() ? st.integer(0) : 0;
  return {{"banners", list}, {"revision", revision}};
}

void Banners::registerRoutes(http::Router& router) {
  // Read as a file by signed-in clients (bearer token, no workspace header).
  router.get("/api/banner-images/{hash}", [this](http::Request& req) {
    // Only a valid session is needed here, while the list routes go through market::callerOf.
    auto session = auth_.authenticate(req);
    if (!session.ok()) return session.failure();
    std::string hash = req.param("hash");
    // A malformed hash answers 404 like an unknown one, without touching the database.
    if (!lowerHex64(hash)) return http::fail(404, "图片不存在");
    auto conn = db_.lease();
    auto st = conn->prepare("SELECT content_type, bytes FROM banner_images WHERE hash = ?");
    st.bind(1, hash);
    if (!st.step()) return http::fail(404, "图片不存在");
    // Served with the content type stored at upload. nosniff makes browsers keep to that type,
    // which is why putImage insists the bytes match it.
    auto res = http::Response::bytes(st.blob(1), st.text(0));
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return res;
  });

  // Both list routes share one handler; each lambda captures its own std::string copy of the
  // placement.
  for (auto [path, placement] : {std::pair{"/api/banners", "hall"}, std::pair{"/api/activity-cards", "activity"}})
    router.get(path, [this, placement = std::string(placement)](http::Request& req) {
      auto caller = market::callerOf(auth_, req);
      if (!caller.ok()) return caller.failure();
      auto conn = db_.read();
      return http::Response::json(answer(*conn, placement));
    });
}

void Banners::registerDevRoutes(http::Router& router) {
  // The back office uploading a banner picture: {contentType, base64} -> {image}.
  router.post("/api/dev/banner-images", [this](http::Request& req) {
    http::Fields f(req.json);
    std::string type = f.text("contentType", {.label = "图片类型", .maxChars = 32});
    // Base64 text up to four times the byte limit passes this field check; putImage checks the
    // decoded size.
    std::string data = f.text("base64", {.label = "图片数据", .maxChars = 4 * kMaxImageBytes});
    if (!f.ok()) return f.failure();
    // The buffer is as long as the Base64 text, which is always at least the decoded length; len
    // then gives the real size and the string is trimmed to it.
    std::string bytes(data.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), data.c_str(), data.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
      return http::invalid({{"base64", "图片数据须为 Base64", "value"}});
    bytes.resize(len);
    // The image row is committed only when putImage succeeds.
    auto tx = db_.begin();
    auto image = putImage(tx.connection(), type, bytes);
    if (!image.ok()) return image.failure();
    tx.commit();
    return http::Response::json({{"image", image.value()}});
  });

  // The back office publishing a new carousel: {placement?: "hall"|"activity", banners: [...]}.
  router.put("/api/dev/banners", [this](http::Request& req) {
    // placement is optional and defaults to "hall"; any value other than the two strings is
    // refused.
    std::string placement = "hall";
    if (auto it = req.json.find("placement"); it != req.json.end()) {
      if (!it->is_string() || (*it != "hall" && *it != "activity"))
        return http::invalid({{"placement", "placement 只能为 hall 或 activity", "value"}});
      placement = it->get<std::string>();
    }
    auto it = req.json.find("banners");
    if (it == req.json.end() || !it->is_array()) return http::invalid({{"banners", "banners 须为列表", "type"}});
    // At most 20 banners; an empty array is accepted and clears the placement when published.
    if (it->size() > 20) return http::invalid({{"banners", "轮播最多20条", "value"}});
    std::vector<Banner> list;
    for (const auto& v : *it) {
      auto b = parseBanner(v);
      if (!b.ok()) return b.failure();
      // Duplicate ids are refused here with a message naming the id, rather than left to the
      // primary key of banners.
      for (const auto& seen : list)
        if (seen.id == b->id) return http::invalid({{"id", "轮播编号重复：" + b->id, "value"}});
      list.push_back(b.value());
    }
    auto tx = db_.begin();
    // Every "banner-image:" reference must already be uploaded. This check and publish run in the
    // same transaction.
    for (const auto& b : list) {
      if (b.image.rfind(kUploaded, 0) != 0) continue;
      auto st = tx.prepare("SELECT 1 FROM banner_images WHERE hash = ?");
      st.bind(1, b.image.substr(kUploaded.size()));
      if (!st.step()) return http::invalid({{"image", "轮播图片尚未上传：" + b.image, "value"}});
    }
    publish(tx.connection(), placement, list);
    // Read back within the transaction, so the reply carries the list and revision just written.
    auto result = answer(tx.connection(), placement);
    tx.commit();
    return http::Response::json(result);
  });
}

}  // namespace orvex::banners
