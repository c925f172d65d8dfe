/*
 * Stores each worker's profile in worker_profiles and turns it, with the account and the deposit
 * check, into the hall listing and the worker's public profile. putProfile writes a whole profile.
 * setStatus, setRealnameVerified, setAvatar, setHours and savePublicProfile each create a default
 * row when none exists and otherwise change only their own columns. Every update of an existing
 * row raises profile_version, which setAvatar uses to refuse stale edits. Listings read accounts
 * left-joined to profiles through kSelect and recordOf, so a worker account without a profile
 * still appears, with defaults.
 */
#include "workers/workers.h"

#include <algorithm>

#include "finance/deposit.h"
#include "market/caller.h"
#include "orders/order_row.h"

namespace orvex::workers {
namespace {

// level accepts exactly four values, and good_rate is a percentage from 0 to 100.
const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE worker_profiles (
        account_id         INTEGER PRIMARY KEY REFERENCES accounts (id) ON DELETE CASCADE,
        level              TEXT NOT NULL CHECK (level IN ('S级', 'A级', 'B级', '娱乐')),
        status             TEXT NOT NULL,
        realname_verified  INTEGER NOT NULL DEFAULT 0,
        deposit_satisfied  INTEGER NOT NULL DEFAULT 0,
        certified_services TEXT NOT NULL DEFAULT '[]',
        certified_tags     TEXT NOT NULL DEFAULT '[]',
        public_services    TEXT NOT NULL DEFAULT '[]',
        public_servers     TEXT NOT NULL DEFAULT '[]',
        public_hours       TEXT NOT NULL DEFAULT '',
        public_bio         TEXT NOT NULL DEFAULT '',
        tag                TEXT NOT NULL DEFAULT '',
        avatar             TEXT,
        completed_count    INTEGER NOT NULL DEFAULT 0,
        good_rate          INTEGER NOT NULL DEFAULT 0 CHECK (good_rate BETWEEN 0 AND 100),
        review_count       INTEGER NOT NULL DEFAULT 0,
        profile_version    INTEGER NOT NULL DEFAULT 0
      ) STRICT;
    )sql"},
    // Whether the deposit is held is the ledger's to say.
    {2, "ALTER TABLE worker_profiles DROP COLUMN deposit_satisfied;"},
    // The worker's own cap on parallel orders; NULL follows the platform.
    {3, "ALTER TABLE worker_profiles ADD COLUMN parallel_limit INTEGER CHECK (parallel_limit BETWEEN 1 AND 10);"},
};

// Worker accounts with their profile, when there is one. Revoked identities are not workers.
constexpr const char* kSelect =
    "SELECT a.id, a.name, p.level, p.status, p.realname_verified, p.certified_services, "
    "p.certified_tags, p.public_services, p.public_servers, p.public_hours, p.public_bio, p.tag, p.avatar, "
    "p.completed_count, p.good_rate, p.review_count, p.profile_version, p.account_id IS NOT NULL "
    "FROM accounts a LEFT JOIN worker_profiles p ON p.account_id = a.id "
    "WHERE a.role = 'worker' AND a.worker_revoked = 0 ";

// Builds a JSON array of strings; its dump is what the JSON text columns store.
http::Json textList(const std::vector<std::string>& values) {
  http::Json out = http::Json::array();
  for (const auto& v : values) out.push_back(v);
  return out;
}

