/*
 * Stores and serves player and worker avatars. An upload is checked from its decoded bytes and
 * converted to a 256-pixel square WebP data URL before any transaction opens. Each save names the
 * version it replaces and is refused with 409 when another save got there first. The avatars table
 * keeps the hash of the uploaded bytes beside the picture, one row per account, workspace and
 * identity epoch.
 */
#include "avatars/avatars.h"

#include "avatars/image.h"
#include "http/write_once.h"
#include "market/caller.h"

namespace orvex::avatars {
namespace {

const store::Migration kMigrations[] = {
    // `image` is what the upload produced: the hash belongs to the stored picture only while
    // that picture is still the current one.
    {1, R"sql(
      CREATE TABLE avatars (
        account_id   INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        workspace    TEXT NOT NULL CHECK (workspace IN ('user', 'worker')),
        epoch        INTEGER NOT NULL DEFAULT 0,
        version      INTEGER NOT NULL,
        input_sha256 TEXT NOT NULL,
        image        TEXT NOT NULL,
        PRIMARY KEY (account_id, workspace, epoch)
      ) STRICT;
    )sql"},
};

struct Upload {
  std::string webpUrl;
  std::string sha256;
};

// The data URL judged by its decoded bytes, then cropped and re-encoded.
http::Result<Upload> prepare(const std::string& data) {
  auto bytes = decodeDataUrl(data);
  if (!bytes) return http::invalid({{"data", "头像图片格式不正确，请重新选择。", "value"}});
  if (bytes->empty() || bytes->size() > kMaxInputBytes)
    return http::invalid({{"data", "请选择 2 MB 以内的 PNG、JPG 或 WebP 图片。", "value"}});
  auto info = inspectImage(*bytes);
  if (!info) return http::invalid({{"data", "请选择 2 MB 以内的 PNG、JPG 或 WebP 图片。", "value"}});
  if (info->width < 1 || info->height < 1 || info->width * info->height > kMaxPixels)
    return http::invalid({{"data", "图片分辨率过大，请选择不超过 1200 万像素的图片。", "value"}});
  auto webp = squareWebp(*bytes, *info, kSide);
  if (!webp.ok()) return webp.failure();
  // The hash is of the decoded upload, not of the converted picture or of the data URL text.
  return Upload{"data:image/webp;base64," + encodeBase64(*webp), http::sha256Hex(*bytes)};
}

}  // namespace

void Avatars::migrate() { db_.migrate("avatars", kMigrations); }

http::Json Avatars::playerState(store::Connection& conn, store::AccountId id) {
  auto st = conn.prepare("SELECT version, input_sha256, image FROM avatars WHERE account_id = ? AND workspace = 'user'");
  st.bind(1, id);
  // With no row yet the version reads 0, so a client's first save names version 0 and stores
  // version 1.
  if (!st.step()) return {{"inputSha256", nullptr}, {"version", 0}, {"url", nullptr}};
  return {{"inputSha256", st.text(1)}, {"version", st.integer(0)}, {"url", st.text(2)}};
}

http::Json Avatars::workerState(store::Connection& conn, const auth::Account& account) {
  auto current = workers_.avatarOf(conn, account.id);
  http::Json sha = nullptr;
  // The stored hash is reported only when the row for the current epoch holds exactly the picture
  // Workers reports, so after a change made elsewhere the hash is null.
  if (current.image) {
    auto st = conn.prepare(
        "SELECT input_sha256 FROM avatars WHERE account_id = ? AND workspace = 'worker' AND epoch = ? AND image = ?");
    st.bind(1, account.id).bind(2, account.workerIdentityEpoch).bind(3, *current.image);
    if (st.step()) sha = st.text(0);
  }
  // A worker without a picture of its own shows the packaged brand image.
  return {{"inputSha256", sha},
          {"profileVersion", current.profileVersion},
          {"identityEpoch", account.workerIdentityEpoch},
          {"image", current.image.value_or("club-brand.webp")}};
}

void Avatars::registerRoutes(http::Router& router) {
  router.get("/api/profiles/avatar", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.lease();
    return http::Response::json(playerState(*conn, caller->accountId()));
  });

