/*
 * Serves the per-account workspace record and checks every preference write. GET /api/workspace
 * assembles the stored preferences, the notices visible to the caller with their read marks, and
 * the support contact. For the user workspace the favourites table is merged into the preferences.
 * Workers also get reviews (with hidden marks), performance and discipline; players get their
 * reviews. PUT /api/preferences/{key} finds the key's rule and checks the caller's workspace, then
 * validates through a Draft that collects every field error. Status, hours and favourite writes
 * run inside the same transaction as the preference row, and that transaction is committed only
 * when no errors were collected.
 */
#include "workspace/workspace.h"

#include <cctype>
#include <initializer_list>

#include "market/caller.h"
#include "support/discipline.h"

namespace orvex::workspace {
namespace {

// Version 1 holds preferences per (account, workspace, key); notices whose null account_id reaches
// everyone in the workspace; and notice_reads, which remember the revision each account last saw.
// Version 2 expands each user 'favorite' JSON object with json_each and matches its keys against
// worker account names. Every worker sharing a name becomes a favourite, and names with no worker
// are dropped. INSERT OR IGNORE skips repeated pairs, and every 'favorite' preference row is then
// deleted in any workspace.
const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE preferences (
        account_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        workspace  TEXT NOT NULL CHECK (workspace IN ('user', 'worker')),
        key        TEXT NOT NULL,
        value      TEXT NOT NULL,
        updated_ms INTEGER NOT NULL,
        PRIMARY KEY (account_id, workspace, key)
      ) STRICT;

      CREATE TABLE notices (
        id         TEXT PRIMARY KEY,
        account_id INTEGER REFERENCES accounts (id) ON DELETE CASCADE,
        workspace  TEXT NOT NULL CHECK (workspace IN ('user', 'worker', 'all')),
        kind       TEXT NOT NULL,
        position   TEXT NOT NULL,
        title      TEXT NOT NULL,
        body       TEXT NOT NULL,
        order_id   TEXT,
        revision   INTEGER NOT NULL DEFAULT 1,
        created_ms INTEGER NOT NULL
      ) STRICT;
      CREATE INDEX notices_by_account ON notices (account_id);

      CREATE TABLE notice_reads (
        notice_id     TEXT NOT NULL REFERENCES notices (id) ON DELETE CASCADE,
        account_id    INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        read_revision INTEGER NOT NULL,
        PRIMARY KEY (notice_id, account_id)
      ) STRICT;
    )sql"},
    // Favourites by worker account instead of a map by display name, which is not unique.
    {2, R"sql(
      CREATE TABLE favorites (
        account_id INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        worker_id  INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        created_ms INTEGER NOT NULL,
        PRIMARY KEY (account_id, worker_id)
      ) STRICT;
      INSERT OR IGNORE INTO favorites (account_id, worker_id, created_ms)
        SELECT p.account_id, a.id, p.updated_ms FROM preferences p, json_each(p.value) j
        JOIN accounts a ON a.name = j.key AND a.role = 'worker'
        WHERE p.key = 'favorite' AND p.workspace = 'user';
      DELETE FROM preferences WHERE key = 'favorite';
    )sql"},
};

// ---- preference rules ------------------------------------------------------

struct Draft {
  // Held by reference, so a Draft must not outlive the request JSON it reads.
  const http::Json& body;
  // Every failed check appends here instead of stopping, so one response reports all bad fields
  // together.
  std::vector<http::FieldError> errors;
  // Only values that passed their check land here; this object becomes both the stored record and
  // the response body.
  http::Json saved = http::Json::object();