// Expects a row shaped by kSelect: column 17 tells whether a profile joined. Without one, status,
// level, counts and lists take the defaults written below.
http::Json recordOf(store::Connection& conn, store::Statement& st) {
  bool hasProfile = st.integer(17) != 0;
  std::string status = hasProfile ? st.text(3) : "休息中";
  bool realname = hasProfile && st.integer(4) != 0;
  // The deposit check goes to finance for every worker, whether or not a profile exists.
  bool deposit = finance::depositMet(conn, st.integer(0));
  auto certifiedServices = hasProfile ? market::parseColumn(st.text(5), http::Json::array()) : http::Json::array();
  // canAcceptOrders needs all four: a verified real name, a met deposit, a status bookableStatus
  // accepts and at least one certified service. A worker without a profile always gets false,
  // because realname is false.
  http::Json w = {
      {"id", st.text(0)},
      {"name", st.text(1)},
      {"level", hasProfile ? st.text(2) : "B级"},
      {"status", status},
      {"canAcceptOrders", realname && deposit && bookableStatus(status) && !certifiedServices.empty()},
      {"certifiedServices", certifiedServices},
      {"certifiedTags", hasProfile ? market::parseColumn(st.text(6), http::Json::array()) : http::Json::array()},
      {"publicServices", hasProfile ? market::parseColumn(st.text(7), http::Json::array()) : http::Json::array()},
      {"publicServers", hasProfile ? market::parseColumn(st.text(8), http::Json::array()) : http::Json::array()},
      {"publicHours", hasProfile ? st.text(9) : ""},
      {"publicBio", hasProfile ? st.text(10) : ""},
      {"realnameVerified", realname},
      {"count", hasProfile ? st.integer(13) : 0},
      {"rate", hasProfile ? st.integer(14) : 0},
      {"reviewCount", hasProfile ? st.integer(15) : 0},
      {"profileVersion", hasProfile ? st.integer(16) : 0},
  };
  // An empty tag and a NULL avatar leave their keys out; the avatar is sent under both avatar and
  // image.
  if (hasProfile && !st.text(11).empty()) w["tag"] = st.text(11);
  if (hasProfile && !st.isNull(12)) {
    w["avatar"] = st.text(12);
    w["image"] = st.text(12);
  }
  return w;
}

}  // namespace

const char* const kSelfStatuses[3] = {"可接单", "忙碌中", "休息中"};
const char* const kRegions[4] = {"PC端 · QQ区", "PC端 · 微信区", "移动端 · QQ区", "移动端 · 微信区"};

// With no stored platform_rules setting, the default Rules maxParallel applies; otherwise the
// stored text is parsed and read through rulesFrom. savePublicProfile treats 0 as no platform cap.
std::int64_t platformLimit(store::Connection& conn) {
  auto stored = store::getSetting(conn, "platform_rules");
  if (!stored) return orders::Rules{}.maxParallel;
  return orders::rulesFrom(http::Json::parse(*stored, nullptr, false)).maxParallel;
}

// The same two statuses are what onlineFor and list test for in SQL.
bool bookableStatus(std::string_view status) { return status == "可接单" || status == "服务中"; }

Workers::Workers(store::Database& db, auth::Auth& auth) : db_(db), auth_(auth) {}

void Workers::migrate() { db_.migrate("workers", kMigrations); }

// The update branch overwrites every listed column and bumps profile_version but leaves
// parallel_limit alone; a newly inserted row keeps the default version 0.
void Workers::putProfile(store::Connection& conn, const Profile& p) {
  conn.prepare(
          "INSERT INTO worker_profiles (account_id, level, status, realname_verified, "
          "certified_services, certified_tags, public_services, public_servers, public_hours, public_bio, tag, "
          "avatar, completed_count, good_rate, review_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (account_id) DO UPDATE SET level = excluded.level, status = excluded.status, "
          "realname_verified = excluded.realname_verified, "
          "certified_services = excluded.certified_services, certified_tags = excluded.certified_tags, "
          "public_services = excluded.public_services, public_servers = excluded.public_servers, "
          "public_hours = excluded.public_hours, public_bio = excluded.public_bio, tag = excluded.tag, "
          "avatar = excluded.avatar, completed_count = excluded.completed_count, good_rate = excluded.good_rate, "
          "review_count = excluded.review_count, profile_version = profile_version + 1")
      .bind(1, p.accountId)
      .bind(2, p.level)
      .bind(3, p.status)
      .bind(4, p.realnameVerified)
      .bind(5, textList(p.certifiedServices).dump())
      .bind(6, textList(p.certifiedTags).dump())
      .bind(7, textList(p.publicServices).dump())
      .bind(8, textList(p.publicServers).dump())
      .bind(9, p.publicHours)
      .bind(10, p.publicBio)
      .bind(11, p.tag)
      .bind(12, p.avatar)
      .bind(13, p.completedCount)
      .bind(14, p.goodRatePercent)
      .bind(15, p.reviewCount)
      .run();
}

