// The marketplace areas the workspace frames read, put together in dependency order:
// timed events, payments, workers, catalog, orders, the workspace record, promotions, banners, gifts, applications.
#pragma once
#include <memory>

#include "applications/applications.h"
#include "auth/auth.h"
#include "avatars/avatars.h"
#include "banners/banners.h"
#include "catalog/catalog.h"
#include "chat/chat.h"
#include "finance/adjustments.h"
#include "finance/withdrawals.h"
#include "clock/clock.h"
#include "gifts/gifts.h"
#include "http/http.h"
#include "http/write_once.h"
#include "orders/orders.h"
#include "payments/kinds.h"
#include "payments/payments.h"
#include "playbook/playbook.h"
#include "promotions/promotions.h"
#include "rankings/rankings.h"
#include "profiles/games.h"
#include "quote/quote.h"
#include "reviews/reviews.h"
#include "realname/realname.h"
#include "store/store.h"
#include "support/requests.h"
#include "timers/timers.h"
#include "workers/workers.h"
#include "workspace/workspace.h"
#include "wallet/wallet.h"

namespace orvex::market {

// Owns every marketplace area by value, in a single object. Its lifetime bounds every reference
// the accessors hand out and every callback the constructor installs.
class Market {
 public:
  // sandbox is passed on to payments, orders, gifts, the payable kinds and the finance routes, and
  // it decides whether the simulated real-name provider routes are mounted.
  Market(store::Database& db, Clock& clock, auth::Auth& auth, http::WriteOnce& writeOnce, bool sandbox);
  void migrate();
  void registerRoutes(http::Router& router);
  void registerDevRoutes(http::Router& router);

  // Each accessor returns a reference to a member. The reference stays valid only as long as this
  // Market does.
  workers::Workers& workers() { return workers_; }
  catalog::Catalog& catalog() { return catalog_; }
  timers::Timers& timers() { return timers_; }
  payments::Payments& payments() { return payments_; }
  orders::Orders& orders() { return orders_; }
  finance::Withdrawals& withdrawals() { return withdrawals_; }
  workspace::Workspace& workspace() { return workspace_; }
  promotions::Promotions& promotions() { return promotions_; }
  banners::Banners& banners() { return banners_; }
  gifts::Gifts& gifts() { return gifts_; }
  applications::Applications& applications() { return applications_; }
  playbook::Playbook& playbook() { return playbook_; }
  quote::Quote& quote() { return quote_; }
  realname::Realname& realname() { return realname_; }
  finance::Adjustments& adjustments() { return adjustments_; }
  support::Requests& requests() { return requests_; }
  wallet::Wallet& wallet() { return wallet_; }
  chat::Chat& chat() { return chat_; }

 private:
  // These are held by reference, so the database, clock and auth must outlive the Market.
  store::Database& db_;
  Clock& clock_;
  auth::Auth& auth_;
  bool sandbox_;
  // timers_ is declared first among the areas because payments_, orders_, withdrawals_, quote_,
  // realname_ and kinds_ take it in their constructors. Moving it lower would hand them an
  // unconstructed member.
  timers::Timers timers_;
  payments::Payments payments_;
  workers::Workers workers_;
  catalog::Catalog catalog_;
  // orders_ comes before promotions_ and quote_, which is why its pricer and notice sink are set
  // after construction rather than passed in.
  orders::Orders orders_;
  finance::Withdrawals withdrawals_;
  workspace::Workspace workspace_;
  promotions::Promotions promotions_;
  banners::Banners banners_;
  gifts::Gifts gifts_;
  applications::Applications applications_;
  // The hall's public reads.
  rankings::Rankings rankings_;
  playbook::Playbook playbook_;
  reviews::PublicReviews publicReviews_;
  // quote_ takes catalog_, workers_, promotions_ and timers_, so it must stay below all four.
  quote::Quote quote_;
  profiles::GameProfiles gameProfiles_;
  realname::Realname realname_;
  finance::Adjustments adjustments_;
  // requests_ takes adjustments_ and workspace_, and chat_ takes requests_, so this run of three
  // must keep its order.
  support::Requests requests_;
  payments::PayableKinds kinds_;
  avatars::Avatars avatars_;
  wallet::Wallet wallet_;
  chat::Chat chat_;
};

}  // namespace orvex::market
