// Conversations: one per order (its player and the accepted crew) and one support conversation
// per account ("support:" + account id, shared by both workspaces of the account). Messages
// carry text and an optional image; read marks are kept per account and conversation, and the
// player's inbox counts what is unread over all of them. Publications are the notices of the
// workspace record seen one at a time, with their covers and read marks.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth.h"
#include "clock/clock.h"
#include "http/http.h"
#include "http/write_once.h"
#include "store/store.h"
#include "support/requests.h"

namespace orvex::chat {

// An image sent as a data URL, typed by its own bytes.
struct Image {
  std::string name;
  std::string mime;
  std::string bytes;
};
inline constexpr size_t kMaxImageBytes = 2 * 1024 * 1024;
inline constexpr std::string_view kImageRefused = "请选择不超过 2 MB 的 JPG、PNG 或 WebP 图片";
// Null or {name, data}; refused when the bytes are not a JPEG, PNG or WebP or exceed 2 MB.
http::Result<std::optional<Image>> readImage(const http::Json* file);

class Chat {
 public:
  Chat(store::Database& db, Clock& clock, auth::Auth& auth, http::WriteOnce& writeOnce, support::Requests& requests);
  void migrate();
  void registerRoutes(http::Router& router);
  void registerDevRoutes(http::Router& router);

  // Who the caller is in a conversation: the sender role their messages carry, or nothing
  // when they are not in it.
  std::optional<std::string> roleIn(store::Connection& conn, std::string_view conversation, store::AccountId accountId,
                                     std::string_view workspace);
  http::Result<http::Json> post(store::Connection& conn, std::string_view conversation, store::AccountId sender,
                                std::string_view senderRole, std::string_view displayName, const http::Json& body,
                                std::int64_t nowMs);
  http::Json messages(store::Connection& conn, std::string_view conversation, store::AccountId viewer,
                      std::string_view viewerRole);
  // Moves the account's read mark forward to `through` (never back); false for an unknown id.
  bool markRead(store::Connection& conn, std::string_view conversation, store::AccountId accountId,
                std::int64_t through);
  http::Json inbox(store::Connection& conn, store::AccountId player);

 private:
  void registerPublicationRoutes(http::Router& router);

  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  http::WriteOnce& writeOnce_;
  support::Requests& requests_;
};

}  // namespace orvex::chat
