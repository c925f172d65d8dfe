// The play menu: published introductions of the kinds of play, each a catalog-like entry
// with its illustrated plays, in the order the back office published them.
#pragma once
#include <string>
#include <vector>

#include "auth/auth.h"
#include "http/http.h"
#include "store/store.h"

namespace orvex::playbook {

struct Play {
  std::string id;
  std::string name;
  std::string icon;         // "" inherits the group's
  std::string image;        // "" inherits the entry's
  std::vector<std::string> images;
  std::string description;  // "" inherits the entry's
  std::string content;
};

struct Entry {
  std::string id;
  std::string name;
  std::string service;  // category name
  std::string image;
  std::string description;
  std::vector<Play> plays;
};

class Playbook {
 public:
  Playbook(store::Database& db, auth::Auth& auth);
  void migrate();
  void registerRoutes(http::Router& router);

  void put(store::Connection& conn, const Entry& entry, int position);
  http::Json list(store::Connection& conn);

 private:
  store::Database& db_;
  auth::Auth& auth_;
};

}  // namespace orvex::playbook
