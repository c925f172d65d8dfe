// The hall's reads: rankings computed from acceptances and the ledger, public reviews, the
// play menu, catalog covers, and the generated catalog used for measuring.
#include <gtest/gtest.h>

#include <set>

#include "market_fixture.h"
#include "market/caller.h"
#include "rankings/rankings.h"

namespace orvex::test {
namespace {

// One day in milliseconds, matching the clock and ranking functions, which work in milliseconds.
constexpr std::int64_t kDay = 24LL * 3600 * 1000;

// Each test gets its own sandbox and market, plus one player who places every order that
// accepted() makes.
class HallTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  Market m{sandbox};
  Person player = m.player("hall-player", "榜单玩家");

  Json get(const std::string& path, const Person& who) {
    auto r = sandbox.get(path, who.headers());
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.json;
  }
  // The caller's own row in today's spending ranking, or null when they have no spending today.
  Json spendingRow(const Person& who) { return findBy(get("/api/rankings/spending?avatars=true", who)["rows"], "id", who.id); }
  // Paid, taken, done and accepted by the player.
  std::string accepted(const Person& worker) {
    auto id = m.createId(player);
    EXPECT_EQ(m.payByChannel(player, id).json["state"], "paid");
    // The worker must accept before starting; completion and the player's acceptance follow in
    // that order.
    for (const char* step : {"accept", "start"}) EXPECT_EQ(m.act(worker, id, step).status, 200) << step;
    EXPECT_EQ(m.act(worker, id, "completion", {{"结单说明", "已完成"}, {"结单凭证", ""}, {"files", evidence(1)}}).status, 200);
    EXPECT_EQ(m.act(player, id, "acceptance").status, 200);
    return id;
  }
};

TEST(RankingWeek, StartsOnBeijingMonday) {
  // 2026-12-13 is a Sunday; 2026-12-07 00:00 Beijing is 2026-12-06T16:00Z.
  const std::int64_t monday = 1796572800000;  // 2026-12-07T00:00+08:00
  struct Case {
    std::int64_t at;
    std::int64_t weekStart;
  } cases[] = {
      {monday, monday},
      {monday + 6 * kDay + kDay - 1, monday},       // last millisecond of Sunday
      {monday + 7 * kDay, monday + 7 * kDay},       // the next Monday
      {monday - 1, monday - 7 * kDay},              // Sunday night of the week before
      {monday + 3 * kDay + 15 * 3600000, monday},   // Thursday afternoon
  };
  // Each case maps a moment to its week start. A moment just before Monday midnight, Beijing time,
  // falls back a whole week, as in monday - 1 → monday - 7 days.
  for (const auto& c : cases) EXPECT_EQ(rankings::beijingWeekStart(c.at), c.weekStart) << c.at;
}

TEST_F(HallTest, PopularityCountsThisWeeksAcceptedOrdersOnly) {
  Person worker = m.worker("hall-worker", "人气打手");
  EXPECT_TRUE(findBy(get("/api/rankings/popularity", player), "id", worker.id).is_null());
  accepted(worker);
  accepted(worker);
  auto row = findBy(get("/api/rankings/popularity", player), "id", worker.id);
  ASSERT_FALSE(row.is_null());
  EXPECT_EQ(row["name"], "人气打手");
  EXPECT_EQ(row["count"], 2);
  // Ranked by count: nobody above has fewer.
  auto list = get("/api/rankings/popularity", player);
  // The list must not rise anywhere, so any pair out of order fails here.
  for (size_t i = 1; i < list.size(); ++i) EXPECT_GE(list[i - 1]["count"].get<int>(), list[i]["count"].get<int>());
  // An order taken but not yet accepted does not count.
  auto open = m.createId(player);
  m.payByChannel(player, open);
  m.act(worker, open, "accept");
  EXPECT_EQ(findBy(get("/api/rankings/popularity", player), "id", worker.id)["count"], 2);
  // A new week starts empty for them.
  auto now = sandbox.app().clock().nowMs();
  // Milliseconds until the next Beijing Monday are turned into seconds. The extra second lands
  // strictly past the boundary despite truncation. For example, 1500 ms away becomes 1 + 1 = 2
  // seconds, landing 0.5 s into the new week.
  m.advance((rankings::beijingWeekStart(now) + 7 * kDay - now) / 1000 + 1);
  EXPECT_TRUE(findBy(get("/api/rankings/popularity", player), "id", worker.id).is_null());
}

TEST_F(HallTest, SpendingSumsTodaysPaymentsAndTakesRefundsOff) {
  auto before = get("/api/rankings/spending?avatars=true", player);
  EXPECT_EQ(before["day"].get<std::string>().size(), 10u);
  EXPECT_TRUE(before["now"].is_number_integer());
  EXPECT_TRUE(spendingRow(player).is_null());

  auto first = m.createId(player);
  m.payByChannel(player, first);
  // The 10000-cent recharge lands between the two payments, yet the totals below count only the
  // two 4500-cent orders.
  m.recharge(player, 10000);  // a recharge is no spending
  auto second = m.createId(player);
  // The second order is paid from the wallet, with the expected price stated. Both payment routes
  // count, giving 4500 + 4500 = 9000.
  ASSERT_EQ(m.act(player, second, "payment", {{"channel", "wallet"}, {"expectedCents", 4500}}).status, 200);
  auto row = spendingRow(player);
  ASSERT_FALSE(row.is_null());
  EXPECT_EQ(row["orderCents"], 9000);
  EXPECT_EQ(row["giftCents"], 0);
  EXPECT_EQ(row["totalCents"], 9000);
  EXPECT_EQ(row["name"], "榜单玩家");

  // Cancelled before anyone took it: refunded, and the day's figure drops by it.
  ASSERT_EQ(m.act(player, second, "cancel-order",
                  {{"expectedKind", "automatic"}, {"reason", "选错服务"}, {"note", ""}, {"取消原因", "选错服务"}, {"补充说明", ""}})
                .status,
            200);
  m.advance(120);
  // Cancelling the untaken wallet order removes its 4500, leaving 9000 - 4500 = 4500 for the day.
  EXPECT_EQ(spendingRow(player)["totalCents"], 4500);
  EXPECT_EQ(m.ledger()["ok"], true);

  // The next Beijing day starts a new list.
  auto now = before["now"].get<std::int64_t>();
  // The same boundary step as for weeks, using the Beijing day start. It lands one second into the
  // next day, where the player has no row yet.
  m.advance((orvex::market::beijingDayStart(now) + kDay - now) / 1000 + 1);
  auto tomorrow = get("/api/rankings/spending?avatars=true", player);
  EXPECT_NE(tomorrow["day"], before["day"]);
  EXPECT_TRUE(spendingRow(player).is_null());
}

TEST_F(HallTest, EqualTotalsShareAPlaceInNameOrder) {
  Person other = m.player("hall-player-2", "同额玩家");
  // Each player pays for one default order, so both have the same total and must share a rank.
  for (const auto* p : {&player, &other}) m.payByChannel(*p, m.createId(*p));
  auto rows = get("/api/rankings/spending?avatars=true", player)["rows"];
  auto a = findBy(rows, "id", player.id), b = findBy(rows, "id", other.id);
  ASSERT_FALSE(a.is_null());
  ASSERT_FALSE(b.is_null());
  EXPECT_EQ(a["rank"], b["rank"]);
  // Listed by name within the tie, whatever the order they paid in.
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i]["id"] == player.id) ia = i;
    if (rows[i]["id"] == other.id) ib = i;
  }
  // The tie is ordered by std::string comparison of the names, which means byte order of their
  // UTF-8 text, not paying order.
  EXPECT_EQ(ia < ib, std::string("榜单玩家") < std::string("同额玩家"));
}

