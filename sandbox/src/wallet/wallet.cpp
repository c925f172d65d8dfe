/*
 * Registers the "recharge" payment kind and serves the wallet view built from the ledger. The
 * constructor hands payments three callbacks. The first validates the amount, checks the client's
 * expected bonus and gift against the matching tier and records them in recharge_grants under the
 * request id. The second grants the recorded membership for an attempt, and the third adds the
 * bonus and gift to an attempt's JSON. putTiers and tierFor manage the offers, answer combines
 * balances, tiers and a cursor-paged journal history, and the routes expose the wallet to players
 * and the tier editor to the back office.
 */
#include "wallet/wallet.h"

#include <algorithm>

#include "ledger/ledger.h"
#include "market/caller.h"

namespace orvex::wallet {
namespace {

// A tier's amount is unique, so tierFor finds at most one tier; a NULL gift_days is read as 30
// days by giftOf.
const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE recharge_tiers (
        id              TEXT PRIMARY KEY,
        position        INTEGER NOT NULL,
        amount_cents    INTEGER NOT NULL UNIQUE CHECK (amount_cents > 0),
        bonus_cents     INTEGER NOT NULL DEFAULT 0 CHECK (bonus_cents >= 0),
        gift_level      INTEGER CHECK (gift_level IS NULL OR gift_level BETWEEN 1 AND 3),
        gift_days       INTEGER CHECK (gift_days IS NULL OR gift_days > 0)
      ) STRICT;
      -- What a recharge attempt was promised when it was made: the tier may change meanwhile.
      CREATE TABLE recharge_grants (
        account_id   INTEGER NOT NULL REFERENCES accounts (id) ON DELETE CASCADE,
        request_id   TEXT NOT NULL,
        bonus_cents  INTEGER NOT NULL,
        gift_level   INTEGER,
        gift_days    INTEGER,
        PRIMARY KEY (account_id, request_id)
      ) STRICT;
    )sql"},
};

// 86,400,000 milliseconds, used to turn gift days into an expiry time.
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

// No gift becomes JSON null; otherwise the client sees {level, duration_days}.
http::Json giftJson(const std::optional<GiftMembership>& g) {
  if (!g) return nullptr;
  return {{"level", g->level}, {"duration_days", g->durationDays}};
}

// Reads the level from column c and the days from c + 1: a NULL level means no gift, and NULL days
// default to 30, so level 2 with NULL days gives {2, 30}.
std::optional<GiftMembership> giftOf(store::Statement& st, int c) {
  if (st.isNull(c)) return std::nullopt;
  return GiftMembership{static_cast<int>(st.integer(c)), st.isNull(c + 1) ? 30 : static_cast<int>(st.integer(c + 1))};
}

struct Grant {
  std::int64_t bonusCents = 0;
  std::optional<GiftMembership> gift;
};

// Reads what was recorded for this account's request when its charge was built; nullopt when no
// grant row exists.
std::optional<Grant> grantOf(store::Connection& conn, std::int64_t accountId, std::string_view requestId) {
  auto st = conn.prepare("SELECT bonus_cents, gift_level, gift_days FROM recharge_grants WHERE account_id = ? AND request_id = ?");
  st.bind(1, accountId).bind(2, requestId);
  if (!st.step()) return std::nullopt;
  return Grant{st.integer(0), giftOf(st, 1)};
}

}  // namespace

