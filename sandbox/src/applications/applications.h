// Worker applications filed from the player workspace. Each write moves `revision` on, so a
// write based on an outdated copy can be refused. The back office reviews them: approving
// grants the worker identity, sending back asks for more material with a reason.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "store/store.h"
#include "workers/workers.h"
#include "workspace/workspace.h"

namespace orvex::applications {

// An application's statuses, shown to the applicant as they are.
inline constexpr const char* kWaiting = "待审核";
inline constexpr const char* kWithdrawn = "已撤回";
inline constexpr const char* kApproved = "已通过";
inline constexpr const char* kReturned = "待补充";

struct Application {
  std::string id;
  store::AccountId applicantId;
  std::string status = kWaiting;
  std::int64_t createdMs = 0;
  std::string reviewNote;
  std::optional<std::int64_t> reviewMs;
  http::Json details = http::Json::object();  // name, phone, game, server, service, schedule, intro, proofType, proof
};

class Applications {
 public:
  Applications(store::Database& db, Clock& clock, auth::Auth& auth, workers::Workers& workers,
               workspace::Workspace& workspace);
  void migrate();
  void registerRoutes(http::Router& router);

  void insert(store::Connection& conn, const Application& application);
  http::Json listFor(store::Connection& conn, store::AccountId accountId);
  // approve or return ({reason, revision?}); only a waiting application is decided.
  http::Result<http::Json> review(store::Connection& conn, std::string_view id, std::string_view decision,
                                  const http::Json& body, std::int64_t nowMs);

 private:
  void registerWriteRoutes(http::Router& router);
  http::Response submit(http::Request& req);
  http::Response withdraw(http::Request& req);
  http::Response proof(http::Request& req);

  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  workers::Workers& workers_;
  workspace::Workspace& workspace_;
};

}  // namespace orvex::applications
