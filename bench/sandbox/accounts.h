// Accounts, sessions and an HTTP client for the benches that drive a server of their own.
#pragma once
#include <string>

#include "app/app.h"
#include "load.h"

namespace orvex::bench {

// A player, or a verified worker certified for "组队陪练", written straight to the store.
inline std::string makeAccount(orvex::App& app, const std::string& username, const std::string& name, bool worker) {
  // One transaction covers the account and, for a worker, its profile, so both reach the store
  // together at commit.
  auto tx = app.database().begin();
  // The role and worker epoch follow the flag (1 for a worker, 0 for a player). Only the id comes
  // back, so callers get a usable token from session() and not from a login.
  auto id = app.auth().createAccount(tx.connection(), {.username = username, .name = name, .role = worker ? "worker" : "user",
                                                       .phone = std::nullopt, .passwordHash = "!",
                                                       .workerIdentityEpoch = worker ? 1 : 0});
  if (worker) {
    orvex::workers::Profile profile;
    profile.accountId = id;
    profile.status = "可接单";
    profile.realnameVerified = true;
    profile.certifiedServices = {"组队陪练"};
    app.market().workers().putProfile(tx.connection(), profile);
  }
  tx.commit();
  return id.text();
}

// Opens a session for an existing account in the given workspace and returns its token. id must
// parse and name a stored account, because both the parsed id and the lookup result are
// dereferenced.
inline std::string session(orvex::App& app, const std::string& id, const std::string& workspace) {
  auto tx = app.database().begin();
  auto account = app.auth().findById(tx.connection(), *orvex::store::AccountId::parse(id));
  auto token = app.auth().openSession(tx.connection(), *account, workspace);
  tx.commit();
  return token;
}

// One client per instance, with a 5 s connect timeout and the caller's read timeout. post() sends
// JSON with the bearer token and the X-Orvex-Workspace header taken from a Session.
struct Http {
  httplib::Client client;
  Http(int port, int readTimeoutSeconds) : client("127.0.0.1", port) {
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(readTimeoutSeconds, 0);
  }
  httplib::Result post(const std::string& path, const nlohmann::json& body, const Session& s) {
    httplib::Headers h = {{"Authorization", "Bearer " + s.token}, {"X-Orvex-Workspace", s.workspace}};
    return client.Post(path, h, body.dump(), "application/json");
  }
};

}  // namespace orvex::bench
