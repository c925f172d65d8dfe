// The workspace record each frame polls: saved preferences (per account and workspace),
// notices with their read marks, reviews, and the support contact. Preferences are written
// through PUT /api/preferences/{key}; each key has its own fields and checks.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "orders/orders.h"
#include "store/store.h"
#include "workers/workers.h"

namespace orvex::workspace {

struct Notice {
  std::string id;
  std::optional<store::AccountId> accountId;  // none: for everyone in the workspace
  std::string workspace = "user";        // "user", "worker" or "all"
  std::string kind = "content";          // "content" for published content
  std::string position;                  // "订单通知", "资金通知", "站内通知", "平台公告", "帮助中心"
  std::string title;
  std::string body;
  std::optional<std::string> orderId;
  std::int64_t createdMs = 0;
};

class Workspace {
 public:
  Workspace(store::Database& db, Clock& clock, auth::Auth& auth, orders::Orders& orders, workers::Workers& workers);
  void migrate();
  void registerRoutes(http::Router& router);

  void putNotice(store::Connection& conn, const Notice& notice);
  void markNoticeRead(store::Connection& conn, std::string_view noticeId, store::AccountId accountId);
  // Stores one record under the key as it is (records written by other areas use this too).
  void putRecord(store::Connection& conn, store::AccountId accountId, std::string_view workspace,
                 std::string_view key, const http::Json& value);
  std::optional<http::Json> record(store::Connection& conn, store::AccountId accountId, std::string_view workspace,
                                   std::string_view key);
  // Favourites are kept by worker account (names repeat); the wire shows them by name.
  void addFavorite(store::Connection& conn, store::AccountId accountId, store::AccountId workerId);

 private:
  http::Json records(store::Connection& conn, store::AccountId accountId, std::string_view workspace);
  http::Json notices(store::Connection& conn, store::AccountId accountId, std::string_view workspace);
  http::Json favorites(store::Connection& conn, store::AccountId accountId);
  http::Response savePreference(http::Request& req);

  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  orders::Orders& orders_;
  workers::Workers& workers_;
};

}  // namespace orvex::workspace
