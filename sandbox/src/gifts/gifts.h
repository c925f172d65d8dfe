// The gift catalogue and the records of sent gifts. A record keeps a snapshot of the gift
// (name, artwork, unit price) so later catalogue changes never alter it.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth.h"
#include "http/http.h"
#include "store/store.h"

namespace orvex::gifts {

struct Gift {
  std::string id;
  std::string name;
  std::string kind;  // candy, rose, sign, star, trophy, heart, crown, ship
  std::optional<std::string> image;
  std::int64_t priceCents = 0;
  std::string description;
  int sort = 0;
  bool enabled = true;
};

struct Record {
  std::string id;
  store::AccountId senderId;
  std::string senderName;
  store::AccountId recipientId;
  std::string recipientName;
  std::string giftId;
  int quantity = 1;
  std::string status = "已送达";
  std::string payment;  // "账户余额", "微信支付" or "支付宝"
  bool sandbox = false;
  std::string message;
  std::int64_t createdMs = 0;
};

class Gifts {
 public:
  Gifts(store::Database& db, auth::Auth& auth, bool sandbox);
  void migrate();
  void registerRoutes(http::Router& router);
  // The administration client's catalogue edits: price and listing of one gift.
  void registerDevRoutes(http::Router& router);

  // Where the worker's gift income rows come from (the finance state owns them).
  using IncomeRows = std::function<http::Json(store::Connection&, store::AccountId)>;
  void setIncomeRows(IncomeRows rows) { incomeRows_ = std::move(rows); }

  void putGift(store::Connection& conn, const Gift& gift);
  // Snapshots the gift as it is now; false when the gift does not exist.
  bool insertRecord(store::Connection& conn, const Record& record);
  http::Json answer(store::Connection& conn, store::AccountId accountId, std::string_view workspace);
  // One record as the lists show it; 404 when there is none.
  http::Result<http::Json> record(store::Connection& conn, std::string_view id);

 private:
  store::Database& db_;
  auth::Auth& auth_;
  bool sandbox_;
  IncomeRows incomeRows_;
};

}  // namespace orvex::gifts
