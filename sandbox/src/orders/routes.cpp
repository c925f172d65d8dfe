// The order routes of both workspaces and the back office's order controls.
#include <algorithm>

#include "http/gzip.h"
#include "ledger/ledger.h"
#include "market/caller.h"
#include "orders/list_cache.h"

namespace orvex::orders {
namespace {

// The caller as the transition table sees them: the player workspace acts as the owner, the
// worker workspace as a worker whose relation to the order `apply` works out.
http::Result<Actor> actorOf(auth::Auth& auth, const http::Request& req) {
  // Every workspace other than the worker workspace acts as the owner.
  auto caller = market::callerOf(auth, req);
  if (!caller.ok()) return caller.failure();
  return Actor{caller->workspace == "worker" ? unsigned(kPool) : unsigned(kOwner), caller->accountId().value(),
               caller->name()};
}

// An evidence file as stored; only its own order's files, never sniffed as something else.
http::Response fileAnswer(store::Connection& conn, const std::string& orderId, const std::string& fileId) {
  // Matching on both the file id and the order id means a file id belonging to another order
  // answers 404.
  auto st = conn.prepare("SELECT mime, bytes FROM order_files WHERE id = ? AND order_id = ?");
  st.bind(1, fileId).bind(2, orderId);
  if (!st.step()) return http::fail(404, "无权读取文件，或文件已失效");
  // The bytes are served with their stored MIME type.
  auto res = http::Response::bytes(st.blob(1), st.text(0));
  res.headers.emplace_back("X-Content-Type-Options", "nosniff");
  res.headers.emplace_back("Content-Disposition", "inline");
  return res;
}

// What the channel could still send back for this order.
std::int64_t refundableCents(payments::Payments& payments, store::Connection& conn, const std::string& orderId) {
  // The result is paid minus refunded minus pending, floored at 0. For example, paid 1000,
  // refunded 300 and pending 800 gives −100, so 0 is returned.
  return std::max<std::int64_t>(0, payments.paidCents(conn, orderId) - payments.refundedCents(conn, orderId) -
                                       payments.pendingRefundCents(conn, orderId));
}

// Turns an `apply` result into its JSON answer or its failure response.
http::Response answer(http::Result<http::Json>& result) {
  if (!result.ok()) return result.failure();
  return http::Response::json(*result);
}

}  // namespace

void Orders::registerRoutes(http::Router& router) {
  registerPlayerRoutes(router);
  // The entries of open orders, the pool read once per generation for every worker's poll, and
  // each worker's whole answer while nothing is committed.
  auto kept = std::make_shared<ListCache>();
  auto pools = std::make_shared<PoolSnapshots>();
  auto answers = std::make_shared<AnswerCache>();
  // Workers get the pooled list, cached per database generation. Owners get their own orders, read
  // fresh on every call.
  router.get("/api/orders", [this, kept, pools, answers](http::Request& req) {
    auto actor = actorOf(auth_, req);
    if (!actor.ok()) return actor.failure();
    timers_.sweepIfDue(clock_.nowMs());
    if (actor->kind == kPool) {
      // Every browser takes gzip: the list is megabytes of JSON that shrinks some thirty times.
      auto send = [&](const AnswerCache::Text& answer) {
        // `shared` carries the cached text, so the response body is not built anew for each
        // worker.
        http::Response list;
        if (http::acceptsGzip(req)) {
          list.shared = answer->gzipped();
          list.headers.emplace_back("Content-Encoding", "gzip");
        } else {
          list.shared = answer->json();
        }
        // Compressed and plain bodies differ for the same URL, so shared caches must keep them
        // apart.
        list.headers.emplace_back("Vary", "Accept-Encoding");
        return list;
      };
      // Read before the snapshot: the answer holds at least every commit counted by then.
      auto generation = db_.generation();
      // A cached answer for this worker at this generation is returned without touching the
      // database.
      if (auto answer = answers->find(actor->accountId, generation)) return send(answer);
      // Read on a connection of its own: waiting for another request's reading must not hold one.
      auto pool = pools->get(generation, [&] {
        auto conn = db_.read();
        return readPool(*conn, *kept, settings_.feeBps, generation);
      });
      AnswerCache::Text answer;
      {
        auto conn = db_.read();  // one snapshot for the worker's own statements
        Qualification q;
        // The worker's general qualification is checked afresh on each uncached build and goes
        // into the body along with its reason.
        q.ok = canAcceptOrders(*conn, actor->accountId, &q.reason);
        answer = workerListBody(*conn, *pool, *answers, generation, catalog_, actor->accountId, q, settings_.feeBps);
      }
      return send(answer);  // compressed with the connection back in the pool
    }
    auto conn = db_.read();
    // The owner's list is plain JSON, uncached and uncompressed.
    return http::Response::json(playerOrders(*conn, actor->accountId));
  });

  router.post("/api/orders", [this](http::Request& req) {
    auto actor = actorOf(auth_, req);
    if (!actor.ok()) return actor.failure();
    // Only the owner workspace may create orders.
    if (actor->kind != kOwner) return http::fail(403, "请在用户端下单");
    // The order is created inside `writeOnce_`, keyed by the owner's account, after due timers are
    // swept in the same transaction.
    return writeOnce_.run(req, store::AccountId(actor->accountId), [&](store::Transaction& tx) {
      auto now = clock_.nowMs();
      timers_.sweep(tx.connection(), now);
      auto created = create(tx.connection(), *actor, req.json, now);
      if (!created.ok()) return created.failure();
      return http::Response::json(*created, 201);
    });
  });

  router.post("/api/orders/{id}/actions/{action}", [this](http::Request& req) {
    auto actor = actorOf(auth_, req);
    if (!actor.ok()) return actor.failure();
    std::string action = req.param("action");
    // Timed, payment and back-office events are not the client's to send.
    static const std::vector<std::string_view> kClientActions = {
        "payment", "acceptance", "reject-completion", "refund", "complaint", "cancel-order", "accept", "respond",
        "reject", "invite-teammate", "open-teammate-seat", "start", "progress", "completion", "resubmit", "postpone",
        "transfer", "service-exception"};
    // Unknown actions, and events that are real but not the client's to send, both answer 404
    // before any transaction starts.
    if (std::find(kClientActions.begin(), kClientActions.end(), action) == kClientActions.end())
      return http::fail(404, "未知的订单操作");
    return writeOnce_.run(req, store::AccountId(actor->accountId), [&](store::Transaction& tx) {
      auto now = clock_.nowMs();
      timers_.sweep(tx.connection(), now);
      auto result = apply(tx.connection(), req.param("id"), *actor, action, req.json, now);
      auto response = answer(result);
      // The balance payment's receipt travels on the order.
      if (result.ok() && action == "payment") {
        auto body = http::Json::parse(response.body);
        auto paid = payments_.paidFor(tx.connection(), req.param("id"));
        body["paymentReference"] = paid.empty() ? http::Json(req.param("id") + ":order") : http::Json(paid.back().id);
        response = http::Response::json(body);
      }
      return response;
    });
  });

  router.get("/api/orders/{id}/cancellation", [this](http::Request& req) {
    auto actor = actorOf(auth_, req);
    if (!actor.ok()) return actor.failure();
    if (actor->kind != kOwner) return http::fail(404, "订单不存在");
    timers_.sweepIfDue(clock_.nowMs());
    auto conn = db_.lease();
    auto o = loadOrder(*conn, req.param("id"));
    if (!o || o->accountId != actor->accountId) return http::fail(404, "订单不存在");
    // The kind is aftersale once any participant has accepted, and automatic otherwise.
    std::string kind = o->acceptedCount() > 0 ? "aftersale" : "automatic";
    bool open = std::string_view(o->status) == "待付款" || o->status == "待接单" || o->status == "待打手确认" ||
                o->status == "已接单";
    bool started = o->serviceStarted || o->progress > 0;
    // The legacy check is passed what the channel could still refund.
    bool legacy = legacyCancellation(*o, refundableCents(payments_, *conn, o->id));
    // The checks run in order and the first that applies gives the reason, so a legacy refund
    // outranks an existing request, the status, a started service and the paid-order rule.
    std::string blocked;
    if (legacy) blocked = "该订单已取消，可继续原路退款";
    else if (o->cancellation) blocked = "该订单已提交过取消申请";
    else if (!open) blocked = "订单当前为「" + o->status + "」，不能取消";
    else if (started) blocked = "服务已开始，不能取消订单";
    else if (!o->rules.allowCancel && o->paidMs) blocked = "本单付款后需联系平台处理取消";
    // `cancellation` stays JSON null when no request has been made.
    http::Json cancellation = nullptr;
    if (o->cancellation)
      cancellation = {{"kind", o->cancellation->kind},
                      {"state", o->cancellation->state},
                      {"message", o->cancellation->message},
                      {"refundId", o->cancellation->refundId ? http::Json(*o->cancellation->refundId) : http::Json()}};
    return http::Response::json(
        {{"orderId", o->id},
         {"eligibility",
          {{"kind", o->cancellation ? o->cancellation->kind : kind},
           {"paid", o->paidMs.has_value()},
           {"canCancel", blocked.empty()},
           {"blockedReason", blocked},
           {"message", legacy ? "未接单取消无需后台审核，可直接继续原路退款。" : ""},
           {"legacyEligible", legacy}}},
         {"cancellation", cancellation}});
  });

  // Retries a cancellation refund for the owner. It covers legacy cancellations first, then
  // automatic cancellations whose refund failed; other automatic cancellations just return the
  // current view.
  router.post("/api/orders/{id}/cancellation/reconcile", [this](http::Request& req) {
    auto actor = actorOf(auth_, req);
    if (!actor.ok()) return actor.failure();
    if (actor->kind != kOwner) return http::fail(404, "订单不存在");
    auto now = clock_.nowMs();
    auto tx = db_.begin();
    // Timers are swept inside this transaction. Each path that answers with the order commits,
    // which keeps the swept state.
    timers_.sweep(tx.connection(), now);
    auto o = loadOrder(tx.connection(), req.param("id"));
    if (!o || o->accountId != actor->accountId) return http::fail(404, "订单不存在");
    // A legacy refund applies only while no cancellation request exists and some money remains
    // refundable.
    if (!o->cancellation && legacyCancellation(*o, refundableCents(payments_, tx.connection(), o->id))) {
      auto result = apply(tx.connection(), o->id, *actor, "legacy-refund", req.json, now);
      if (!result.ok()) return result.failure();
      tx.commit();
      return http::Response::json(*result);
    }
    // Aftersale cancellations and orders without a request answer 409 here.
    if (!o->cancellation || o->cancellation->kind != "automatic") return http::fail(409, "该订单没有需要核查的取消退款");
    // Only a refused refund needs another try; anything else answers as it stands.
    if (o->status != "退款失败") {
      // The commit keeps the timer sweep even though nothing else changed.
      auto view = orderFor(tx.connection(), o->id, *actor);
      tx.commit();
      return http::Response::json(*view);
    }
    auto result = apply(tx.connection(), o->id, *actor, "reconcile", req.json, now);
    if (!result.ok()) return result.failure();
    tx.commit();
    return http::Response::json(*result);
  });

  router.get("/api/orders/{id}/files/{file}", [this](http::Request& req) {
    // Any authenticated session may ask, whatever its workspace. Access is then limited to the
    // owner, a participant or the reserved teammate.
    auto session = auth_.authenticate(req);
    if (!session.ok()) return session.failure();
    std::int64_t account = session->account.id.value();
    auto conn = db_.lease();
    auto o = loadOrder(*conn, req.param("id"));
    bool related = o && (o->accountId == account || o->participant(account) ||
                         (o->reservation && o->reservation->teammateId == account));
    // An unrelated caller gets the same answer as a missing file.
    if (!related) return http::fail(404, "无权读取文件，或文件已失效");
    return fileAnswer(*conn, o->id, req.param("file"));
  });

  // Teammates for a crew seat: workers who could take this order now, the caller and the crew aside.
  router.get("/api/orders/{id}/teammates", [this](http::Request& req) {
    auto actor = actorOf(auth_, req);
    if (!actor.ok()) return actor.failure();
    // Only the worker workspace may search for teammates.
    if (actor->kind != kPool) return http::fail(404, "订单不存在");
    std::string q = http::trimSpaces(req.queryValue("q").value_or(""));
    // The query is trimmed and then capped at 40 UTF-8 characters.
    if (http::utf8Length(q) > 40) return http::invalid({{"q", "搜索内容过长", "value"}});
    timers_.sweepIfDue(clock_.nowMs());
    auto conn = db_.read();
    auto o = loadOrder(*conn, req.param("id"));
    if (!o || !orderFor(*conn, o->id, *actor)) return http::fail(404, "订单不存在");
    auto service = catalog_.find(*conn, o->serviceId);
    std::string category = service ? service->category : "";
    // `%`, `_` and `\` are escaped with a backslash to match `ESCAPE '\'`, so for example "a_b"
    // becomes "%a\_b%" and matches a literal underscore.
    std::string pattern = "%";
    for (char c : q) {
      if (c == '%' || c == '_' || c == '\\') pattern += '\\';
      pattern += c;
    }
    pattern += '%';
    auto st = conn->prepare(
        "SELECT a.id, a.name, p.status FROM accounts a JOIN worker_profiles p ON p.account_id = a.id "
        "WHERE a.role = 'worker' AND a.worker_revoked = 0 AND a.id <> ? AND a.name LIKE ? ESCAPE '\\' "
        "AND EXISTS (SELECT 1 FROM json_each(p.certified_services) WHERE value = ?) ORDER BY a.name, a.id");
    // Candidates are workers who are not revoked, are not the caller, match the name and are
    // certified for the order's service category.
    st.bind(1, actor->accountId).bind(2, pattern).bind(3, category);
    std::vector<std::tuple<std::int64_t, std::string, std::string>> candidates;
    while (st.step()) candidates.emplace_back(st.integer(0), st.text(1), st.text(2));
    http::Json items = http::Json::array();
    std::int64_t total = 0;
    // Current participants, the owner and anyone failing the general qualification are dropped.
    // `total` counts every remaining candidate, while `items` stops at 50.
    for (const auto& [id, name, status] : candidates) {
      if (o->participant(id) || id == o->accountId || !canAcceptOrders(*conn, id)) continue;
      ++total;
      if (items.size() < 50) items.push_back({{"id", std::to_string(id)}, {"name", name}, {"status", status}});
    }
    return http::Response::json({{"items", items}, {"total", total}});
  });

  router.get("/api/channels/orders/{id}/history", [this](http::Request& req) {
    auto actor = actorOf(auth_, req);
    if (!actor.ok()) return actor.failure();
    timers_.sweepIfDue(clock_.nowMs());
    auto conn = db_.lease();
    auto o = loadOrder(*conn, req.param("id"));
    // Only the order's owning account can read its payment history.
    if (!o || o->accountId != actor->accountId) return http::fail(404, "订单不存在");
    return http::Response::json(payments_.history(*conn, o->id));
  });
}

// Back-office and test routes. The shown handlers make no authentication check of their own.
void Orders::registerDevRoutes(http::Router& router) {
  router.get("/api/dev/ledger/check", [this](http::Request&) {
    timers_.sweepIfDue(clock_.nowMs());
    auto conn = db_.lease();
    return http::Response::json(ledgerCheck(*conn));
  });

  router.get("/api/dev/orders/{id}", [this](http::Request& req) {
    timers_.sweepIfDue(clock_.nowMs());
    auto conn = db_.lease();
    // The order is viewed as the back office, which is not tied to any account.
    auto view = orderFor(*conn, req.param("id"), {kOffice, 0, "平台客服"});
    if (!view) return http::fail(404, "订单不存在");
    return http::Response::json(*view);
  });

  router.get("/api/dev/orders/{id}/files/{file}", [this](http::Request& req) {
    auto conn = db_.lease();
    // There is no relation check here, but the file must still belong to the order in the path.
    return fileAnswer(*conn, req.param("id"), req.param("file"));
  });

  // The back office's decisions on an order, each one event of the transition table.
  auto office = [this](const char* event) {
    return [this, event](http::Request& req) {
      auto now = clock_.nowMs();
      auto tx = db_.begin();
      timers_.sweep(tx.connection(), now);
      // A body that is not a JSON object is replaced by an empty object.
      http::Json body = req.json.is_object() ? req.json : http::Json::object();
      // Only the request-resolution route has a `{request}` segment; its value reaches `apply` as
      // `fulfilmentRequest`.
      if (req.params.count("request")) body["fulfilmentRequest"] = req.param("request");
      auto result = apply(tx.connection(), req.param("id"), {kOffice, 0, "平台客服"}, event, body, now);
      if (!result.ok()) return result.failure();
      tx.commit();
      return http::Response::json(*result);
    };
  };
  router.post("/api/dev/orders/{id}/dispatch", office("dispatch"));
  router.post("/api/dev/orders/{id}/aftersale", office("decide"));
  router.post("/api/dev/orders/{id}/requests/{request}", office("resolve-request"));
  router.postEmpty("/api/dev/orders/{id}/accept", office("office-accept"));
  router.postEmpty("/api/dev/orders/{id}/reconcile", office("reconcile"));
  router.post("/api/dev/orders/{id}/legacy-cancel", office("legacy-cancel"));

  router.put("/api/dev/workers/{id}/deposit", [this](http::Request& req) {
    http::Fields f(req.json);
    // An absent `exempt` means not exempt.
    bool exempt = f.boolean("exempt", false);
    if (!f.ok()) return f.failure();
    auto id = store::AccountId::parse(req.param("id"));
    if (!id) return http::fail(404, "打手不存在");
    auto tx = db_.begin();
    auto account = auth_.findById(tx.connection(), *id);
    if (!account || account->role != "worker") return http::fail(404, "打手不存在");
    std::int64_t worker = id->value();
    setDepositExempt(tx.connection(), worker, exempt);
    // The required and held deposit amounts are read inside the transaction, so they reflect the
    // new setting.
    http::Json out = {{"depositExempt", exempt},
                      {"depositRequiredCents", depositRequiredCents(tx.connection(), worker)},
                      {"depositCents", ledger::balance(tx.connection(), ledger::kWorkerDeposit, id->text())}};
    tx.commit();
    return http::Response::json(out);
  });

  // Makes a worker able to take orders in one step: verified, available, certified for the
  // given categories, deposit exempt. Journeys use it for a second qualified worker.
  router.put("/api/dev/workers/{id}/qualification", [this](http::Request& req) {
    // The body must be an object whose `certifiedServices` is an array made up only of strings.
    if (!req.json.is_object()) return http::invalid({{"certifiedServices", "请提供 certifiedServices", "missing"}});
    auto services = req.json.find("certifiedServices");
    if (services == req.json.end() || !services->is_array() ||
        !std::all_of(services->begin(), services->end(), [](const http::Json& s) { return s.is_string(); }))
      return http::invalid({{"certifiedServices", "certifiedServices 须为分类名称列表", "type"}});
    auto id = store::AccountId::parse(req.param("id"));
    if (!id) return http::fail(404, "打手不存在");
    auto tx = db_.begin();
    auto account = auth_.findById(tx.connection(), *id);
    if (!account || account->role != "worker") return http::fail(404, "打手不存在");
    // The update sets the profile to verified and available and replaces its certified categories
    // with the given JSON list.
    tx.connection()
        .prepare("UPDATE worker_profiles SET realname_verified = 1, status = '可接单', certified_services = ? "
                 "WHERE account_id = ?")
        .bind(1, services->dump())
        .bind(2, id->value())
        .run();
    // No matching profile row means the account is a worker without a profile, which answers 404.
    if (tx.connection().changes() != 1) return http::fail(404, "打手资料不存在");
    setDepositExempt(tx.connection(), id->value(), true);
    std::string reason;
    // The reason stays empty when the worker can now accept orders.
    bool can = canAcceptOrders(tx.connection(), id->value(), &reason);
    tx.commit();
    return http::Response::json({{"canAcceptOrders", can}, {"acceptanceBlockedReason", reason}});
  });

  router.put("/api/dev/deposit-requirement", [this](http::Request& req) {
    http::Fields f(req.json);
    // `cents` is required and must fall between 0 and 100,000,000.
    auto cents = f.optionalInteger("cents", "保证金金额", 0, 100'000'000);
    f.require(cents.has_value(), "cents", "请提供保证金金额 cents");
    if (!f.ok()) return f.failure();
    auto tx = db_.begin();
    // The requirement is stored as a decimal string setting.
    store::putSetting(tx.connection(), "deposit_required_cents", std::to_string(*cents));
    tx.commit();
    return http::Response::json({{"depositRequiredCents", *cents}});
  });
}

}  // namespace orvex::orders