  router.put("/api/profiles/avatar", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "user") return http::fail(403, "用户头像只能在用户端更换");
    http::Fields f(req.json);
    std::string data = f.text("data", {.label = "头像图片", .maxChars = 3'000'000, .trim = false});
    auto version = f.optionalInteger("version", "头像版本", 0, 1'000'000'000);
    f.require(version.has_value(), "version", "缺少头像版本");
    if (!f.ok()) return f.failure();
    auto upload = prepare(data);
    if (!upload.ok()) return upload.failure();

    auto tx = db_.begin();
    auto id = caller->accountId();
    auto current = playerState(tx.connection(), id);
    // Checked inside the write so two saves naming the same version cannot both pass; the row
    // stores version + 1.
    if (current["version"].get<std::int64_t>() != *version)
      return http::fail(409, "头像已在别处更新，请核对当前头像后再保存。");
    tx.prepare(
          "INSERT INTO avatars (account_id, workspace, epoch, version, input_sha256, image) VALUES (?, 'user', 0, ?, ?, ?) "
          "ON CONFLICT (account_id, workspace, epoch) DO UPDATE SET version = excluded.version, "
          "input_sha256 = excluded.input_sha256, image = excluded.image")
        .bind(1, id)
        .bind(2, *version + 1)
        .bind(3, upload->sha256)
        .bind(4, upload->webpUrl)
        .run();
    // Also writes the new URL into the user workspace record named "account-avatar", in the same
    // transaction.
    workspace_.putRecord(tx.connection(), id, "user", "account-avatar", {{"url", upload->webpUrl}});
    auto answer = playerState(tx.connection(), id);
    tx.commit();
    return http::Response::json(answer);
  });

  router.get("/api/profiles/worker/avatar", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "worker") return http::fail(403, "打手头像只能在打手端查看");
    auto conn = db_.lease();
    return http::Response::json(workerState(*conn, caller->session.account));
  });

  router.put("/api/profiles/worker/avatar", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "worker") return http::fail(403, "打手头像只能在打手端更换");
    http::Fields f(req.json);
    std::string data = f.text("data", {.label = "头像图片", .maxChars = 3'000'000, .trim = false});
    auto version = f.optionalInteger("profileVersion", "资料版本", 0, 1'000'000'000);
    auto epoch = f.optionalInteger("expectedEpoch", "打手身份", 0, 1'000'000'000);
    f.require(version.has_value(), "profileVersion", "缺少资料版本");
    f.require(epoch.has_value(), "expectedEpoch", "缺少打手身份");
    if (!f.ok()) return f.failure();
    auto upload = prepare(data);
    if (!upload.ok()) return upload.failure();

    auto tx = db_.begin();
    auto account = auth_.findById(tx.connection(), caller->accountId());
    // The epoch is reread inside the transaction; a save meant for an earlier worker identity is
    // refused.
    if (!account || account->workerIdentityEpoch != *epoch)
      return http::fail(409, "打手身份已更新，请关闭后重新打开头像设置。");
    // Workers applies the profile-version check and reports false when that version is stale.
    if (!workers_.setAvatar(tx.connection(), account->id, upload->webpUrl, *version))
      return http::fail(409, "打手资料已在别处更新，请核对当前头像后再保存。");
    // Rows are keyed by epoch, so a new worker identity starts its own row instead of overwriting
    // the old one.
    tx.prepare(
          "INSERT INTO avatars (account_id, workspace, epoch, version, input_sha256, image) VALUES (?, 'worker', ?, ?, ?, ?) "
          "ON CONFLICT (account_id, workspace, epoch) DO UPDATE SET version = excluded.version, "
          "input_sha256 = excluded.input_sha256, image = excluded.image")
        .bind(1, account->id)
        .bind(2, *epoch)
        .bind(3, *version + 1)
        .bind(4, upload->sha256)
        .bind(5, upload->webpUrl)
        .run();
    auto answer = workerState(tx.connection(), *account);
    tx.commit();
    return http::Response::json(answer);
  });
}

}  // namespace orvex::avatars