// Revoked workers are skipped; when several accounts share the name the lowest id wins, and a
// missing profile reports the 'B级' level.
std::optional<WorkerRef> Workers::findByName(store::Connection& conn, std::string_view name) {
  auto st = conn.prepare(
      "SELECT a.id, a.name, COALESCE(p.level, 'B级') FROM accounts a LEFT JOIN worker_profiles p "
      "ON p.account_id = a.id WHERE a.role = 'worker' AND a.worker_revoked = 0 AND a.name = ? ORDER BY a.id LIMIT 1");
  st.bind(1, name);
  if (!st.step()) return std::nullopt;
  return WorkerRef{st.accountId(0), st.text(1), st.text(2)};
}

std::optional<WorkerRef> Workers::findById(store::Connection& conn, store::AccountId id) {
  auto st = conn.prepare(
      "SELECT a.id, a.name, COALESCE(p.level, 'B级') FROM accounts a LEFT JOIN worker_profiles p "
      "ON p.account_id = a.id WHERE a.role = 'worker' AND a.worker_revoked = 0 AND a.id = ?");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return WorkerRef{st.accountId(0), st.text(1), st.text(2)};
}

// Creates a row with the 'B级' level when none exists; otherwise only status and the version
// change.
void Workers::setStatus(store::Connection& conn, store::AccountId accountId, std::string_view status) {
  conn.prepare(
          "INSERT INTO worker_profiles (account_id, level, status) VALUES (?, 'B级', ?) "
          "ON CONFLICT (account_id) DO UPDATE SET status = excluded.status, profile_version = profile_version + 1")
      .bind(1, accountId)
      .bind(2, status)
      .run();
}

// A missing profile is created with the 'B级' level and the resting status; otherwise only the flag
// and the version change.
void Workers::setRealnameVerified(store::Connection& conn, store::AccountId accountId, bool verified) {
  conn.prepare(
          "INSERT INTO worker_profiles (account_id, level, status, realname_verified) VALUES (?, 'B级', '休息中', ?) "
          "ON CONFLICT (account_id) DO UPDATE SET realname_verified = excluded.realname_verified, "
          "profile_version = profile_version + 1")
      .bind(1, accountId)
      .bind(2, verified)
      .run();
}

// No profile row gives a default-constructed Avatar; otherwise the current version with the
// avatar, which may be absent.
Workers::Avatar Workers::avatarOf(store::Connection& conn, store::AccountId accountId) {
  auto st = conn.prepare("SELECT profile_version, avatar FROM worker_profiles WHERE account_id = ?");
  st.bind(1, accountId);
  if (!st.step()) return {};
  return {st.integer(0), st.optionalText(1)};
}

bool Workers::setAvatar(store::Connection& conn, store::AccountId accountId, std::string_view image,
                        std::int64_t expectedVersion) {
  // The SELECT yields a row to insert only when expectedVersion is 0, creating the profile at
  // version 1. If that row already exists, the conflict update applies only while its version is
  // still 0.
  conn.prepare(
          "INSERT INTO worker_profiles (account_id, level, status, avatar, profile_version) "
          "SELECT ?1, 'B级', '休息中', ?2, 1 WHERE ?3 = 0 "
          "ON CONFLICT (account_id) DO UPDATE SET avatar = excluded.avatar, profile_version = profile_version + 1 "
          "WHERE profile_version = ?3")
      .bind(1, accountId)
      .bind(2, image)
      .bind(3, expectedVersion)
      .run();
  // Example: expecting 3 against a stored version 3 changes nothing above, so the UPDATE below
  // sets the avatar and moves the version to 4. A stored version of 4 changes nothing in either
  // statement, and false is returned.
  if (conn.changes() == 1) return true;
  // A stale version against a record that did not exist yet inserts nothing either way.
  conn.prepare("UPDATE worker_profiles SET avatar = ?, profile_version = profile_version + 1 "
               "WHERE account_id = ? AND profile_version = ?")
      .bind(1, image)
      .bind(2, accountId)
      .bind(3, expectedVersion)
      .run();
  return conn.changes() == 1;
}

