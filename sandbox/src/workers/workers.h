// Worker records as players and workers see them: level, taking status, certified
// categories and tags, public profile and the counts shown on cards. The name is the
// account's own; a worker account without a stored profile still appears (not bookable).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth.h"
#include "http/http.h"
#include "store/store.h"

namespace orvex::workers {

// Taking statuses a worker may set for themselves; "服务中" is set by running orders.
extern const char* const kSelfStatuses[3];
// Regions a worker may serve.
extern const char* const kRegions[4];
// The platform's cap on orders one worker carries at once (0: no cap).
std::int64_t platformLimit(store::Connection& conn);
bool bookableStatus(std::string_view status);  // "可接单" or "服务中"

struct Profile {
  store::AccountId accountId;
  std::string level = "B级";  // "S级", "A级", "B级" or "娱乐"
  std::string status = "休息中";
  bool realnameVerified = false;
  std::vector<std::string> certifiedServices;  // category names
  std::vector<std::string> certifiedTags;
  std::vector<std::string> publicServices;
  std::vector<std::string> publicServers;
  std::string publicHours;
  std::string publicBio;
  std::string tag;
  std::optional<std::string> avatar;
  std::int64_t completedCount = 0;
  std::int64_t goodRatePercent = 0;
  std::int64_t reviewCount = 0;
};

struct WorkerRef {
  store::AccountId id;
  std::string name;
  std::string level;
};

class Workers {
 public:
  Workers(store::Database& db, auth::Auth& auth);
  void migrate();
  void registerRoutes(http::Router& router);

  void putProfile(store::Connection& conn, const Profile& profile);
  // Only worker accounts; nothing for a player or an unknown name.
  std::optional<WorkerRef> findByName(store::Connection& conn, std::string_view name);
  std::optional<WorkerRef> findById(store::Connection& conn, store::AccountId id);
  // Sets the taking status of the worker's own record (creating it with defaults).
  void setStatus(store::Connection& conn, store::AccountId accountId, std::string_view status);
  // The outcome of a real-name decision on the worker's record (creating it with defaults).
  void setRealnameVerified(store::Connection& conn, store::AccountId accountId, bool verified);
  // Workers able to take an order of this category right now.
  // The worker's own picture and the version of its public record (0 before it has one).
  struct Avatar {
    std::int64_t profileVersion = 0;
    std::optional<std::string> image;
  };
  Avatar avatarOf(store::Connection& conn, store::AccountId accountId);
  // Replaces the picture when the record is still at `expectedVersion`; false otherwise.
  bool setAvatar(store::Connection& conn, store::AccountId accountId, std::string_view image,
                 std::int64_t expectedVersion);
  std::int64_t onlineFor(store::Connection& conn, std::string_view category);
  http::Json list(store::Connection& conn);

  // The worker's own public profile (GET /api/profiles/worker) and its edit.
  http::Json publicProfile(store::Connection& conn, store::AccountId accountId);
  http::Result<http::Json> savePublicProfile(store::Connection& conn, store::AccountId accountId, const http::Json& body);
  // The service hours shown on the worker's card, from the saved availability.
  void setHours(store::Connection& conn, store::AccountId accountId, std::string_view hours);

 private:
  store::Database& db_;
  auth::Auth& auth_;
};

}  // namespace orvex::workers
