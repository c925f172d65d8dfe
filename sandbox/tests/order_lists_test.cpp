// The polled order lists read many orders at once; each entry must be exactly what the same
// reader gets for that one order, whatever the mix of crews, reservations, evidence,
// requests and money around it.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include <zlib.h>

#include "http/gzip.h"
#include "market_fixture.h"
#include "orders/list_cache.h"

namespace orvex::test {
namespace {

class OrderListsTest : public ::testing::Test {
 protected:
  Sandbox sandbox;
  Market m{sandbox};
  Person player = m.player("lists-player", "列表玩家");
  Person other = m.player("lists-other", "另一位玩家");
  Person worker = m.worker("lists-worker", "列表打手");
  Person mate = m.worker("lists-mate", "列表队友");
  Person third = m.worker("lists-third", "第三位打手");

  std::string paid(const Person& who, int required = 1) {
    auto id = m.createId(who, required);
    EXPECT_EQ(m.payByChannel(who, id).json["state"], "paid");
    return id;
  }
  void ok(const Reply& r, const char* step) { ASSERT_EQ(r.status, 200) << step << ": " << r.body; }

  Json single(const Person& who, unsigned kind, const std::string& id) {
    auto conn = sandbox.app().database().lease();
    auto view = sandbox.app().market().orders().orderFor(
        *conn, id, orders::Actor{kind, std::stoll(who.id), who.name});
    return view ? *view : Json();
  }
  void expectListMatchesSingles(const Person& who, unsigned kind) {
    auto list = sandbox.get("/api/orders", who.headers());
    ASSERT_EQ(list.status, 200) << list.body;
    ASSERT_TRUE(list.json.is_array());
    if (kind == orders::kPool) {
      // The answer is written from kept pieces: byte for byte the list built in full.
      auto conn = sandbox.app().database().read();
      auto full = sandbox.app().market().orders().workerOrders(*conn, std::stoll(who.id));
      EXPECT_EQ(list.body, full.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    for (const auto& entry : list.json) {
      SCOPED_TRACE(who.name + " " + entry["id"].get<std::string>());
      EXPECT_EQ(entry, single(who, kind, entry["id"])) << entry.dump();
    }
  }
};

TEST_F(OrderListsTest, EachListEntryIsTheSingleOrderView) {
  // Open pool orders, one of them a two-person order with a seat taken and one reserved.
  paid(player);
  paid(other);
  m.createId(player);  // unpaid: never in the pool
  auto pair = paid(player, 2);
  ok(m.act(worker, pair, "accept", {{"teammateId", mate.id}, {"expectedInvitationId", nullptr}}), "reserve");

  // Running with progress evidence and a filed request.
  auto running = paid(other);
  ok(m.act(third, running, "accept"), "accept");
  ok(m.act(third, running, "start"), "start");
  ok(m.act(third, running, "progress", {{"进度百分比", "40"}, {"本次进展", "一局"}, {"files", evidence(1)}}), "progress");
  ok(m.act(third, running, "postpone", {{"延长时间", "1小时"}, {"延长原因", "对局延长"}}), "postpone");

  // Completed, sent back for more evidence, resubmitted, accepted: two completions and money.
  auto done = paid(player);
  ok(m.act(worker, done, "accept"), "accept");
  ok(m.act(worker, done, "start"), "start");
  ok(m.act(worker, done, "completion", {{"结单说明", "第一次"}, {"files", evidence(1)}}), "completion");
  ok(m.act(player, done, "reject-completion", {{"补充类型", "补交凭证"}, {"补充要求", "请补充截图"}}), "reject-completion");
  ok(m.act(worker, done, "resubmit", {{"补充说明", "第二次"}, {"files", evidence(3)}}), "resubmit");
  ok(m.act(player, done, "acceptance"), "acceptance");
  m.advance(4 * 24 * 3600);

  // Under after-sales, with the evidence the player sent.
  auto disputed = paid(player);
  ok(m.act(mate, disputed, "accept"), "accept disputed");
  ok(m.act(mate, disputed, "start"), "start disputed");
  ok(m.act(mate, disputed, "completion", {{"结单说明", "完成"}, {"files", evidence(1)}}), "completion disputed");
  ok(m.act(player, disputed, "refund", {{"退款原因", "服务中断"}, {"问题描述", "中途掉线"}, {"files", evidence(1)}}),
     "refund");

  // Another worker's running order must not leak into this worker's list.
  auto elsewhere = paid(other);
  ok(m.act(third, elsewhere, "accept"), "accept elsewhere");

  for (const auto& who : {worker, mate, third}) expectListMatchesSingles(who, orders::kPool);
  for (const auto& who : {player, other}) expectListMatchesSingles(who, orders::kOwner);

  // What each list holds: the crew's own orders, reservations and the open pool.
  auto ids = [&](const Person& who) {
    std::set<std::string> out;
    for (const auto& o : sandbox.get("/api/orders", who.headers()).json) out.insert(o["id"]);
    return out;
  };
  EXPECT_TRUE(ids(mate).count(pair));
  EXPECT_TRUE(ids(worker).count(done));
  EXPECT_FALSE(ids(worker).count(running));
  EXPECT_FALSE(ids(worker).count(elsewhere));
  EXPECT_TRUE(ids(third).count(running));
}

// The worker's list keeps the entries of orders the viewer has no part in; every change of an
// order, through the order's actions or any other write to its rows or its money, must show.
TEST_F(OrderListsTest, PoolEntriesFollowEveryChangeOfTheirOrder) {
  paid(player);  // never changed: its kept entry serves every poll
  auto pair = paid(other, 2);
  auto reserved = paid(player, 2);
  auto viewers = {third, worker, mate};
  auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    for (const auto& who : viewers) expectListMatchesSingles(who, orders::kPool);
  };
  check("open pool");

  // The order's own actions: a seat taken, a teammate's seat reserved, declined, opened.
  ok(m.act(worker, pair, "accept"), "take a seat");
  check("seat taken");
  auto lead = m.act(worker, reserved, "accept", {{"teammateId", mate.id}, {"expectedInvitationId", nullptr}});
  ok(lead, "reserve");
  check("seat reserved");
  ok(m.act(mate, reserved, "reject",
           {{"拒绝原因", "时间冲突"}, {"teammateInvitationId", lead.json["teammateReservation"]["invitationId"]}}),
     "decline");
  check("reservation declined");
  ok(m.act(worker, reserved, "open-teammate-seat",
           {{"expectedInvitationId", lead.json["teammateReservation"]["invitationId"]}}),
     "open the seat");
  check("seat opened");

  // Writes that go around the order's actions, one per table the view reads.
  const struct {
    const char* what;
    const char* sql;  // ?1 the order, ?2 an account
  } writes[] = {
      {"order row", "UPDATE orders SET note = '后台改过的需求' WHERE id = ?1 AND ?2 > 0"},
      {"crew", "UPDATE order_participants SET name = '改名打手' WHERE order_id = ?1 AND ?2 > 0"},
      {"reservation", "UPDATE order_reservations SET teammate_name = '改名队友' WHERE order_id = ?1 AND ?2 > 0"},
      {"history added", "INSERT INTO order_history (order_id, label, detail, at_ms) VALUES (?1, '后台备注', '', ?2)"},
      {"history removed", "DELETE FROM order_history WHERE order_id = ?1 AND label = '后台备注' AND ?2 > 0"},
      {"completion", "INSERT INTO order_completions (order_id, worker_name, description, created_ms) VALUES (?1, '某人', '说明', ?2)"},
      {"after-sale", "INSERT INTO order_aftersales (order_id, kind, category, requested_cents, opened_ms, return_status) "
                     "VALUES (?1, 'complaint', '服务质量', 0, ?2, '待接单')"},
      {"cancellation", "INSERT INTO order_cancellations (order_id, kind, state, message, created_ms) "
                       "VALUES (?1, 'automatic', 'cancelled', '后台取消', ?2)"},
      {"file", "INSERT INTO order_files (id, order_id, stage, name, mime, size_bytes, bytes, created_ms) "
               "VALUES ('F' || ?1, ?1, 'request', 'a.png', 'image/png', 1, x'00', ?2)"},
      {"request", "INSERT INTO order_requests (order_id, kind, type, worker_id, worker_name, note, created_ms) "
                  "VALUES (?1, 'exception', '服务异常', ?2, '某人', '', 0)"},
      {"payment", "UPDATE payment_attempts SET amount_cents = amount_cents + 1 WHERE order_id = ?1 AND ?2 > 0"},
      {"refund", "INSERT INTO refunds (id, order_id, account_id, amount_cents, channel, state, created_ms, completed_ms) "
                 "VALUES ('RF' || ?1, ?1, ?2, 100, 'alipay', 'succeeded', 0, 0)"},
  };
  for (const auto& write : writes) {
    for (const auto& id : {pair, reserved}) {
      auto conn = sandbox.app().database().lease();
      auto st = conn->prepare(write.sql);
      st.bind(1, id).bind(2, static_cast<std::int64_t>(std::stoll(worker.id)));
      st.run();
    }
    check(write.what);
  }
}

// A worker's whole answer is kept until the next commit; writes to what it reads besides the
// orders (the worker's own qualification), made outside any transaction, must show too.
TEST_F(OrderListsTest, AnAnswerFollowsWritesToTheViewersQualification) {
  auto open = paid(player);
  auto canTake = [&] {
    auto list = sandbox.get("/api/orders", worker.headers());
    EXPECT_EQ(list.status, 200) << list.body;
    for (const auto& entry : list.json)
      if (entry["id"] == open) return entry["canAcceptOrder"];
    ADD_FAILURE() << "the open order is not in the list";
    return Json();
  };
  auto write = [&](const char* sql) {
    auto conn = sandbox.app().database().lease();
    conn->prepare(sql).bind(1, static_cast<std::int64_t>(std::stoll(worker.id))).run();
  };
  EXPECT_EQ(canTake(), true);
  EXPECT_EQ(canTake(), true) << "the same answer again";
  write("UPDATE worker_profiles SET status = '休息中' WHERE account_id = ?1");
  EXPECT_EQ(canTake(), false);
  expectListMatchesSingles(worker, orders::kPool);
  write("UPDATE worker_profiles SET status = '可接单' WHERE account_id = ?1");
  EXPECT_EQ(canTake(), true);
  write("UPDATE worker_profiles SET realname_verified = 0 WHERE account_id = ?1");
  EXPECT_EQ(canTake(), false);
  expectListMatchesSingles(worker, orders::kPool);
}

// The pool is read once per generation for every worker: requests that arrive while it is being
// read wait for that reading, and a request of a later generation gets a reading of its own.
TEST(PoolSnapshotsTest, OneReadingServesEveryRequestOfItsGeneration) {
  orders::PoolSnapshots pools;
  std::atomic<int> readings = 0;
  std::atomic<bool> release = false;
  auto slowRead = [&](std::uint64_t generation) {
    return [&, generation] {
      ++readings;
      while (!release) std::this_thread::yield();
      orders::PoolSnapshot pool;
      pool.generation = generation;
      return pool;
    };
  };
  std::vector<std::thread> requests;
  std::vector<std::uint64_t> seen(6);
  for (size_t i = 0; i < seen.size(); ++i)
    requests.emplace_back([&, i] { seen[i] = pools.get(3, slowRead(3))->generation; });
  while (readings == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the others are queued by now
  release = true;
  for (auto& t : requests) t.join();
  EXPECT_EQ(readings, 1);
  EXPECT_EQ(seen, std::vector<std::uint64_t>(6, 3));

  // An older generation is answered by the newer pool; a newer one is read.
  EXPECT_EQ(pools.get(2, slowRead(2))->generation, 3u);
  EXPECT_EQ(readings, 1);
  EXPECT_EQ(pools.get(4, slowRead(4))->generation, 4u);
  EXPECT_EQ(readings, 2);

  // A reading that fails leaves the way free for the next request.
  EXPECT_THROW(pools.get(5, []() -> orders::PoolSnapshot { throw std::runtime_error("read failed"); }), std::runtime_error);
  EXPECT_EQ(pools.get(5, slowRead(5))->generation, 5u);
}

// Workers whose answers share the pool's entries still each get their own viewer fields, and a
// commit that changes one worker's taking conditions changes only that worker's answer.
TEST_F(OrderListsTest, WorkersSharingThePoolKeepTheirOwnViewerFields) {
  auto open = paid(player);
  auto pair = paid(other, 2);
  auto viewers = {worker, mate, third};
  for (const auto& who : viewers) expectListMatchesSingles(who, orders::kPool);

  // The mate takes a seat of the two-person order: it stays in the pool for the others, as the
  // mate's own order for the mate.
  ok(m.act(mate, pair, "accept"), "take a seat");
  {
    auto conn = sandbox.app().database().lease();
    conn->prepare("UPDATE worker_profiles SET status = '休息中' WHERE account_id = ?1")
        .bind(1, static_cast<std::int64_t>(std::stoll(third.id)))
        .run();
  }
  for (const auto& who : viewers) expectListMatchesSingles(who, orders::kPool);
  auto entry = [&](const Person& who, const std::string& id) {
    for (const auto& e : sandbox.get("/api/orders", who.headers()).json)
      if (e["id"] == id) return e;
    return Json();
  };
  EXPECT_EQ(entry(worker, open)["canAcceptOrder"], true);
  EXPECT_EQ(entry(third, open)["canAcceptOrder"], false);
  EXPECT_EQ(entry(mate, pair)["canAcceptOrder"], false);
  EXPECT_EQ(entry(worker, pair)["canAcceptOrder"], true);
}

TEST(GzipTest, AcceptEncodingIsReadWithItsQValues) {
  const struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"gzip, deflate, br", true}, {"GZip", true},   {"br;q=1.0, gzip;q=0.5", true}, {"*", true},
      {"", false},                 {"deflate, br", false}, {"gzip;q=0", false},          {"*, gzip;q=0", false},
      {"identity, *;q=0", false},  {"gzip ; q=0.000", false},
  };
  for (const auto& c : cases) {
    http::Request req;
    if (*c.header) req.headers.emplace_back("Accept-Encoding", c.header);
    EXPECT_EQ(http::acceptsGzip(req), c.gzip) << '"' << c.header << '"';
  }
}

std::string gunzip(const std::string& data) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  std::string out(1 << 20, '\0'), all;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  while (status == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    status = inflate(&zs, Z_NO_FLUSH);
    all.append(out.data(), out.size() - zs.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(zs.avail_in, 0u) << "bytes after the gzip member";
  inflateEnd(&zs);
  return all;
}

// Zlib's own inflate checks the joined member's CRC and length as well as its blocks.
TEST(GzipTest, PartsCompressedApartJoinIntoOneMember) {
  std::mt19937 rng(5);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "{\"id\":\"O" + std::to_string(rng() % 500) + "\",\"ok\":true},";
  for (int trial = 0; trial < 4; ++trial) {
    std::vector<http::GzipPart> parts;
    for (size_t at = 0; at < text.size();) {
      size_t n = std::min<size_t>(text.size() - at, trial == 0 ? 1 : 1 + rng() % 60000);
      if (trial == 0 && at > 50) n = text.size() - at;  // single bytes, then the rest
      parts.push_back(http::deflatePart(std::string_view(text).substr(at, n)));
      at += n;
    }
    std::vector<const http::GzipPart*> list;
    for (const auto& p : parts) list.push_back(&p);
    auto member = http::joinGzip(list);
    EXPECT_EQ(gunzip(member), text) << "trial " << trial;
    EXPECT_EQ(http::gunzip(member), text) << "trial " << trial;
  }
  EXPECT_EQ(gunzip(http::joinGzip({})), "");
  EXPECT_THROW(http::gunzip("not gzip"), std::runtime_error);
}

// A browser gets the worker's list compressed; inflated, it is the very text sent to a client
// that takes no compression, whether the answer was just made or kept.
TEST_F(OrderListsTest, TheWorkersListIsCompressedForClientsThatAskForIt) {
  for (int n = 0; n < 30; ++n) paid(n % 2 ? player : other, n % 5 == 4 ? 2 : 1);
  httplib::Client raw("127.0.0.1", sandbox.port());
  raw.set_decompress(false);
  auto ask = [&](const char* encoding) {
    auto headers = worker.headers();
    if (*encoding) headers.emplace("Accept-Encoding", encoding);
    auto res = raw.Get("/api/orders", headers);
    EXPECT_TRUE(res && res->status == 200);
    return res;
  };
  auto plain = ask("");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  ASSERT_GE(Json::parse(plain->body).size(), 30u);
  for (const char* encoding : {"gzip, deflate, br", "gzip, deflate, br"}) {  // made, then kept
    auto zipped = ask(encoding);
    ASSERT_TRUE(zipped);
    EXPECT_EQ(zipped->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(zipped->get_header_value("Vary"), "Accept-Encoding");
    EXPECT_LT(zipped->body.size() * 5, plain->body.size());
    EXPECT_EQ(gunzip(zipped->body), plain->body);
  }
  auto refused = ask("gzip;q=0, identity");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->has_header("Content-Encoding"));
  EXPECT_EQ(refused->body, plain->body);
}

}  // namespace
}  // namespace orvex::test