TEST_F(HallTest, PublicReviewsPerServiceAndPerWorker) {
  auto service = get("/api/public-reviews?service=escort-dam", player);
  // The seeded data holds one review for this service. The same review is listed under workers
  // 2001 and 2002, and none under 2003.
  ASSERT_EQ(service.size(), 1u);
  EXPECT_EQ(service[0]["author"], "测试玩家");
  EXPECT_EQ(service[0]["score"], 5);
  EXPECT_EQ(service[0]["comment"], "两位打手配合默契，撤离很稳，下次还约。");
  // The time text has a dash at index 4, after a four-character year.
  EXPECT_EQ(service[0]["time"].get<std::string>().substr(4, 1), "-");
  EXPECT_EQ(get("/api/public-reviews?worker=2001", player), service);
  EXPECT_EQ(get("/api/public-reviews?worker=2002", player), service);
  EXPECT_TRUE(get("/api/public-reviews?worker=2003", player).empty());
  EXPECT_TRUE(get("/api/public-reviews?service=practice-aim", player).empty());
  EXPECT_TRUE(get("/api/public-reviews?service=no-such-service", player).empty());

  // Exactly one filter is required, a worker filter must be numeric, and empty values count as
  // missing. Each refusal is a 422 with a readable detail.
  for (const char* bad : {"/api/public-reviews", "/api/public-reviews?service=escort-dam&worker=2001",
                          "/api/public-reviews?worker=abc", "/api/public-reviews?worker=", "/api/public-reviews?service="}) {
    auto r = sandbox.get(bad, player.headers());
    EXPECT_EQ(r.status, 422) << bad << ": " << r.body;
    EXPECT_TRUE(hasDetail(r)) << bad;
  }
  // Even public reviews need a session.
  EXPECT_EQ(sandbox.get("/api/public-reviews?service=escort-dam").status, 401);
}