  // An absent or null field is reported as "missing" and a non-string one as "type"; either way
  // the caller gets nullptr and must skip further checks on that field.
  const http::Json* field(const char* name) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) {
      errors.push_back({name, std::string("请填写") + name, "missing"});
      return nullptr;
    }
    if (!it->is_string()) {
      errors.push_back({name, std::string(name) + "格式不正确", "type"});
      return nullptr;
    }
    return &*it;
  }

  // Trims spaces first and rejects a value that is empty after trimming. Length is counted in
  // UTF-8 characters rather than bytes, so a 20-character Chinese nickname (about 60 bytes) passes
  // a limit of 20. Only the trimmed value is saved.
  std::optional<std::string> text(const char* name, size_t maxChars) {
    const http::Json* v = field(name);
    if (!v) return std::nullopt;
    std::string value = http::trimSpaces(v->get<std::string>());
    if (value.empty()) {
      errors.push_back({name, std::string("请填写") + name, "value"});
      return std::nullopt;
    }
    if (http::utf8Length(value) > maxChars) {
      errors.push_back({name, std::string(name) + "不能超过" + std::to_string(maxChars) + "个字符", "value"});
      return std::nullopt;
    }
    saved[name] = value;
    return value;
  }

  // Matching is exact with no trimming, so " PC端" is refused; the error lists the allowed options
  // joined with 、.
  std::optional<std::string> choice(const char* name, std::initializer_list<const char*> options) {
    const http::Json* v = field(name);
    if (!v) return std::nullopt;
    std::string value = v->get<std::string>();
    for (const char* o : options)
      if (value == o) {
        saved[name] = value;
        return value;
      }
    std::string list;
    for (const char* o : options) list += (list.empty() ? "" : "、") + std::string(o);
    errors.push_back({name, std::string(name) + "只能选择：" + list, "value"});
    return std::nullopt;
  }
};

