/*
 * Keeps a double-entry ledger in SQLite tables whose triggers carry the rules. Lines go only into
 * open journals, move the account balance as they are inserted, and are never changed or deleted.
 * A journal seals only when its lines sum to zero and is final afterwards. post merges a posting's
 * lines per account and refuses it when unbalanced, already posted or overdrawing an internal
 * account. It then inserts the journal, creates accounts on first use, inserts the lines and
 * seals. check reads the tables back to confirm each invariant and the per-order inflows, and
 * parseYuan and yuanToCents turn typed yuan amounts into cents.
 */
#include "ledger/ledger.h"

#include <algorithm>
#include <map>

namespace orvex::ledger {
namespace {

// The CHECK on ledger_accounts refuses a negative balance on any non-external account. An
// overdraft that got past post's own test would still abort the line insert through the balance
// trigger.
const store::Migration kMigrations[] = {
    {1, R"sql(
      CREATE TABLE ledger_accounts (
        id            INTEGER PRIMARY KEY,
        kind          TEXT NOT NULL CHECK (kind IN ('player_principal', 'player_bonus', 'order_held',
                        'worker_settling', 'worker_frozen', 'worker_withdrawable', 'worker_deposit',
                        'withdrawal_reserved', 'platform_fees', 'channel_clearing', 'promotion_expense')),
        owner         TEXT NOT NULL,
        external      INTEGER NOT NULL CHECK (external IN (0, 1)),
        -- Kept by the trigger below from the lines themselves; the check proves it equal.
        balance_cents INTEGER NOT NULL DEFAULT 0,
        UNIQUE (kind, owner),
        CHECK (external = 1 OR balance_cents >= 0)
      ) STRICT;

      CREATE TABLE ledger_journals (
        id         INTEGER PRIMARY KEY,
        kind       TEXT NOT NULL,
        reference  TEXT NOT NULL,
        order_id   TEXT,
        memo       TEXT NOT NULL DEFAULT '',
        created_ms INTEGER NOT NULL,
        sealed     INTEGER NOT NULL DEFAULT 0 CHECK (sealed IN (0, 1)),
        UNIQUE (kind, reference)
      ) STRICT;
      CREATE INDEX ledger_journals_by_order ON ledger_journals (order_id) WHERE order_id IS NOT NULL;

      CREATE TABLE ledger_lines (
        journal_id INTEGER NOT NULL REFERENCES ledger_journals (id),
        account_id INTEGER NOT NULL REFERENCES ledger_accounts (id),
        cents      INTEGER NOT NULL CHECK (cents <> 0),
        PRIMARY KEY (journal_id, account_id)
      ) STRICT;
      CREATE INDEX ledger_lines_by_account ON ledger_lines (account_id);

      CREATE TRIGGER ledger_lines_into_open_journal BEFORE INSERT ON ledger_lines
        WHEN (SELECT sealed FROM ledger_journals WHERE id = NEW.journal_id) IS NOT 0
        BEGIN SELECT RAISE(ABORT, 'ledger: lines only go into an open journal'); END;
      CREATE TRIGGER ledger_lines_move_balance AFTER INSERT ON ledger_lines
        BEGIN UPDATE ledger_accounts SET balance_cents = balance_cents + NEW.cents WHERE id = NEW.account_id; END;
      CREATE TRIGGER ledger_lines_are_final BEFORE UPDATE ON ledger_lines
        BEGIN SELECT RAISE(ABORT, 'ledger: lines are never changed'); END;
      CREATE TRIGGER ledger_lines_are_kept BEFORE DELETE ON ledger_lines
        BEGIN SELECT RAISE(ABORT, 'ledger: lines are never deleted'); END;
      CREATE TRIGGER ledger_journal_seals_balanced BEFORE UPDATE OF sealed ON ledger_journals
        WHEN NEW.sealed = 1 AND COALESCE((SELECT SUM(cents) FROM ledger_lines WHERE journal_id = NEW.id), 0) <> 0
        BEGIN SELECT RAISE(ABORT, 'ledger: a journal must sum to zero'); END;
      CREATE TRIGGER ledger_journal_is_final BEFORE UPDATE ON ledger_journals WHEN OLD.sealed = 1
        BEGIN SELECT RAISE(ABORT, 'ledger: a sealed journal is final'); END;
      CREATE TRIGGER ledger_journal_is_kept BEFORE DELETE ON ledger_journals
        BEGIN SELECT RAISE(ABORT, 'ledger: journals are never deleted'); END;
    )sql"},
    // The owner's own lines, found from the owner: the polled lists ask for one owner at a time.
    {2, R"sql(
      CREATE INDEX ledger_accounts_by_owner ON ledger_accounts (owner);
    )sql"},
};

// Only channel_clearing and promotion_expense count as external, and the flag stored from this
// lets the schema's CHECK allow their balances below zero.
bool isExternal(std::string_view kind) { return kind == kChannelClearing || kind == kPromotionExpense; }

// Returns the id for (kind, owner), creating the account with a zero balance on first use. The
// lookup statement lives in its own block and ends before the INSERT runs.
std::int64_t accountId(store::Connection& conn, std::string_view kind, std::string_view owner) {
  {
    auto st = conn.prepare("SELECT id FROM ledger_accounts WHERE kind = ? AND owner = ?");
    st.bind(1, kind).bind(2, owner);
    if (st.step()) return st.integer(0);
  }
  conn.prepare("INSERT INTO ledger_accounts (kind, owner, external) VALUES (?, ?, ?)")
      .bind(1, kind)
      .bind(2, owner)
      .bind(3, isExternal(kind))
      .run();
  // The id is read back from the connection, so no other insert may run on it between the INSERT
  // and this call.
  return conn.lastInsertId();
}

}  // namespace

void migrate(store::Database& db) { db.migrate("ledger", kMigrations); }

// True for any journal of this kind and reference, whether sealed or not.
bool posted(store::Connection& conn, std::string_view kind, std::string_view reference) {
  auto st = conn.prepare("SELECT 1 FROM ledger_journals WHERE kind = ? AND reference = ?");
  st.bind(1, kind).bind(2, reference);
  return st.step();
}

// An account never used reads as 0 and is not created.
std::int64_t balance(store::Connection& conn, std::string_view kind, std::string_view owner) {
  auto st = conn.prepare("SELECT balance_cents FROM ledger_accounts WHERE kind = ? AND owner = ?");
  st.bind(1, kind).bind(2, owner);
  return st.step() ? st.integer(0) : 0;
}

std::int64_t orderAmount(store::Connection& conn, std::string_view orderId, std::string_view kind,
                         std::string_view owner) {
  auto st = conn.prepare(
      "SELECT COALESCE(SUM(l.cents), 0) FROM ledger_journals j JOIN ledger_lines l ON l.journal_id = j.id "
      "JOIN ledger_accounts a ON a.id = l.account_id WHERE j.order_id = ? AND a.kind = ? AND a.owner = ?");
  st.bind(1, orderId).bind(2, kind).bind(3, owner);
  // SUM over no rows is NULL, so COALESCE makes an order with no matching lines return 0, and the
  // query always yields one row to step onto.
  st.step();
  return st.integer(0);
}

PostResult post(store::Connection& conn, const Posting& p, std::int64_t nowMs) {
  // Merging by (kind, owner) fits the ledger_lines key (journal_id, account_id), which allows one
  // line per account per journal. For example, +300 and -200 on the same account become a single
  // +100.
  std::map<std::pair<std::string, std::string>, std::int64_t> merged;
  std::int64_t sum = 0;
  for (const auto& l : p.lines) {
    merged[{std::string(l.kind), l.owner}] += l.cents;
    sum += l.cents;
  }
  // A journal that moves nothing is no journal: the check would flag it as empty.
  bool moves = std::any_of(merged.begin(), merged.end(), [](const auto& e) { return e.second != 0; });
  // Lines of +200 and -200 on one account merge to zero. The sum is 0 but nothing moves, so this
  // is Unbalanced, as is a posting with no lines.
  if (sum != 0 || !moves) return {Outcome::Unbalanced, {}};
  // Tested before the balances, so a repeat of a posted journal reports AlreadyPosted even when
  // the balance has since changed.
  if (posted(conn, p.kind, p.reference)) return {Outcome::AlreadyPosted, {}};
  // Only merged debits on internal accounts are tested. With a balance of 300 and a merged -500,
  // 300 - 500 < 0 gives Insufficient with "kind:owner" as the account text.
  for (const auto& [key, cents] : merged)
    if (cents < 0 && !isExternal(key.first) && balance(conn, key.first, key.second) + cents < 0)
      return {Outcome::Insufficient, key.first + ":" + key.second};

  auto journal = conn.prepare(
      "INSERT INTO ledger_journals (kind, reference, order_id, memo, created_ms) VALUES (?, ?, ?, ?, ?)");
  journal.bind(1, p.kind).bind(2, p.reference);
  // An empty orderId is stored as NULL, so the partial index and the order queries leave the
  // journal out.
  if (p.orderId.empty()) journal.bind(3, nullptr);
  else journal.bind(3, p.orderId);
  journal.bind(4, p.memo).bind(5, nowMs).run();
  std::int64_t id = conn.lastInsertId();
  for (const auto& [key, cents] : merged) {
    // Merged entries of zero are skipped because ledger_lines refuses cents = 0.
    if (cents == 0) continue;
    std::int64_t account = accountId(conn, key.first, key.second);
    conn.prepare("INSERT INTO ledger_lines (journal_id, account_id, cents) VALUES (?, ?, ?)")
        .bind(1, id)
        .bind(2, account)
        .bind(3, cents)
        .run();
  }
  // Sealing last lets the seal trigger check the zero sum over the lines actually inserted, and
  // the final-journal trigger then blocks any later update.
  conn.prepare("UPDATE ledger_journals SET sealed = 1 WHERE id = ?").bind(1, id).run();
  return {Outcome::Posted, {}};
}

// Tests the invariants in order and stops at the first break. It returns that break with the list
// of invariants already passed in checked.
http::Json check(store::Connection& conn, const std::vector<OrderMoney>& orders) {
  http::Json checked = http::Json::array();
  auto broken = [&](std::string text) { return http::Json{{"ok", false}, {"broken", std::move(text)}, {"checked", checked}}; };

  {
    // The HAVING catches a journal left open, one whose lines do not sum to zero, and one with no
    // lines at all. An open journal is reported with " or is still open" appended.
    auto st = conn.prepare(
        "SELECT j.kind, j.reference, j.sealed, COALESCE(SUM(l.cents), 0) FROM ledger_journals j "
        "LEFT JOIN ledger_lines l ON l.journal_id = j.id GROUP BY j.id HAVING j.sealed = 0 OR SUM(l.cents) <> 0 "
        "OR COUNT(l.account_id) = 0 LIMIT 1");
    if (st.step())
      return broken("journal " + st.text(0) + ":" + st.text(1) + " does not sum to zero (" +
                    std::to_string(st.integer(3)) + ")" + (st.integer(2) ? "" : " or is still open"));
    checked.push_back("every journal sums to zero");
  }
  {
    // Recomputes each balance from its lines and compares it with the balance_cents kept by the
    // insert trigger.
    auto st = conn.prepare(
        "SELECT a.kind, a.owner, a.balance_cents, COALESCE((SELECT SUM(cents) FROM ledger_lines l "
        "WHERE l.account_id = a.id), 0) AS lines FROM ledger_accounts a WHERE a.balance_cents <> lines LIMIT 1");
    if (st.step())
      return broken("account " + st.text(0) + ":" + st.text(1) + " shows " + std::to_string(st.integer(2)) +
                    " but its lines sum to " + std::to_string(st.integer(3)));
    checked.push_back("every balance equals its lines");
  }
  {
    auto st = conn.prepare(
        "SELECT kind, owner, balance_cents FROM ledger_accounts WHERE external = 0 AND balance_cents < 0 LIMIT 1");
    if (st.step())
      return broken("account " + st.text(0) + ":" + st.text(1) + " is negative (" + std::to_string(st.integer(2)) + ")");
    checked.push_back("no balance below zero");
  }
  // Money an order took from outside (channel or the player's balance) minus what went back.
  for (const auto& o : orders) {
    // Inflow is the negated sum of the order's lines on channel and player accounts. A 1000
    // payment posts -1000 there and a 300 refund posts +300, so net is 700, matching paid 1000
    // minus refunded 300.
    auto inflow = conn.prepare(
        "SELECT COALESCE(-SUM(l.cents), 0) FROM ledger_journals j JOIN ledger_lines l ON l.journal_id = j.id "
        "JOIN ledger_accounts a ON a.id = l.account_id WHERE j.order_id = ? "
        "AND a.kind IN ('channel_clearing', 'player_principal', 'player_bonus')");
    inflow.bind(1, o.orderId);
    inflow.step();
    std::int64_t net = inflow.integer(0);
    if (net != o.paidCents - o.refundedCents)
      return broken("order " + o.orderId + ": paid " + std::to_string(o.paidCents) + " − refunded " +
                    std::to_string(o.refundedCents) + " but its postings moved " + std::to_string(net));
  }
  checked.push_back("per order, paid − refunded equals its postings");
  return {{"ok", true}, {"broken", nullptr}, {"checked", checked}};
}

// Reads 1 to 12 whole digits, then optionally a dot and 1 or 2 decimals, and nothing more. "150.5"
// gives 150 × 100 + 5 × 10 = 15050, and "150.05" gives 15005. Twelve digits keep whole × 100 far
// inside int64.
std::optional<std::int64_t> parseYuan(std::string_view text) {
  size_t i = 0;
  std::int64_t whole = 0;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (++digits > 12) return std::nullopt;
    whole = whole * 10 + (text[i++] - '0');
  }
  if (digits == 0) return std::nullopt;
  std::int64_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    size_t decimals = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (++decimals > 2) return std::nullopt;
      fraction = fraction * 10 + (text[i++] - '0');
    }
    // A dot with no digits after it, as in "150.", is refused.
    if (decimals == 0) return std::nullopt;
    if (decimals == 1) fraction *= 10;
  }
  // Any character left over, such as a sign, a space or an exponent, rejects the whole text.
  if (i != text.size()) return std::nullopt;
  return whole * 100 + fraction;
}

// Integers are parsed from their decimal text, so the 12-digit limit applies to them too. Negative
// signed values are refused before the unsigned read.
std::optional<std::int64_t> yuanToCents(const http::Json& value) {
  if (value.is_number_unsigned() || value.is_number_integer()) {
    if (value.is_number_integer() && value.get<std::int64_t>() < 0) return std::nullopt;
    return parseYuan(std::to_string(value.get<std::uint64_t>()));
  }
  // The shortest text that reads back as the same number: "150.5" stays "150.5".
  if (value.is_number_float()) return parseYuan(value.dump());
  // Strings pass through http::trimSpaces before parsing, so "150.00" gives 15000.
  if (value.is_string()) return parseYuan(http::trimSpaces(value.get<std::string>()));
  return std::nullopt;
}

}  // namespace orvex::ledger