TEST_F(HallTest, PlaybookListsEntriesWithTheirPlays) {
  auto book = get("/api/playbook", player);
  ASSERT_GE(book.size(), 5u);
  std::set<std::string> services;
  bool bare = false, noImages = false;
  for (const auto& e : book) {
    for (const char* field : {"id", "name", "service", "image", "description"}) EXPECT_TRUE(e[field].is_string()) << field;
    ASSERT_TRUE(e["plays"].is_array());
    services.insert(e["service"].get<std::string>());
    bare = bare || e["plays"].empty();
    for (const auto& p : e["plays"]) {
      EXPECT_TRUE(p["id"].is_string());
      noImages = noImages || !p.contains("images");
    }
  }
  // Every category, one group outside them, an entry without plays and a play without images.
  for (const char* c : {"战术护航", "组队陪练", "任务协助", "多人组队"}) EXPECT_TRUE(services.count(c)) << c;
  // More than four distinct services means at least one group lies outside the four named
  // categories.
  EXPECT_GT(services.size(), 4u);
  EXPECT_TRUE(bare);
  EXPECT_TRUE(noImages);
}

TEST(HallSeed, GeneratedCatalogIsCoherentAndServesCovers) {
  Options options = sandboxOptions();
  options.seedServices = 40;
  options.seedWorkers = 30;
  Sandbox sandbox(options);
  auto token = sandbox.login("player01", "Player-2026");
  auto headers = Sandbox::bearer(token, "user");
  auto catalog = sandbox.get("/api/catalog", headers).json;
  // Forty generated services plus the four others already in the catalog give 44.
  EXPECT_EQ(catalog.size(), 44u);
  auto workers = sandbox.get("/api/workers", headers).json;
  // At least seven workers beyond the 30 generated ones; generated names must still not clash with
  // any of them.
  EXPECT_GE(workers.size(), 37u);
  std::set<std::string> names;
  for (const auto& w : workers) names.insert(w["name"].get<std::string>());
  EXPECT_EQ(names.size(), workers.size()) << "worker names are unique";

  // The cover route needs a session but no workspace header.
  auto cover = sandbox.get("/api/catalog/covers/bulk-0001", Sandbox::bearer(token));
  EXPECT_EQ(cover.status, 200);
  EXPECT_EQ(cover.header("Content-Type"), "image/png");
  // Bytes 1 to 3 of any PNG file spell "PNG", after its first signature byte.
  EXPECT_EQ(cover.body.substr(1, 3), "PNG");
  EXPECT_EQ(findBy(catalog, "id", "bulk-0001")["image"], "catalog-cover:bulk-0001");
  // Named but never uploaded: the client falls back to its stand-by image.
  EXPECT_EQ(findBy(catalog, "id", "bulk-0007")["image"], "catalog-cover:bulk-0007");
  EXPECT_EQ(sandbox.get("/api/catalog/covers/bulk-0007", Sandbox::bearer(token)).status, 404);
  EXPECT_EQ(sandbox.get("/api/catalog/covers/bulk-0001").status, 401);
  // The generated workers' deposits went through the ledger like everyone's.
  EXPECT_EQ(sandbox.get("/api/dev/ledger/check").json["ok"], true);
}

TEST(HallSeed, SizeOptionsAreCounts) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
  } cases[] = {
      {{"x", "--seed-services", "500", "--seed-workers", "300"}, true},
      {{"x", "--seed-services", "-1"}, false},
      {{"x", "--seed-workers", "9999"}, false},
      {{"x", "--seed-services", "12x"}, false},
      {{"x", "--seed-workers"}, false},
  };
  for (auto& c : cases) {
    Options o;
    std::string error;
    // parseOptions takes a mutable argv, hence the cast. c.args[1] names the option under test in
    // failure messages.
    EXPECT_EQ(parseOptions(static_cast<int>(c.args.size()), const_cast<char**>(c.args.data()), o, error), c.ok) << c.args[1];
    // Only the accepted case checks the parsed values; rejected cases are judged by the return
    // value alone.
    if (c.ok) {
      EXPECT_EQ(o.seedServices, 500);
      EXPECT_EQ(o.seedWorkers, 300);
    }
  }
}

}  // namespace
}  // namespace orvex::test
