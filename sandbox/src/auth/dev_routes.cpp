// Control endpoints of the auth area: they play the SMS gateway and the back office.
#include "auth/auth.h"
#include "http/write_once.h"

namespace orvex::auth {

// None of these handlers authenticates the request. Each reads or changes the auth tables
// directly.
void Auth::registerDevRoutes(http::Router& router) {
  router.get("/api/dev/accounts", [this](http::Request&) {
    auto conn = db_.lease();
    // Only rows flagged test_account are listed, in id order.
    auto st = conn->prepare("SELECT username, name, role FROM accounts WHERE test_account = 1 ORDER BY id");
    http::Json list = http::Json::array();
    while (st.step()) list.push_back({{"username", st.text(0)}, {"name", st.text(1)}, {"role", st.text(2)}});
    return http::Response::json(list);
  });

  router.post("/api/dev/login", [this](http::Request& r) {
    http::Fields f(r.json);
    std::string username = f.text("username", {.label = "账号", .maxChars = 40});
    auto role = f.optionalText("role", {.label = "身份", .maxChars = 16});
    if (!f.ok()) return f.failure();
    std::optional<Account> account;
    {
      auto conn = db_.lease();
      account = findByUsername(*conn, username);
    }
    // A real account gets the same 404 as a missing one.
    if (!account || !account->testAccount) return http::fail(404, "没有这个测试账号");
    // The role may name the account's role or one of its workspaces; the test-account strip
    // enters the player workspace either way.
    if (role && *role != account->role && !hasWorkspace(*account, *role))
      return http::invalid({{"role", "身份与测试账号不符", "value"}});
    return signedIn(*account, "user");
  });

  router.get("/api/dev/sms/last", [this](http::Request& r) {
    auto phoneParam = r.queryValue("phone");
    std::optional<std::string> phone;
    if (phoneParam) {
      // The query value is normalized first, so "+8613800000001" finds rows stored as 13800000001.
      phone = normalizePhone(*phoneParam);
      if (!phone) return http::fail(400, "手机号格式不正确");
    }
    auto conn = db_.lease();
    auto st = conn->prepare(
        "SELECT id, phone, purpose, test_code, expires_ms, consumed_ms FROM sms_challenges "
        "WHERE (?1 IS NULL OR phone = ?1) ORDER BY created_ms DESC, rowid DESC LIMIT 1");
    st.bind(1, phone);
    if (!st.step()) return http::fail(404, "没有验证码记录");
    return http::Response::json({{"challengeId", st.text(0)},
                                 {"phone", st.text(1)},
                                 {"purpose", st.text(2)},
                                 {"code", st.optionalText(3).value_or("")},
                                 {"expiresAt", isoTime(st.integer(4))},
                                 {"consumed", !st.isNull(5)}});
  });

  router.post("/api/dev/sessions/expire", [this](http::Request& r) {
    http::Fields f(r.json);
    auto token = f.optionalText("token", {.label = "令牌", .maxChars = 128});
    auto username = f.optionalText("username", {.label = "账号", .maxChars = 40});
    // At least one of token and username is required.
    f.require(token || username, "token", "请提供 token 或 username");
    if (!f.ok()) return f.failure();
    auto tx = db_.begin();
    auto now = clock_.nowMs();
    int expired = 0;
    if (token) {
      // The token is hashed because sessions hold only its SHA-256. Rows whose expiry has already
      // passed are left alone and not counted.
      tx.prepare("UPDATE sessions SET expires_ms = ? WHERE token_hash = ? AND expires_ms > ?")
          .bind(1, now)
          .bind(2, http::sha256Hex(*token))
          .bind(3, now)
          .run();
      expired += tx.connection().changes();
    }
    if (username) {
      tx.prepare(
            "UPDATE sessions SET expires_ms = ? WHERE expires_ms > ? AND account_id = "
            "(SELECT id FROM accounts WHERE username = ?)")
          .bind(1, now)
          .bind(2, now)
          .bind(3, *username)
          .run();
      // changes() counts the rows of the last update only. A session matched by both token and
      // username is counted once: the first update set its expiry to now, so expires_ms > now
      // fails for the second.
      expired += tx.connection().changes();
    }
    tx.commit();
    return http::Response::json({{"expired", expired}});
  });

  router.post("/api/dev/worker-identity", [this](http::Request& r) {
    http::Fields f(r.json);
    std::string username = f.text("username", {.label = "账号", .maxChars = 40});
    std::string action = f.text("action", {.label = "操作", .maxChars = 16});
    if (!f.ok()) return f.failure();
    if (action != "revoke" && action != "grant")
      return http::invalid({{"action", "操作须为 revoke 或 grant", "value"}});
    auto tx = db_.begin();
    auto account = findByUsername(tx.connection(), username);
    if (!account) return http::fail(404, "没有这个账号");
    // Admin accounts can be neither granted nor revoked.
    if (account->role == "admin") return http::fail(409, "后台账号没有打手身份");
    if (action == "revoke") {
      if (account->role != "worker") return http::fail(409, "该账号没有打手身份");
      revokeWorker(tx.connection(), account->id);
    } else {
      if (account->role == "worker") return http::fail(409, "该账号已有打手身份");
      grantWorker(tx.connection(), account->id);
    }
    // The row is read again so the answer shows the new role and, after a grant, the raised epoch.
    account = findById(tx.connection(), account->id);
    tx.commit();
    return http::Response::json(accountJson(*account));
  });
}

}  // namespace orvex::auth
