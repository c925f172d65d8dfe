// Accounts, sessions, SMS challenges and the workspace rules every later area relies on:
// 401 for a missing/unknown/expired token, 403 `worker_identity_revoked`, 409 "身份已切换".
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "http/http.h"
#include "store/store.h"

namespace orvex::auth {

struct Account {
  store::AccountId id;
  std::string username;
  std::string name;
  std::string role;  // "user", "worker" or "admin" (back office)
  std::optional<std::string> phone;
  std::int64_t workerIdentityEpoch = 0;
  bool workerRevoked = false;
  bool testAccount = false;
};

// The workspaces an account may use (`roles` of the identities answer).
std::vector<std::string> workspacesOf(const Account& account);
bool hasWorkspace(const Account& account, std::string_view workspace);
http::Json accountJson(const Account& account);

struct Session {
  std::string tokenHash;
  Account account;
  std::string currentRole;
  std::int64_t expiresMs = 0;
};

struct NewAccount {
  std::optional<std::int64_t> id;  // seeds pick fixed ids
  std::string username;
  std::string name;
  std::string role = "user";
  std::optional<std::string> phone;
  std::string passwordHash;  // Argon2id text (crypto_pwhash_str)
  std::int64_t workerIdentityEpoch = 0;
  bool testAccount = false;
};

struct Settings {
  std::int64_t sessionLifetimeMs = 7LL * 24 * 3600 * 1000;
  std::int64_t smsLifetimeMs = 5 * 60 * 1000;
  std::int64_t smsResendMs = 60 * 1000;
  int smsMaxAttempts = 5;
};

class Auth {
 public:
  Auth(store::Database& db, Clock& clock, bool sandbox, Settings settings = {});
  void migrate();
  void registerRoutes(http::Router& router);
  // Control endpoints (sandbox mode only).
  void registerDevRoutes(http::Router& router);

  // 401 unless the request carries a live session token.
  http::Result<Session> authenticate(const http::Request& req);
  // authenticate, then the workspace named by X-Orvex-Workspace (or, without the header, the
  // session's current one) must be the session's current one (409 "身份已切换") and still
  // held by the account (403 revoked).
  http::Result<Session> authenticateWorkspace(const http::Request& req);

  store::AccountId createAccount(store::Connection& conn, const NewAccount& account);
  std::optional<Account> findByUsername(store::Connection& conn, std::string_view username);
  std::optional<Account> findById(store::Connection& conn, store::AccountId id);
  // The worker identity: granting starts a new one (the epoch moves on, so clients notice);
  // revoking moves the account's worker sessions back to the player workspace.
  void grantWorker(store::Connection& conn, store::AccountId id);
  void revokeWorker(store::Connection& conn, store::AccountId id);
  // A new session whose current workspace is `preferred` when the account holds it.
  std::string openSession(store::Connection& conn, const Account& account, std::string_view preferred);
  http::Json identities(const Session& session) const;
  // The answer of every successful sign-in: {token, user}.
  http::Response signedIn(const Account& account, std::string_view preferred);

  // The length of numeric login name the account's membership allows, if any.
  using MemberDigits = std::function<std::optional<int>(store::Connection&, store::AccountId)>;
  void setMemberDigits(MemberDigits lookup) { memberDigits_ = std::move(lookup); }

  static std::string hashPassword(std::string_view password);
  static bool verifyPassword(std::string_view hash, std::string_view password);

 private:
  http::Response login(http::Request& req);
  http::Response registerAccount(http::Request& req);
  http::Response challenge(http::Request& req, std::string_view purpose);
  http::Response smsLogin(http::Request& req);
  http::Response sendChallenge(const std::string& phone, std::string_view purpose);
  void registerAccountRoutes(http::Router& router);
  http::Response readCredentials(http::Request& req);
  http::Response changeCredentials(http::Request& req);
  http::Response changePhone(http::Request& req);
  http::Response switchRole(http::Request& req);
  http::Response logout(http::Request& req);

  store::Database& db_;
  Clock& clock_;
  bool sandbox_;
  Settings settings_;
  MemberDigits memberDigits_;
};

// "13800000001" from "+8613800000001" or "13800000001"; nothing for any other form.
std::optional<std::string> normalizePhone(std::string_view phone);
std::string maskPhone(std::string_view phone);

}  // namespace orvex::auth