// The unsigned char cast keeps isalnum defined for the high bytes of UTF-8 text, which are then
// refused. An empty string passes here, but text() has already refused empty values.
bool validGameUid(std::string_view uid) {
  for (char c : uid)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

// "YYYY-MM-DD" of a real calendar day.
bool validDate(std::string_view d) {
  // Shape and digits are checked before stoi, so stoi never meets a non-digit. The month range is
  // checked before it indexes kDays, and a year divisible by 100 but not by 400 keeps a 28-day
  // February.
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (d[i] < '0' || d[i] > '9') return false;
  int y = std::stoi(std::string(d.substr(0, 4))), m = std::stoi(std::string(d.substr(5, 2))),
      day = std::stoi(std::string(d.substr(8, 2)));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || day < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return day <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Expects "HH:MM" from a validated option list; "24:00" gives 1440, so 18:00 to 24:00 compares as
// 1080 to 1440.
int minutesOf(std::string_view hhmm) {
  return std::stoi(std::string(hhmm.substr(0, 2))) * 60 + std::stoi(std::string(hhmm.substr(3, 2)));
}

enum class Key { EditProfile, GameProfile, Schedule, Favorite, WorkStatus, Availability };

// A workspace of "*" lets either client save the key; the record is still stored under the
// caller's own workspace, so each workspace keeps a separate copy.
struct KeyRule {
  const char* name;
  Key key;
  const char* workspace;
};
const KeyRule kKeys[] = {
    {"edit-profile", Key::EditProfile, "*"},   {"game-profile", Key::GameProfile, "user"},
    {"schedule", Key::Schedule, "user"},       {"favorite", Key::Favorite, "user"},
    {"work-status", Key::WorkStatus, "worker"}, {"availability", Key::Availability, "worker"},
};

}  // namespace

Workspace::Workspace(store::Database& db, Clock& clock, auth::Auth& auth, orders::Orders& orders,
                     workers::Workers& workers)
    : db_(db), clock_(clock), auth_(auth), orders_(orders), workers_(workers) {}

// Runs the migrations in order under the "workspace" name.
void Workspace::migrate() { db_.migrate("workspace", kMigrations); }

// Upserts by id. A new row starts at revision 1 from the column default. A repeat keeps the first
// account, workspace and created_ms, replaces the content and bumps the revision, so anyone who
// marked the older revision read sees the notice unseen again.
void Workspace::putNotice(store::Connection& conn, const Notice& n) {
  conn.prepare("INSERT INTO notices (id, account_id, workspace, kind, position, title, body, order_id, created_ms) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET kind = excluded.kind, "
               "position = excluded.position, title = excluded.title, body = excluded.body, "
               "order_id = excluded.order_id, revision = revision + 1")
      .bind(1, n.id)
      .bind(2, n.accountId)
      .bind(3, n.workspace)
      .bind(4, n.kind)
      .bind(5, n.position)
      .bind(6, n.title)
      .bind(7, n.body)
      .bind(8, n.orderId)
      .bind(9, n.createdMs)
      .run();
}

// Copies the notice's current revision into the read mark. An unknown notice id selects no row, so
// nothing is written. Marking again overwrites the old mark with the current revision.
void Workspace::markNoticeRead(store::Connection& conn, std::string_view noticeId, store::AccountId accountId) {
  conn.prepare("INSERT INTO notice_reads (notice_id, account_id, read_revision) "
               "SELECT id, ?, revision FROM notices WHERE id = ? "
               "ON CONFLICT (notice_id, account_id) DO UPDATE SET read_revision = excluded.read_revision")
      .bind(1, accountId)
      .bind(2, noticeId)
      .run();
}

// Last write wins; the value is stored as JSON text with the clock's time.
void Workspace::putRecord(store::Connection& conn, store::AccountId accountId, std::string_view workspace,
                          std::string_view key, const http::Json& value) {
  conn.prepare("INSERT INTO preferences (account_id, workspace, key, value, updated_ms) VALUES (?, ?, ?, ?, ?) "
               "ON CONFLICT (account_id, workspace, key) DO UPDATE SET value = excluded.value, "
               "updated_ms = excluded.updated_ms")
      .bind(1, accountId)
      .bind(2, workspace)
      .bind(3, key)
      .bind(4, value.dump())
      .bind(5, clock_.nowMs())
      .run();
}

// Returns nothing both when no row exists and when the stored text fails to parse, because
// exceptions are turned off and a bad parse comes back discarded.
std::optional<http::Json> Workspace::record(store::Connection& conn, store::AccountId accountId,
                                            std::string_view workspace, std::string_view key) {
  auto st = conn.prepare(
      "SELECT value FROM preferences WHERE account_id = ? AND workspace = ? AND key = ?");
  st.bind(1, accountId).bind(2, workspace).bind(3, key);
  if (!st.step()) return std::nullopt;
  auto value = http::Json::parse(st.text(0), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// A repeated favourite is ignored, so the first created_ms, and with it the list order, is kept.
void Workspace::addFavorite(store::Connection& conn, store::AccountId accountId, store::AccountId workerId) {
  conn.prepare("INSERT INTO favorites (account_id, worker_id, created_ms) VALUES (?, ?, ?) "
               "ON CONFLICT (account_id, worker_id) DO NOTHING")
      .bind(1, accountId)
      .bind(2, workerId)
      .bind(3, clock_.nowMs())
      .run();
}

// The wire's map of worker name -> true; a worker who left still shows, so it can be removed.
http::Json Workspace::favorites(store::Connection& conn, store::AccountId accountId) {
  // Two favourited workers sharing a name collapse into a single key of the result.
  auto st = conn.prepare(
      "SELECT a.name FROM favorites f JOIN accounts a ON a.id = f.worker_id WHERE f.account_id = ? "
      "ORDER BY f.created_ms, f.worker_id");
  st.bind(1, accountId);
  http::Json out = http::Json::object();
  while (st.step()) out[st.text(0)] = true;
  return out;
}

// Rows whose value no longer parses are skipped silently. For the user workspace, "favorite"
// always comes from the favourites table, replacing any stored row with that key.
http::Json Workspace::records(store::Connection& conn, store::AccountId accountId, std::string_view workspace) {
  auto st = conn.prepare(
      "SELECT key, value FROM preferences WHERE account_id = ? AND workspace = ? ORDER BY key");
  st.bind(1, accountId).bind(2, workspace);
  http::Json out = http::Json::object();
  while (st.step()) {
    auto value = http::Json::parse(st.text(1), nullptr, false);
    if (!value.is_discarded()) out[st.text(0)] = value;
  }
  if (workspace == "user") out["favorite"] = favorites(conn, accountId);
  return out;
}

// Visible notices are the broadcasts (null account) plus the caller's own, in the caller's
// workspace or 'all'. Without a read row the LEFT JOIN yields NULL, which COALESCE turns into
// unseen. A notice at revision 2 read at revision 1 is also unseen. Order is newest first, with
// the id breaking ties.
http::Json Workspace::notices(store::Connection& conn, store::AccountId accountId, std::string_view workspace) {
  auto st = conn.prepare(
      "SELECT n.id, n.kind, n.position, n.title, n.body, n.created_ms, n.revision, n.order_id, "
      "COALESCE(r.read_revision >= n.revision, 0) FROM notices n "
      "LEFT JOIN notice_reads r ON r.notice_id = n.id AND r.account_id = ?1 "
      "WHERE (n.account_id IS NULL OR n.account_id = ?1) AND n.workspace IN (?2, 'all') "
      "ORDER BY n.created_ms DESC, n.id");
  st.bind(1, accountId).bind(2, workspace);
  http::Json out = http::Json::array();
  while (st.step()) {
    http::Json n = {{"id", st.text(0)},       {"kind", st.text(1)},
                    {"position", st.text(2)}, {"title", st.text(3)},
                    {"body", st.text(4)},     {"time", isoTime(st.integer(5))},
                    {"revision", st.integer(6)}, {"seen", st.integer(8) != 0}};
    if (!st.isNull(7)) n["order_id"] = st.text(7);
    out.push_back(std::move(n));
  }
  return out;
}

// Unknown keys fail with 404 and a key from the other client fails with 403, both before any
// database work.
http::Response Workspace::savePreference(http::Request& req) {
  auto caller = market::callerOf(auth_, req);
  if (!caller.ok()) return caller.failure();
  std::string name = req.param("key");
  const KeyRule* rule = nullptr;
  for (const auto& k : kKeys)
    if (name == k.name) rule = &k;
  if (!rule) return http::fail(404, "没有这项偏好设置");
  if (std::string_view(rule->workspace) != "*" && caller->workspace != rule->workspace)
    return http::fail(403, "请从对应客户端保存此项");

  Draft d{req.json, {}, http::Json::object()};
  // The transaction opens before validation because several keys write to other tables while being
  // checked; those writes count only once the commit at the end is reached.
  auto tx = db_.begin();
  auto& conn = tx.connection();
  switch (rule->key) {
    case Key::EditProfile:
      // Both fields are checked even if the first fails, so all errors are reported together.
      d.text("昵称", 20);
      d.text("个性签名", 60);
      break;
    case Key::GameProfile: {
      d.text("游戏昵称", 40);
      auto uid = d.text("游戏 UID", 40);
      // The UID format is checked only after text() accepted it, so an empty UID gets one error,
      // not two.
      if (uid && !validGameUid(*uid)) d.errors.push_back({"游戏 UID", "游戏 UID 只能包含字母、数字、_ 和 -", "value"});
      d.choice("平台", {"PC端", "移动端"});
      d.choice("服务区", {"QQ区", "微信区"});
      break;
    }
    case Key::Schedule: {
      // field() is used instead of text(), so the date is not trimmed and must match exactly.
      if (const http::Json* v = d.field("服务日期")) {
        std::string date = v->get<std::string>();
        if (!validDate(date)) d.errors.push_back({"服务日期", "请选择有效的服务日期（YYYY-MM-DD）", "value"});
        // Text comparison is date order for this fixed format.
        else if (date < market::beijingDate(clock_.nowMs()))
          d.errors.push_back({"服务日期", "服务日期不能早于今天", "value"});
        else d.saved["服务日期"] = date;
      }
      d.choice("开始时间", {"18:00", "19:00", "20:00", "21:00"});
      break;
    }
    case Key::WorkStatus: {
      // The status is written to the worker record as soon as it is valid, and also stored as this
      // preference.
      auto status = d.choice("接单状态", {workers::kSelfStatuses[0], workers::kSelfStatuses[1], workers::kSelfStatuses[2]});
      if (status) workers_.setStatus(conn, caller->accountId(), *status);
      break;
    }
    case Key::Availability: {
      auto day = d.choice("服务日", {"工作日", "周末", "每天"});
      auto start = d.choice("开始时间", {"09:00", "14:00", "18:00"});
      auto end = d.choice("结束时间", {"18:00", "22:00", "24:00"});
      // Equal times are refused: 18:00 to 18:00 gives 1080 <= 1080. The hours are written only
      // when all three choices are valid and no other error exists, for example "周末 18:00–24:00".
      if (start && end && minutesOf(*end) <= minutesOf(*start))
        d.errors.push_back({"结束时间", "结束时间须晚于开始时间", "value"});
      // Players read the hours from the worker's card.
      else if (day && start && end && d.errors.empty())
        workers_.setHours(conn, caller->accountId(), *day + " " + *start + "–" + *end);
      break;
    }
    case Key::Favorite: {
      // The name is trimmed and limited to 40 characters. A non-boolean enabled stops the case at
      // once, without checking workerId.
      auto workerName = d.text("name", 40);
      auto it = req.json.find("enabled");
      if (it == req.json.end() || !it->is_boolean()) {
        d.errors.push_back({"enabled", "enabled 须为布尔值", it == req.json.end() ? "missing" : "type"});
        break;
      }
      // Optional: names repeat, the worker's id does not.
      std::optional<store::AccountId> workerId;
      // A null workerId counts as absent. A non-string value or one that fails to parse is
      // refused.
      if (auto w = req.json.find("workerId"); w != req.json.end() && !w->is_null()) {
        if (w->is_string()) workerId = store::AccountId::parse(w->get<std::string>());
        if (!workerId) d.errors.push_back({"workerId", "打手编号格式不正确", "value"});
      }
      // Nothing is written when the name is missing or any other error was collected.
      if (!workerName || !d.errors.empty()) break;
      if (it->get<bool>()) {
        // With an id, the worker found by id must also carry the sent name, or the request is
        // refused with 404. Without an id, the worker is whichever one findByName returns for the
        // name.
        auto worker = workerId ? workers_.findById(conn, *workerId) : workers_.findByName(conn, *workerName);
        if (!worker || worker->name != *workerName) return http::fail(404, "没有这位打手");
        // Removal matches account names only, with no role check. A missing workerId binds NULL,
        // so every account with that name is removed from the list.
        addFavorite(conn, caller->accountId(), worker->id);
      } else {
        // Removing a favourite must work even after the worker left the platform.
        conn.prepare("DELETE FROM favorites WHERE account_id = ?1 AND worker_id IN "
                     "(SELECT id FROM accounts WHERE name = ?2 AND (?3 IS NULL OR id = ?3))")
            .bind(1, caller->accountId())
            .bind(2, *workerName)
            .bind(3, workerId)
            .run();
      }
      // The response is the caller's whole favourites map, not the request fields.
      d.saved = favorites(conn, caller->accountId());
      break;
    }
  }
  // Returning here skips the commit.
  if (!d.errors.empty()) return http::invalid(d.errors);
  // Favourites live in their own table; every other key is stored under the caller's workspace.
  if (rule->key != Key::Favorite) putRecord(conn, caller->accountId(), caller->workspace, name, d.saved);
  tx.commit();
  return http::Response::json(d.saved);
}

void Workspace::registerRoutes(http::Router& router) {
  // Reads through a plain read connection, without a transaction.
  router.get("/api/workspace", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.read();
    auto id = caller->accountId();
    // A missing setting parses from an empty string with a null fallback. Only a string value is
    // exposed as the staff contact; anything else gives an empty object.
    auto staff = market::parseColumn(store::getSetting(*conn, "support_staff").value_or(""), http::Json());
    http::Json support = staff.is_string() ? http::Json{{"staff", staff}} : http::Json::object();
    http::Json answer = {{"records", records(*conn, id, caller->workspace)},
                         {"notices", notices(*conn, id, caller->workspace)},
                         {"supportContact", support}};
    if (caller->workspace == "worker") {
      auto reviews = orders_.workerReviews(*conn, id.text(), caller->name());
      support::markHiddenReviews(*conn, id, reviews);
      answer["reviews"] = std::move(reviews);
      answer["performance"] = orders_.workerPerformance(*conn, id.text());
      answer["discipline"] = support::disciplineOf(*conn, id);
    } else {
      answer["reviews"] = orders_.playerReviews(*conn, id.text());
    }
    return http::Response::json(answer);
  });

  // The {key} path part selects the rule in savePreference.
  router.put("/api/preferences/{key}", [this](http::Request& req) { return savePreference(req); });
}

}  // namespace orvex::workspace