// Counts verified workers in a bookable status whose certified_services array holds the category,
// keeping only those whose deposit is met; each bool adds 1 or 0.
std::int64_t Workers::onlineFor(store::Connection& conn, std::string_view category) {
  auto st = conn.prepare(
      "SELECT p.account_id FROM worker_profiles p JOIN accounts a ON a.id = p.account_id "
      "WHERE a.role = 'worker' AND a.worker_revoked = 0 AND p.realname_verified = 1 "
      "AND p.status IN ('可接单', '服务中') "
      "AND EXISTS (SELECT 1 FROM json_each(p.certified_services) WHERE value = ?)");
  st.bind(1, category);
  std::int64_t online = 0;
  while (st.step()) online += finance::depositMet(conn, st.integer(0));
  return online;
}

// Ties fall back to account id, so the order stays the same between calls.
http::Json Workers::list(store::Connection& conn) {
  // Bookable workers first, then by completed orders, so the hall leads with who can play now.
  auto st = conn.prepare(std::string(kSelect) +
                         "ORDER BY (COALESCE(p.status, '') IN ('可接单', '服务中')) DESC, "
                         "COALESCE(p.completed_count, 0) DESC, a.id");
  http::Json out = http::Json::array();
  while (st.step()) out.push_back(recordOf(conn, st));
  return out;
}

// Without a profile row the defaults stay: empty texts and lists and a null parallel;
// platformLimit is included either way.
http::Json Workers::publicProfile(store::Connection& conn, store::AccountId accountId) {
  auto st = conn.prepare("SELECT public_bio, certified_tags, certified_services, public_servers, parallel_limit "
                         "FROM worker_profiles WHERE account_id = ?");
  st.bind(1, accountId);
  http::Json out = {{"publicBio", ""},          {"certifiedTags", http::Json::array()},
                    {"certifiedServices", http::Json::array()}, {"publicServers", http::Json::array()},
                    {"parallel", nullptr},      {"platformLimit", platformLimit(conn)}};
  if (st.step()) {
    out["publicBio"] = st.text(0);
    out["certifiedTags"] = market::parseColumn(st.text(1), http::Json::array());
    out["certifiedServices"] = market::parseColumn(st.text(2), http::Json::array());
    out["publicServers"] = market::parseColumn(st.text(3), http::Json::array());
    if (!st.isNull(4)) out["parallel"] = st.integer(4);
  }
  return out;
}

