// Operations content: site sections and their images, and the platform rules. Read without
// a session; edited through control endpoints (the back office's stand-in).
#pragma once
#include <string>
#include <string_view>

#include "http/http.h"
#include "store/store.h"

namespace orvex::content {

class Content {
 public:
  Content(store::Database& db, bool sandbox);
  void migrate();
  void registerRoutes(http::Router& router);
  void registerDevRoutes(http::Router& router);

  // Merges fields into sections ({section: {field: text|null}}); null removes a field.
  http::Result<bool> mergeSections(store::Connection& conn, const http::Json& sections);
  void putImage(store::Connection& conn, std::string_view key, std::string_view contentType, std::string_view bytes);
  void putRules(store::Connection& conn, const http::Json& rules);

 private:
  store::Database& db_;
  bool sandbox_;
};

bool validImageKey(std::string_view key);

}  // namespace orvex::content
