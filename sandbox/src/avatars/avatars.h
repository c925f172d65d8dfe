// The player avatar of the account and the worker avatar of the worker identity. Each save
// names the version it replaces, so a stale save is refused, and the answer carries the
// SHA-256 of the uploaded file so a client that lost an answer can tell whether it took.
#pragma once
#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "store/store.h"
#include "workers/workers.h"
#include "workspace/workspace.h"

namespace orvex::avatars {

constexpr std::size_t kMaxInputBytes = 2'097'152;
constexpr std::int64_t kMaxPixels = 12'000'000;
constexpr int kSide = 256;

class Avatars {
 public:
  Avatars(store::Database& db, auth::Auth& auth, workers::Workers& workers, workspace::Workspace& workspace)
      : db_(db), auth_(auth), workers_(workers), workspace_(workspace) {}
  void migrate();
  void registerRoutes(http::Router& router);

 private:
  http::Json playerState(store::Connection& conn, store::AccountId id);
  http::Json workerState(store::Connection& conn, const auth::Account& account);

  store::Database& db_;
  auth::Auth& auth_;
  workers::Workers& workers_;
  workspace::Workspace& workspace_;
};

}  // namespace orvex::avatars
