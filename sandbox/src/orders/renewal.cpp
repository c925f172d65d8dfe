// Extending a running order ("一键续单") and the player's routes that stand beside the
// order actions: the extension's price, its balance payment, and the review of a finished
// order. The extension adds one more unit of the order's package at the package's current
// price; the money is held for the order like the first payment and the order's quantity and
// amount grow through the transition table's `renewal-paid`.
#include "ledger/ledger.h"
#include "market/caller.h"
#include "orders/order_row.h"

namespace orvex::orders {
namespace {

// One row per recorded extension, keyed by order and sequence, and removed with its order.
// `renewalOffer` counts these rows to number the next extension, so N rows make the next offer
// sequence N+1.
const store::Migration kRenewalMigrations[] = {
    {1, R"sql(
      CREATE TABLE order_renewals (
        order_id     TEXT NOT NULL REFERENCES orders (id) ON DELETE CASCADE,
        sequence     INTEGER NOT NULL CHECK (sequence >= 1),
        amount_cents INTEGER NOT NULL CHECK (amount_cents > 0),
        units        INTEGER NOT NULL CHECK (units >= 1),
        label        TEXT NOT NULL,
        payment_id   TEXT NOT NULL,
        created_ms   INTEGER NOT NULL,
        PRIMARY KEY (order_id, sequence)
      ) STRICT;
    )sql"},
};

// The price the client reads. The client sends `sequence` and `amountCents` back as `sequence` and
// `expectedCents`, and `sameOffer` compares them.
http::Json offerJson(const RenewalOffer& offer) {
  return {{"amountCents", offer.amountCents}, {"label", offer.label}, {"sequence", offer.sequence}};
}

// The body given to the `renewal-paid` transition: the offer that was paid for, plus the id of the
// payment that paid it.
http::Json renewedBody(const RenewalOffer& offer, const std::string& paymentId) {
  return {{"sequence", offer.sequence}, {"amountCents", offer.amountCents}, {"units", offer.units},
          {"label", offer.label}, {"paymentId", paymentId}};
}

// The extension the client priced must still be the one on offer.
std::optional<http::Response> sameOffer(const http::Json& body, const RenewalOffer& offer) {
  // Both fields must be JSON integers. A string such as "3" or a float is refused as missing
  // rather than converted.
  auto sequence = body.find("sequence");
  auto expected = body.find("expectedCents");
  if (sequence == body.end() || !sequence->is_number_integer())
    return http::invalid({{"sequence", "缺少续单序号 sequence", "missing"}});
  if (expected == body.end() || !expected->is_number_integer())
    return http::invalid({{"expectedCents", "缺少应付金额 expectedCents", "missing"}});
  // A mismatch on either field means the price or the count of extensions moved after the client
  // read them. For example, if the client priced sequence 2 but another extension has since been
  // recorded, the offer is now sequence 3 and the client gets 409.
  if (sequence->get<std::int64_t>() != offer.sequence || expected->get<std::int64_t>() != offer.amountCents)
    return http::fail(409, "续单价格已变化，请重新读取价格。");
  return std::nullopt;
}

}  // namespace

// Works out the next extension of an order owned by `accountId`, or the reason there is none. The
// priced read and both payment paths each call it again, so status, source and package are checked
// as they stand at that moment, not as they were when the client read the price.
http::Result<RenewalOffer> Orders::renewalOffer(store::Connection& conn, std::string_view orderId,
                                                std::int64_t accountId) {
  auto o = loadOrder(conn, orderId);
  // Another account's order answers 404, the same as a missing one.
  if (!o || o->accountId != accountId) return http::fail(404, "订单不存在");
  if (o->status != "服务中") return http::fail(409, "服务进行中的订单才能续单");
  if (o->source == "offline") return http::fail(409, "客服派单请联系客服续单");
  if (o->oncePerDay) return http::fail(409, "该套餐每日限购，不能续单");
  // The package is found by name among the service's packages, and it must be enabled. The loop
  // does not stop at the first match, so with duplicate names the last enabled match wins.
  auto service = catalog_.find(conn, o->serviceId);
  const catalog::Package* package = nullptr;
  if (service)
    for (const auto& p : service->packages)
      if (p.name == o->packageName && p.enabled) package = &p;
  // A missing service, a missing or disabled package, or a price of zero or less all count as
  // withdrawn.
  if (!package || package->priceCents <= 0) return http::fail(409, "原服务或套餐已下架，暂不能续单");
  auto done = conn.prepare("SELECT COUNT(*) FROM order_renewals WHERE order_id = ?");
  done.bind(1, o->id);
  done.step();
  RenewalOffer offer;
  offer.amountCents = package->priceCents;
  offer.units = 1;
  // For example, with two extensions already recorded, the COUNT is 2 and this offer is sequence
  // 3.
  offer.sequence = done.integer(0) + 1;
  // Item-billed packages extend by one piece. Others extend by the package's hours, floored at 1,
  // so a package with 0 hours is labelled as one hour.
  offer.label = package->billingUnit == "item" ? "1 份" : std::to_string(std::max<std::int64_t>(1, package->hours)) + "小时";
  return offer;
}

// Registers the renewal schema under its own migration name, `order_renewals`.
void migrateRenewals(store::Database& db) { db.migrate("order_renewals", kRenewalMigrations); }

// Registers the `renewal` payment kind with two callbacks. The first turns a client's request into
// a charge before anything is paid. The second runs on a paid attempt and either applies the
// extension or refunds it.
void Orders::defineRenewal() {
  payments_.defineKind("renewal", {
      [this](store::Connection& conn, const payments::Payer& payer, const http::Json& body)
          -> http::Result<payments::Charge> {
        auto id = body.find("orderId");
        if (id == body.end() || !id->is_string()) return http::invalid({{"orderId", "缺少订单号 orderId", "missing"}});
        // Only the player workspace may extend an order; any other workspace sees the same 404 as
        // a missing order.
        if (payer.workspace != "user") return http::fail(404, "订单不存在");
        auto offer = renewalOffer(conn, id->get<std::string>(), payer.accountId);
        if (!offer.ok()) return offer.failure();
        // The freshly computed offer must still match the sequence and cents the client priced.
        if (auto bad = sameOffer(body, *offer)) return std::move(*bad);
        auto orderId = id->get<std::string>();
        // The charge is for the order's id and the offer's price, and the money goes to the
        // order-held ledger account, as the first payment does.
        return payments::Charge{orderId, offer->amountCents, "续单 · 新增 " + offer->label, ledger::kOrderHeld,
                                orderId, orderId, 0};
      },
      [this](store::Connection& conn, const payments::Attempt& a, std::int64_t now) {
        // The offer is recomputed after payment, because the order may have left service or
        // changed price while the payer was paying.
        auto offer = renewalOffer(conn, a.target, a.accountId);
        // The failure is preset, so a vanished offer or a changed amount falls through to the
        // refund below.
        http::Result<http::Json> applied = http::fail(409, "续单已变化");
        if (offer.ok() && offer->amountCents == a.amountCents)
          applied = apply(conn, a.target, {kSystem, 0, "系统"}, "renewal-paid", renewedBody(*offer, a.id), now);
        // The order moved on while the payer paid: the money goes back the way it came.
        if (!applied.ok()) payments_.startRefund(conn, a.target, a.amountCents, "续单未生效，原路退回", now);
      }});
}

void Orders::registerPlayerRoutes(http::Router& router) {
  // Authenticates the caller and admits only the player workspace. Everyone else gets 404, as if
  // the order did not exist.
  auto player = [this](const http::Request& req) -> http::Result<market::Caller> {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    if (caller->workspace != "user") return http::fail(404, "订单不存在");
    return caller;
  };

  router.get("/api/orders/{id}/renewal", [this, player](http::Request& req) {
    auto caller = player(req);
    if (!caller.ok()) return caller.failure();
    // Due timers are applied before reading, so an order whose service period has lapsed is not
    // priced for extension.
    timers_.sweepIfDue(clock_.nowMs());
    auto conn = db_.lease();
    auto offer = renewalOffer(*conn, req.param("id"), caller->accountId().value());
    if (!offer.ok()) return offer.failure();
    return http::Response::json(offerJson(*offer));
  });

  // The whole balance payment runs in one transaction under `writeOnce_`: sweep timers, recompute
  // the offer, match it against the client's price, pay from the balance, then apply
  // `renewal-paid`.
  router.post("/api/orders/{id}/renewal/wallet", [this, player](http::Request& req) {
    auto caller = player(req);
    if (!caller.ok()) return caller.failure();
    std::int64_t account = caller->accountId().value();
    return writeOnce_.run(req, store::AccountId(account), [&](store::Transaction& tx) -> http::Response {
      auto now = clock_.nowMs();
      timers_.sweep(tx.connection(), now);
      auto offer = renewalOffer(tx.connection(), req.param("id"), account);
      if (!offer.ok()) return offer.failure();
      if (auto bad = sameOffer(req.json, *offer)) return std::move(*bad);
      std::string orderId = req.param("id");
      auto rid = req.json.find("requestId");
      // Without a client `requestId`, the key is built from the order and the sequence, for
      // example "A1:renewal:2". A retry of the same extension therefore carries the same key.
      std::string requestId = rid != req.json.end() && rid->is_string() ? rid->get<std::string>()
                                                                         : orderId + ":renewal:" + std::to_string(offer->sequence);
      auto paid = payments_.payFromBalance(
          tx.connection(), {account, "user"}, "renewal",
          {orderId, offer->amountCents, "续单 · 新增 " + offer->label, ledger::kOrderHeld, orderId, orderId, 0},
          requestId, now);
      if (!paid.ok()) return paid.failure();
      // The extension is applied as the system actor, in the same transaction as the payment,
      // using the payment's id.
      auto order = apply(tx.connection(), orderId, {kSystem, 0, "系统"}, "renewal-paid", renewedBody(*offer, paid->id), now);
      // A refusal here rolls the balance payment back with the rest of the transaction.
      if (!order.ok()) throw store::Error("orders: an extension on offer was refused");
      auto view = orderFor(tx.connection(), orderId, {kOwner, account, caller->name()});
      // `reference` and `paymentReference` both carry the payment id. `order` is null when the
      // owner's view cannot be built.
      return http::Response::json({{"reference", paid->id}, {"paymentReference", paid->id}, {"label", offer->label},
                                   {"order", view ? *view : http::Json()}});
    });
  });

  // Records the player's review of a finished order. It holds one overall score of 1 to 5,
  // optional per-worker scores and an optional comment of at most 200 characters.
  router.post("/api/reviews/{id}", [this, player](http::Request& req) {
    auto caller = player(req);
    if (!caller.ok()) return caller.failure();
    std::int64_t account = caller->accountId().value();
    if (!req.json.is_object()) return http::invalid({{"body", "请求内容须为 JSON 对象", "type"}});
    auto score = req.json.find("服务评价");
    if (score == req.json.end() || !score->is_number_integer() || score->get<std::int64_t>() < 1 ||
        score->get<std::int64_t>() > 5)
      return http::invalid({{"服务评价", "服务评价须为 1 至 5 星", "value"}});
    std::string comment;
    // A null comment is treated as absent, and a comment that is present must be a string.
    if (auto it = req.json.find("评价内容"); it != req.json.end() && !it->is_null()) {
      if (!it->is_string()) return http::invalid({{"评价内容", "评价内容格式不正确", "type"}});
      comment = http::trimSpaces(it->get<std::string>());
    }
    // The length is counted in UTF-8 characters after trimming, so surrounding spaces do not count
    // toward the 200.
    if (http::utf8Length(comment) > 200) return http::invalid({{"评价内容", "评价内容不能超过200个字符", "value"}});
    auto tx = db_.begin();
    auto o = loadOrder(tx.connection(), req.param("id"));
    if (!o || o->accountId != account) return http::fail(404, "订单不存在");
    if (o->status != "已完成") return http::fail(409, "订单完成后才能评价");
    // Each order takes at most one review; a second attempt answers 409.
    auto seen = tx.connection().prepare("SELECT 1 FROM order_reviews WHERE order_id = ?");
    seen.bind(1, o->id);
    if (seen.step()) return http::fail(409, "该订单已评价");
    // Each accepted participant gets the overall score unless the per-worker object gives that
    // participant their own valid score.
    http::Json workerScores = http::Json::object();
    auto given = req.json.find("打手评分");
    if (given != req.json.end() && !given->is_null() && !given->is_object())
      return http::invalid({{"打手评分", "打手评分格式不正确", "type"}});
    // Only accepted participants are scored. Keys in the per-worker object that name no accepted
    // participant are ignored without error.
    for (const auto& p : o->participants) {
      if (p.status != "accepted") continue;
      std::int64_t value = *score;
      if (given != req.json.end() && given->is_object())
        if (auto own = given->find(p.name); own != given->end()) {
          if (!own->is_number_integer() || own->get<std::int64_t>() < 1 || own->get<std::int64_t>() > 5)
            return http::invalid({{"打手评分", p.name + " 的评分须为 1 至 5 星", "value"}});
          value = own->get<std::int64_t>();
        }
      workerScores[p.name] = value;
    }
    // The reviewer's account id is stored as text.
    putReview(tx.connection(), {o->id, std::to_string(account), static_cast<int>(score->get<std::int64_t>()),
                                workerScores, comment, clock_.nowMs()});
    tx.commit();
    return http::Response::json({{"orderId", o->id}, {"score", *score}, {"workerScores", workerScores}, {"comment", comment}});
  });
}

}  // namespace orvex::orders