http::Result<http::Json> Workers::savePublicProfile(store::Connection& conn, store::AccountId accountId,
                                                    const http::Json& body) {
  if (!body.is_object()) return http::invalid({{"body", "请求内容须为对象", "type"}});
  http::Fields f(body);
  // The bio is limited to 300 characters.
  std::string bio = f.text("bio", {.label = "公开简介", .maxChars = 300});
  std::vector<std::string> servers;
  auto given = body.find("servers");
  // servers must be present and must be an array. Each entry must be one of kRegions: the first
  // unknown entry stops the loop with an error, and repeats are dropped.
  if (given == body.end() || given->is_null()) {
    f.require(false, "servers", "请选择支持区服");
  } else if (!given->is_array()) {
    f.require(false, "servers", "支持区服格式不正确");
  } else {
    for (const auto& s : *given) {
      bool known = s.is_string() && std::any_of(std::begin(kRegions), std::end(kRegions),
                                                [&](const char* r) { return s.get<std::string>() == r; });
      if (!known) {
        f.require(false, "servers", "支持区服只能选择 PC端/移动端 的 QQ区 或 微信区");
        break;
      }
      if (std::find(servers.begin(), servers.end(), s.get<std::string>()) == servers.end())
        servers.push_back(s.get<std::string>());
    }
  }
  // A platform limit of 0 means no cap, so parallel is then neither asked for nor checked.
  std::int64_t platform = platformLimit(conn);
  std::optional<std::int64_t> parallel;
  if (platform != 0) {
    parallel = f.optionalInteger("parallel", "个人并行上限", 1, 10);
    // The missing-value error is added only when no error has been recorded so far.
    if (f.ok() && !parallel) f.require(false, "parallel", "请填写个人并行上限（1～10）");
  }
  if (!f.ok()) return f.failure();
  // Keep the regions in the fixed order players see them in.
  std::vector<std::string> ordered;
  // Example: [kRegions[3], kRegions[0], kRegions[0]] is deduplicated to [kRegions[3], kRegions[0]]
  // and stored as [kRegions[0], kRegions[3]].
  for (const char* r : kRegions)
    if (std::find(servers.begin(), servers.end(), r) != servers.end()) ordered.push_back(r);
  // With no platform cap there is nothing for a personal cap to narrow: the stored one stays.
  auto upsert = conn.prepare(
          "INSERT INTO worker_profiles (account_id, level, status, public_bio, public_servers, parallel_limit, "
          "profile_version) VALUES (?1, 'B级', '休息中', ?2, ?3, ?4, 1) "
          "ON CONFLICT (account_id) DO UPDATE SET public_bio = excluded.public_bio, "
          "public_servers = excluded.public_servers, "
          "parallel_limit = CASE WHEN ?5 THEN excluded.parallel_limit ELSE parallel_limit END, "
          "profile_version = profile_version + 1");
  // A new row takes parallel as given, or NULL when there is no platform cap, which leaves it
  // following the platform.
  upsert.bind(1, accountId).bind(2, bio).bind(3, textList(ordered).dump());
  if (parallel) upsert.bind(4, *parallel);
  else upsert.bind(4, nullptr);
  upsert.bind(5, platform != 0).run();
  // Answers the profile as read back after the write, on the same connection.
  return publicProfile(conn, accountId);
}

// Creates a row with the 'B级' level and resting status when none exists; otherwise only the hours
// and the version change.
void Workers::setHours(store::Connection& conn, store::AccountId accountId, std::string_view hours) {
  conn.prepare(
          "INSERT INTO worker_profiles (account_id, level, status, public_hours) VALUES (?, 'B级', '休息中', ?) "
          "ON CONFLICT (account_id) DO UPDATE SET public_hours = excluded.public_hours, "
          "profile_version = profile_version + 1")
      .bind(1, accountId)
      .bind(2, hours)
      .run();
}

// The hall list needs only a signed-in caller from any workspace. Both profile routes need the
// worker workspace, and the PUT commits only when savePublicProfile succeeds.
void Workers::registerRoutes(http::Router& router) {
  router.get("/api/workers", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    auto conn = db_.lease();
    return http::Response::json(list(*conn));
  });

  router.get("/api/profiles/worker", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "worker") return http::fail(403, "请在打手端查看服务资料");
    auto conn = db_.lease();
    return http::Response::json(publicProfile(*conn, caller->accountId()));
  });

  router.put("/api/profiles/worker", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "worker") return http::fail(403, "请在打手端编辑服务资料");
    auto tx = db_.begin();
    auto saved = savePublicProfile(tx.connection(), caller->accountId(), req.json);
    if (!saved.ok()) return saved.failure();
    tx.commit();
    return http::Response::json(*saved);
  });
}

}  // namespace orvex::workers
