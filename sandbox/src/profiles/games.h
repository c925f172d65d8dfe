// The player's saved game profiles (nickname, UID, server), offered by the order composer.
// The whole list is one workspace record, `game-profiles`, so the workspace read returns
// exactly what the last write answered.
#pragma once
#include "auth/auth.h"
#include "http/http.h"
#include "store/store.h"
#include "workspace/workspace.h"

namespace orvex::profiles {

class GameProfiles {
 public:
  GameProfiles(store::Database& db, auth::Auth& auth, workspace::Workspace& workspace)
      : db_(db), auth_(auth), workspace_(workspace) {}
  void registerRoutes(http::Router& router);

 private:
  store::Database& db_;
  auth::Auth& auth_;
  workspace::Workspace& workspace_;
};

}  // namespace orvex::profiles
