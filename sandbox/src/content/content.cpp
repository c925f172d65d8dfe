/*
 * Keeps the site's editable content: text sections as JSON maps of field to text, images under
 * short keys, and the platform rules as one JSON setting. Public routes read these back, and dev
 * routes write them, each inside one transaction. Section writes merge field by field, where a
 * null value removes that field. Rule writes also merge, replacing only the rule fields the
 * request names.
 */
#include "content/content.h"

#include <sodium.h>

#include <cctype>

namespace orvex::content {
namespace {

// Version 1 creates both tables. STRICT makes SQLite enforce the declared column types.
const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE site_sections (
        section TEXT PRIMARY KEY,
        fields  TEXT NOT NULL
      ) STRICT;
      CREATE TABLE site_images (
        key          TEXT PRIMARY KEY,
        content_type TEXT NOT NULL,
        bytes        BLOB NOT NULL,
        updated_ms   INTEGER NOT NULL DEFAULT 0
      ) STRICT;
    )sql"},
};

// Exact strings a dev upload may declare. The bytes themselves are never checked against the type.
const char* const kImageTypes[] = {"image/webp", "image/png", "image/jpeg", "image/gif"};

// Accepts 1 to `max` bytes, each a letter, digit, '-' or '_'. The unsigned cast keeps isalnum
// defined for bytes above 127, which are then refused.
bool validName(std::string_view s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

}  // namespace

bool validImageKey(std::string_view key) { return validName(key, 64); }

Content::Content(store::Database& db, bool sandbox) : db_(db), sandbox_(sandbox) {}

void Content::migrate() { db_.migrate("content", kMigrations); }

// Checks the whole input before writing anything, so one bad field in any section stops every
// section from being written. Returns true on success, or the invalid-field result.
http::Result<bool> Content::mergeSections(store::Connection& conn, const http::Json& sections) {
  if (!sections.is_object()) return http::invalid({{"sections", "sections 须为对象", "type"}});
  for (const auto& [name, fields] : sections.items()) {
    if (!validName(name, 64)) return http::invalid({{"sections", "栏目名不正确：" + name, "value"}});
    if (!fields.is_object()) return http::invalid({{"sections", "栏目 " + name + " 须为对象", "type"}});
    for (const auto& [field, value] : fields.items())
      if (!validName(field, 64) || !(value.is_string() || value.is_null()))
        return http::invalid({{"sections", "栏目 " + name + " 的字段 " + field + " 须为文本", "type"}});
  }
  for (const auto& [name, fields] : sections.items()) {
    http::Json merged = http::Json::object();
    {
      auto st = conn.prepare("SELECT fields FROM site_sections WHERE section = ?");
      st.bind(1, name);
      // The stored text is parsed without throwing. A row that is unparsable or not an object is
      // treated as an empty object, so the merge starts fresh.
      if (st.step()) merged = http::Json::parse(st.text(0), nullptr, false);
      if (!merged.is_object()) merged = http::Json::object();
    }
    // Stored {"a":"1","b":"2"} merged with {"b":null,"c":"3"} becomes {"a":"1","c":"3"}.
    for (const auto& [field, value] : fields.items()) {
      if (value.is_null()) merged.erase(field);
      else merged[field] = value;
    }
    // Writes the whole merged object for this section; sections not named in the input keep their
    // rows.
    conn.prepare("INSERT INTO site_sections (section, fields) VALUES (?, ?) "
                 "ON CONFLICT (section) DO UPDATE SET fields = excluded.fields")
        .bind(1, name)
        .bind(2, merged.dump())
        .run();
  }
  return true;
}

void Content::putImage(store::Connection& conn, std::string_view key, std::string_view contentType,
                       std::string_view bytes) {
  // updated_ms is not set here: a new row keeps the default 0, and a replaced row keeps its old
  // value.
  conn.prepare("INSERT INTO site_images (key, content_type, bytes) VALUES (?, ?, ?) "
               "ON CONFLICT (key) DO UPDATE SET content_type = excluded.content_type, bytes = excluded.bytes")
      .bind(1, key)
      .bind(2, contentType)
      .bindBlob(3, bytes)
      .run();
}

void Content::putRules(store::Connection& conn, const http::Json& rules) {
  store::putSetting(conn, "platform_rules", rules.dump());
}

void Content::registerRoutes(http::Router& router) {
  // Rows whose fields are not a JSON object are left out of the reply. runtime falls back to
  // "sandbox" or "production" by the constructor flag when no setting is stored.
  router.get("/api/site-content", [this](http::Request&) {
    auto conn = db_.read();
    http::Json sections = http::Json::object();
    {
      auto st = conn->prepare("SELECT section, fields FROM site_sections ORDER BY section");
      while (st.step()) {
        auto fields = http::Json::parse(st.text(1), nullptr, false);
        if (fields.is_object()) sections[st.text(0)] = fields;
      }
    }
    std::string runtime = store::getSetting(*conn, "site_runtime").value_or(sandbox_ ? "sandbox" : "production");
    return http::Response::json({{"sections", sections}, {"runtime", runtime}});
  });

  router.get("/api/site-images/{key}", [this](http::Request& r) {
    std::string key = r.param("key");
    // A malformed key gets the same 404 as a missing one, before any query runs.
    if (!validImageKey(key)) return http::fail(404, "图片不存在");
    auto conn = db_.lease();
    auto st = conn->prepare("SELECT content_type, bytes FROM site_images WHERE key = ?");
    st.bind(1, key);
    if (!st.step()) return http::fail(404, "图片不存在");
    auto res = http::Response::bytes(st.blob(1), st.text(0));
    res.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return res;
  });

  router.get("/api/platform/rules", [this](http::Request&) {
    auto conn = db_.lease();
    auto stored = store::getSetting(*conn, "platform_rules");
    // A missing setting and an unparsable or non-object one both end in 503.
    http::Json rules = stored ? http::Json::parse(*stored, nullptr, false) : http::Json();
    if (!rules.is_object()) return http::fail(503, "平台规则暂未配置");
    return http::Response::json(rules);
  });
}