Wallet::Wallet(store::Database& db, Clock& clock, auth::Auth& auth, payments::Payments& payments,
               promotions::Promotions& promotions)
    : db_(db), clock_(clock), auth_(auth), payments_(payments), promotions_(promotions) {
  payments_.defineKind("recharge", {
      [this](store::Connection& conn, const payments::Payer& payer, const http::Json& body)
          -> http::Result<payments::Charge> {
        // Only callers in the user workspace may recharge; any other workspace gets 403.
        if (payer.workspace != "user") return http::fail(403, "请在用户端充值");
        auto amount = body.find("amountCents");
        // amountCents must be an integer from 1 to kMaxRechargeCents (100,000,000 cents); a
        // missing, fractional or non-numeric value gets the same field error.
        if (amount == body.end() || !amount->is_number_integer() || amount->get<std::int64_t>() <= 0 ||
            amount->get<std::int64_t>() > kMaxRechargeCents)
          return http::invalid({{"amountCents", "充值金额须在 0.01 至 1000000 元之间", "value"}});
        std::int64_t cents = amount->get<std::int64_t>();
        // The bonus and gift membership belong to an amount equal to a tier, nothing else.
        auto tier = tierFor(conn, cents);
        std::int64_t bonus = tier ? tier->bonusCents : 0;
        std::optional<GiftMembership> gift = tier ? tier->giftMembership : std::nullopt;
        // When expectedBonusCents is present and not null, it must equal the bonus computed now. A
        // tier edited between display and payment therefore answers 409 instead of silently paying
        // a different bonus.
        auto expectedBonus = body.find("expectedBonusCents");
        if (expectedBonus != body.end() && !expectedBonus->is_null() &&
            (!expectedBonus->is_number_integer() || expectedBonus->get<std::int64_t>() != bonus))
          return http::fail(409, "充值赠送已变化，请刷新后重试。");
        auto expectedGift = body.find("expectedGiftMembership");
        if (expectedGift != body.end()) {
          // A null expectation means the client expects no gift, and an object must match both the
          // level and the duration_days of the current gift. For example, {level:2,
          // duration_days:30} against a tier giving level 2 for 60 days is refused.
          bool same = expectedGift->is_null() ? !gift
                      : expectedGift->is_object() && gift &&
                            expectedGift->value("level", http::Json()) == http::Json(gift->level) &&
                            expectedGift->value("duration_days", http::Json()) == http::Json(gift->durationDays);
          if (!same) return http::fail(409, "充值赠送已变化，请刷新后重试。");
        }
        // Records the promise under (account, requestId); DO NOTHING keeps the first grant when
        // the same request is built again, so later tier edits cannot alter it.
        auto st = conn.prepare("INSERT INTO recharge_grants (account_id, request_id, bonus_cents, gift_level, gift_days) "
                               "VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
        st.bind(1, payer.accountId).bind(2, body["requestId"].get<std::string>()).bind(3, bonus);
        if (gift) st.bind(4, gift->level).bind(5, gift->durationDays);
        else st.bind(4, nullptr).bind(5, nullptr);
        st.run();
        std::string owner = std::to_string(payer.accountId);
        // The payer's account id serves as the owner string in both places, and the bonus computed
        // above travels with the charge.
        return payments::Charge{owner, cents, "账户充值", ledger::kPlayerPrincipal, owner, "", bonus};
      },
      [this](store::Connection& conn, const payments::Attempt& a, std::int64_t now) {
        // Only a grant that recorded a gift does anything here; an attempt with no grant row, or a
        // grant without a gift, returns at once.
        auto grant = grantOf(conn, a.accountId, a.requestId);
        if (!grant || !grant->gift) return;
        // A given membership never lowers one in force; the same level runs on from its end.
        auto current = promotions_.membership(conn, store::AccountId(a.accountId), now);
        std::int64_t from = now;
        if (current.is_object()) {
          int level = current["level"].get<int>();
          if (level > grant->gift->level) return;
          if (level == grant->gift->level) {
            if (current["expires_at"].is_null()) return;  // earned by spending: kept for good
            // Reads the stored expiry directly; if it has already passed, max starts the extension
            // at now instead.
            auto st = conn.prepare("SELECT expires_ms FROM memberships WHERE account_id = ?");
            st.bind(1, a.accountId);
            if (st.step() && !st.isNull(0)) from = std::max(now, st.integer(0));
          }
        }
        promotions_.grantMembership(conn, store::AccountId(a.accountId), grant->gift->level, "recharge",
                                    from + grant->gift->durationDays * kDayMs);
      },
      [](store::Connection& conn, const payments::Attempt& a, http::Json& out) {
        // The bonus comes from the attempt itself and the gift from the recorded grant, null when
        // there is none.
        auto grant = grantOf(conn, a.accountId, a.requestId);
        out["bonusCents"] = a.bonusCents;
        out["giftMembership"] = giftJson(grant ? grant->gift : std::nullopt);
      }});
}

void Wallet::migrate() { db_.migrate("wallet", kMigrations); }

// Deletes every tier, then inserts the list so that position follows list order from 0. The dev
// route catches a store::Error from these writes, such as a repeated id or amount, and answers
// 409.
void Wallet::putTiers(store::Connection& conn, const std::vector<Tier>& tiers) {
  conn.prepare("DELETE FROM recharge_tiers").run();
  int position = 0;
  for (const auto& t : tiers) {
    auto st = conn.prepare("INSERT INTO recharge_tiers (id, position, amount_cents, bonus_cents, gift_level, gift_days) "
                           "VALUES (?, ?, ?, ?, ?, ?)");
    st.bind(1, t.id).bind(2, position++).bind(3, t.amountCents).bind(4, t.bonusCents);
    if (t.giftMembership) st.bind(5, t.giftMembership->level).bind(6, t.giftMembership->durationDays);
    else st.bind(5, nullptr).bind(6, nullptr);
    st.run();
  }
}

// Matches exactly: a 500-cent tier gives nothing to a 501-cent recharge.
std::optional<Tier> Wallet::tierFor(store::Connection& conn, std::int64_t amountCents) {
  auto st = conn.prepare("SELECT id, amount_cents, bonus_cents, gift_level, gift_days FROM recharge_tiers WHERE amount_cents = ?");
  st.bind(1, amountCents);
  if (!st.step()) return std::nullopt;
  return Tier{st.text(0), st.integer(1), st.integer(2), giftOf(st, 3)};
}

// The balance is principal plus bonus as the ledger holds them, and tiers are listed in stored
// position order.
http::Json Wallet::answer(store::Connection& conn, store::AccountId accountId, std::optional<std::int64_t> before) {
  std::string owner = accountId.text();
  std::int64_t principal = ledger::balance(conn, ledger::kPlayerPrincipal, owner);
  std::int64_t bonus = ledger::balance(conn, ledger::kPlayerBonus, owner);
  http::Json tiers = http::Json::array();
  {
    auto st = conn.prepare("SELECT id, amount_cents, bonus_cents, gift_level, gift_days FROM recharge_tiers ORDER BY position");
    while (st.step())
      tiers.push_back({{"id", st.text(0)},
                       {"amountCents", st.integer(1)},
                       {"bonusCents", st.integer(2)},
                       {"giftMembership", giftJson(giftOf(st, 3))}});
  }
  // One entry per journal that moved this player's balance.
  auto st = conn.prepare(
      "SELECT j.id, j.kind, j.order_id, j.created_ms, "
      "SUM(CASE WHEN la.kind = 'player_principal' THEN l.cents ELSE 0 END), "
      "SUM(CASE WHEN la.kind = 'player_bonus' THEN l.cents ELSE 0 END), pa.kind, pa.target, pa.id, pa.request_id "
      "FROM ledger_journals j JOIN ledger_lines l ON l.journal_id = j.id "
      "JOIN ledger_accounts la ON la.id = l.account_id AND la.kind IN ('player_principal', 'player_bonus') AND la.owner = ?1 "
      "LEFT JOIN payment_attempts pa ON j.kind = 'payment' AND pa.id = j.reference "
      "WHERE ?2 IS NULL OR j.id < ?2 GROUP BY j.id ORDER BY j.id DESC LIMIT ?3");
  // ?1 is the owner. ?2 is the cursor, or NULL on the first page, where the WHERE keeps every
  // journal. ?3 is one more than a page, so a 21st row shows that another page exists.
  st.bind(1, owner);
  if (before) st.bind(2, *before);
  else st.bind(2, nullptr);
  st.bind(3, kHistoryPage + 1);
  struct Row {
    std::int64_t id;
    std::string kind, reference, requestId;
    std::int64_t createdMs, principal, bonus;
  };
  std::vector<Row> rows;
  while (st.step()) {
    Row r{st.integer(0), "", "", "", st.integer(3), st.integer(4), st.integer(5)};
    std::string journalKind = st.text(1);
    std::string paid = st.isNull(6) ? "" : st.text(6);
    // The kind is chosen in this order: a refund journal; then a recharge attempt, referenced by
    // attempt id and keeping its request id for the grant lookup; then a gift payment, referenced
    // by its target. Anything else is an order, referenced by the journal's order id when no
    // attempt joined and by the attempt's target otherwise.
    if (journalKind == "refund") {
      r.kind = "refund";
      r.reference = st.optionalText(2).value_or("");
    } else if (paid == "recharge") {
      r.kind = "recharge";
      r.reference = st.text(8);
      r.requestId = st.text(9);
    } else if (paid == "gift") {
      r.kind = "gift";
      r.reference = st.text(7);
    } else {
      r.kind = "order";
      r.reference = paid.empty() ? st.optionalText(2).value_or("") : st.text(7);
    }
    rows.push_back(std::move(r));
  }
  http::Json entries = http::Json::array();
  http::Json nextCursor;
  // Only the first kHistoryPage rows become entries; the extra row only signals that more exist.
  for (size_t i = 0; i < rows.size() && i < static_cast<size_t>(kHistoryPage); ++i) {
    const auto& r = rows[i];
    std::optional<GiftMembership> gift;
    // Only recharge entries look up their recorded gift; every other entry sends null.
    if (r.kind == "recharge")
      if (auto g = grantOf(conn, accountId.value(), r.requestId)) gift = g->gift;
    entries.push_back({{"id", std::to_string(r.id)},
                       {"kind", r.kind},
                       {"principalCents", r.principal},
                       {"bonusCents", r.bonus},
                       {"createdAt", isoTime(r.createdMs)},
                       {"reference", r.reference},
                       {"giftMembership", giftJson(gift)}});
  }
  // With 21 rows the cursor is the id of the 20th row, so the next request asks for ids below it
  // and starts exactly at the row held back here.
  if (rows.size() > static_cast<size_t>(kHistoryPage)) nextCursor = std::to_string(rows[kHistoryPage - 1].id);
  // Later pages answer only the entries and the cursor; balances and tiers come with the first
  // page.
  if (before) return {{"entries", entries}, {"nextCursor", nextCursor}};
  return {{"balanceCents", principal + bonus}, {"principalCents", principal}, {"bonusCents", bonus},
          {"tiers", tiers}, {"entries", entries}, {"nextCursor", nextCursor}};
}

void Wallet::registerRoutes(http::Router& router) {
  router.get("/api/wallet", [this](http::Request& req) {
    auto caller = market::callerOf(auth_, req);
    if (!caller.ok()) return caller.failure();
    std::optional<std::int64_t> before;
    // before must be a whole positive decimal number: empty text, trailing characters and values
    // of zero or below are refused.
    if (auto cursor = req.queryValue("before")) {
      char* end = nullptr;
      long long v = std::strtoll(cursor->c_str(), &end, 10);
      if (cursor->empty() || *end != '\0' || v <= 0) return http::invalid({{"before", "明细游标不正确", "value"}});
      before = v;
    }
    auto conn = db_.read();
    return http::Response::json(answer(*conn, caller->accountId(), before));
  });
}

void Wallet::registerDevRoutes(http::Router& router) {
  // The back office's recharge offers: {"tiers":[{id, amountCents, bonusCents, giftMembership}]}.
  router.put("/api/dev/recharge-tiers", [this](http::Request& req) {
    // Every tier is validated before anything is written, so the first invalid tier answers its
    // error and the stored tiers stay as they were.
    auto list = req.json.find("tiers");
    if (list == req.json.end() || !list->is_array()) return http::invalid({{"tiers", "需要 tiers 列表", "missing"}});
    std::vector<Tier> tiers;
    for (const auto& t : *list) {
      if (!t.is_object()) return http::invalid({{"tiers", "每档须为对象", "value"}});
      http::Fields f(t);
      std::string id = f.text("id", {.label = "档位", .maxChars = 40});
      auto amount = f.optionalInteger("amountCents", "充值金额", 1, kMaxRechargeCents);
      auto bonus = f.optionalInteger("bonusCents", "赠送金额", 0, kMaxRechargeCents);
      f.require(amount.has_value(), "amountCents", "缺少充值金额 amountCents");
      if (!f.ok()) return f.failure();
      Tier tier{id, *amount, bonus.value_or(0), std::nullopt};
      if (auto g = t.find("giftMembership"); g != t.end() && !g->is_null()) {
        http::Fields gf(*g);
        auto level = gf.optionalInteger("level", "赠送会员等级", 1, 3);
        auto days = gf.optionalInteger("duration_days", "赠送天数", 1, 3650);
        gf.require(level.has_value(), "level", "缺少赠送会员等级");
        if (!gf.ok()) return gf.failure();
        // A gift needs a level from 1 to 3; days, from 1 to 3650, default to 30.
        tier.giftMembership = GiftMembership{static_cast<int>(*level), static_cast<int>(days.value_or(30))};
      }
      tiers.push_back(tier);
    }
    auto tx = db_.begin();
    try {
      putTiers(tx.connection(), tiers);
    } catch (const store::Error&) {
      return http::fail(409, "充值档位的编号和金额不能重复");
    }
    // Reads the tiers back inside the same transaction through answer; account 0 only feeds the
    // balance and history parts, which are thrown away.
    auto answer = this->answer(tx.connection(), store::AccountId(0), std::nullopt)["tiers"];
    tx.commit();
    return http::Response::json({{"tiers", answer}});
  });
}

}  // namespace orvex::wallet