void Content::registerDevRoutes(http::Router& router) {
  router.put("/api/dev/site-content", [this](http::Request& r) {
    http::Fields f(r.json);
    auto runtime = f.optionalText("runtime", {.label = "运行模式", .maxChars = 64});
    const http::Json* sections = f.object("sections", "栏目");
    // At least one of sections or runtime must be present; either one alone is enough.
    f.require(sections || runtime, "sections", "请提供 sections 或 runtime");
    if (!f.ok()) return f.failure();
    auto tx = db_.begin();
    if (sections) {
      auto merged = mergeSections(tx.connection(), *sections);
      // A failed merge returns before commit, so the runtime setting is not written either.
      if (!merged.ok()) return merged.failure();
    }
    if (runtime) store::putSetting(tx.connection(), "site_runtime", *runtime);
    tx.commit();
    return http::Response::json({{"ok", true}});
  });

  router.put("/api/dev/site-images/{key}", [this](http::Request& r) {
    std::string key = r.param("key");
    if (!validImageKey(key)) return http::fail(400, "图片键只能包含字母、数字、- 和 _，最长64个字符");
    http::Fields f(r.json);
    std::string type = f.text("contentType", {.label = "图片类型", .maxChars = 32});
    // The limit counts Base64 characters, not decoded bytes.
    std::string data = f.text("base64", {.label = "图片数据", .maxChars = 16 * 1024 * 1024});
    if (!f.ok()) return f.failure();
    bool knownType = false;
    for (const char* t : kImageTypes) knownType = knownType || type == t;
    if (!knownType) return http::invalid({{"contentType", "不支持的图片类型", "value"}});
    // The buffer is sized to the encoded length, which is always larger than the decoded length
    // because 4 characters decode to at most 3 bytes. With no ignore set, any whitespace in the
    // data fails decoding. len 0 refuses empty data.
    std::string bytes(data.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), data.c_str(), data.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len == 0)
      return http::invalid({{"base64", "图片数据须为 Base64", "value"}});
    bytes.resize(len);
    auto tx = db_.begin();
    putImage(tx.connection(), key, type, bytes);
    tx.commit();
    // `value` is the "site-image:" reference string for this key.
    return http::Response::json({{"key", key}, {"bytes", len}, {"value", "site-image:" + key}});
  });

  router.put("/api/dev/platform-rules", [this](http::Request& r) {
    http::Fields f(r.json);
    // trim is off, so leading and trailing whitespace in the guidance text is kept.
    auto guidance = f.optionalText("serviceGuidance", {.label = "服务范围", .maxChars = 20000, .trim = false});
    auto discipline = f.optionalText("disciplineGuidance", {.label = "违规处理", .maxChars = 20000, .trim = false});
    auto hours = f.optionalInteger("acceptanceHours", "自动验收小时数", 0, 24 * 365);
    auto days = f.optionalInteger("afterSaleDays", "售后天数", 0, 3650);
    auto parallel = f.optionalInteger("maxParallel", "同时接单上限", 0, 100);
    auto it = r.json.find("allowCancel");
    // When allowCancel is present it must be a boolean; when absent, the stored value stays.
    f.require(it == r.json.end() || it->is_boolean(), "allowCancel", "allowCancel 须为布尔值");
    if (!f.ok()) return f.failure();
    auto tx = db_.begin();
    auto stored = store::getSetting(tx.connection(), "platform_rules");
    // Read, merge and write happen in one transaction. Stored {"afterSaleDays":7} with a request
    // of only maxParallel 3 becomes {"afterSaleDays":7,"maxParallel":3}. An unreadable stored
    // value starts from an empty object.
    http::Json rules = stored ? http::Json::parse(*stored, nullptr, false) : http::Json::object();
    if (!rules.is_object()) rules = http::Json::object();
    if (guidance) rules["serviceGuidance"] = *guidance;
    if (discipline) rules["disciplineGuidance"] = *discipline;
    if (hours) rules["acceptanceHours"] = *hours;
    if (days) rules["afterSaleDays"] = *days;
    if (parallel) rules["maxParallel"] = *parallel;
    if (it != r.json.end()) rules["allowCancel"] = it->get<bool>();
    putRules(tx.connection(), rules);
    tx.commit();
    return http::Response::json(rules);
  });
}

}  // namespace orvex::content
