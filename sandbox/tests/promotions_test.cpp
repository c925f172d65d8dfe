// Feature data the player frame polls besides the workspace: promotions with coupon states,
// banners and activity cards, gifts and applications.
#include <gtest/gtest.h>

#include "frame_fixture.h"

namespace orvex::test {
namespace {

// Checks the feature data a signed-in player reads besides the workspace: the promotions answer
// with its coupon states and optional first-order and reason fields, how checkout's coupon use
// changes those states, banner publishing and uploaded banner images, the gift catalogue and
// records, and role applications. Each test gets a fresh Sandbox and logs in player01 through the
// fixture, then reads endpoints through get(), which records a failure on any non-200 and returns
// the JSON. Writes the HTTP surface does not offer, such as using a coupon or changing a gift
// price, go through the app's market services in a committed transaction, and the test then
// rereads over HTTP.
class FeatureDataTest : public ::testing::Test {
 protected:
  // Declared before player so it is constructed first: player's initializer logs in against it,
  // and members initialize in declaration order.
  Sandbox sandbox;
  std::string player = sandbox.login("player01", "Player-2026");
  // Every read here uses the user workspace. A non-200 is recorded with the path and body, but the
  // JSON is still returned, so the calling test goes on and fails on its own checks.
  Json get(const std::string& path, const std::string& token) {
    auto r = sandbox.get(path, Sandbox::bearer(token, "user"));
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.json;
  }
};

// With both flags set, the answer includes first-order coupons and a blockedReason on each coupon;
// the second half of the first test shows what disappears without them.
constexpr const char* kPromotions = "/api/promotions?includeFirstOrder=true&explainUnavailable=true";

TEST_F(FeatureDataTest, CouponStatesFollowClaimUseAndDate) {
  auto p = get(kPromotions, player);
  // The seed offers three plans, the single plan field must equal the first of them, and this
  // player holds no membership.
  ASSERT_EQ(p["plans"].size(), 3u);
  EXPECT_EQ(p["plan"], p["plans"][0]);
  EXPECT_TRUE(p["membership"].is_null());

  struct Expect {
    const char* id;
    const char* state;
    bool usable;
    bool claimed;
  } expected[] = {
      {"cp-newcomer", "可使用", false, true},     // first order already paid
      {"cp-weekend-20", "可使用", true, true},
      {"cp-practice-10", "可领取", true, false},  // checkout claims it when chosen
      {"cp-welcome-15", "已使用", false, true},
      {"cp-double12", "已过期", false, true},
  };
  // Exactly these five coupons are expected, so a seeded coupon that is added or dropped shows up
  // here.
  ASSERT_EQ(p["coupons"].size(), std::size(expected));
  for (const auto& e : expected) {
    auto c = findBy(p["coupons"], "id", e.id);
    // ASSERT stops the test on a missing id, since the field checks below would otherwise only
    // compare against null.
    ASSERT_FALSE(c.is_null()) << e.id;
    EXPECT_EQ(c["state"], e.state) << e.id;
    EXPECT_EQ(c["usable"], e.usable) << e.id;
    EXPECT_EQ(c["claimed"], e.claimed) << e.id;
    // Every unusable coupon says why; usable ones say nothing.
    EXPECT_EQ(c["blockedReason"].get<std::string>().empty(), e.usable) << e.id;
  }
  auto orders = sandbox.get("/api/orders", Sandbox::bearer(player, "user")).json;
  // The used coupon points at the seeded order whose status is 已完成, so usedOrderId links to a real
  // order of this player.
  EXPECT_EQ(findBy(p["coupons"], "id", "cp-welcome-15")["usedOrderId"], findBy(orders, "status", "已完成")["id"]);

  // Without the flags: no first-order coupons and no reasons.
  auto plain = get("/api/promotions", player);
  EXPECT_TRUE(findBy(plain["coupons"], "id", "cp-newcomer").is_null());
  for (const auto& c : plain["coupons"]) EXPECT_FALSE(c.contains("blockedReason"));
  // The flag value is parsed strictly: yes is refused with 400 rather than read as true or
  // ignored.
  EXPECT_EQ(sandbox.get("/api/promotions?includeFirstOrder=yes", Sandbox::bearer(player, "user")).status, 400);

  // A new player may use the first-order coupon and has claimed nothing.
  auto fresh = openAccount(sandbox, "player-new", "新玩家");
  auto np = get(kPromotions, fresh);
  auto newcomer = findBy(np["coupons"], "id", "cp-newcomer");
  EXPECT_EQ(newcomer["state"], "可领取");
  EXPECT_TRUE(newcomer["usable"].get<bool>());
  EXPECT_EQ(findBy(np["coupons"], "id", "cp-double12")["state"], "已过期");
  EXPECT_EQ(findBy(np["coupons"], "id", "cp-welcome-15")["state"], "可领取");
}

// Checkout uses a coupon through one conditional statement: it claims an unclaimed coupon,
// refuses one already used or ended, and says whether it took effect.
TEST_F(FeatureDataTest, UsingACouponClaimsItOnceAndReportsWhetherItTookEffect) {
  // use() runs useCoupon in its own transaction and commits even when it returns false, so each
  // call sees what the calls before it committed. Account 1001 is the one whose coupons player01
  // then reads.
  auto& app = sandbox.app();
  auto use = [&](const char* coupon, const char* order) {
    auto tx = app.database().begin();
    bool used = app.market().promotions().useCoupon(tx.connection(), coupon, store::AccountId(1001), order,
                                                    app.clock().nowMs());
    tx.commit();
    return used;
  };
  EXPECT_TRUE(use("cp-practice-10", "ORDER-A"));  // never claimed: claimed and used at once
  // The same coupon for a second order is refused, because the first call left it used.
  EXPECT_FALSE(use("cp-practice-10", "ORDER-B"));
  EXPECT_TRUE(use("cp-weekend-20", "ORDER-C"));   // claimed before
  EXPECT_FALSE(use("cp-welcome-15", "ORDER-D"));  // used by the seeded order
  EXPECT_FALSE(use("cp-double12", "ORDER-E"));    // ended
  EXPECT_FALSE(use("cp-nonexistent", "ORDER-F"));

  // The test rereads over HTTP, so it checks the states the player sees and not only useCoupon's
  // return value.
  auto p = get(kPromotions, player);
  for (auto [id, order] : {std::pair{"cp-practice-10", "ORDER-A"}, std::pair{"cp-weekend-20", "ORDER-C"}}) {
    auto c = findBy(p["coupons"], "id", id);
    EXPECT_EQ(c["state"], "已使用") << id;
    EXPECT_EQ(c["claimed"], true) << id;
    EXPECT_EQ(c["usedOrderId"], order) << id;
  }
  EXPECT_EQ(findBy(p["coupons"], "id", "cp-double12")["state"], "已过期");
  // The refused call did not overwrite the coupon's link to the seeded order.
  EXPECT_NE(findBy(p["coupons"], "id", "cp-welcome-15")["usedOrderId"], "ORDER-D");
}

TEST_F(FeatureDataTest, PublishedBannersReplaceTheListAndMoveTheRevision) {
  // The hall list puts banner-ace first and also returns disabled banners, marked enabled false,
  // instead of filtering them out.
  auto hall = get("/api/banners", player);
  ASSERT_FALSE(hall["banners"].empty());
  EXPECT_EQ(hall["banners"][0]["id"], "banner-ace");
  EXPECT_EQ(hall["banners"][0]["target"], "user/service");
  EXPECT_FALSE(findBy(hall["banners"], "enabled", false).is_null());
  auto cards = get("/api/activity-cards", player);
  // Activity cards are a separate list, and publishing hall banners must leave them as they were.
  EXPECT_NE(cards["banners"], hall["banners"]);

  Json next = {{"banners",
                {{{"id", "b-new"}, {"enabled", true}, {"title", "新活动"}, {"image", "club-hero.webp"},
                  {"target", "user/benefits"}, {"label", "去看看"}}}}};
  // PUT replaces the whole list: one banner in means one banner out, and the revision goes up by
  // exactly one.
  auto r = sandbox.put("/api/dev/banners", next);
  ASSERT_EQ(r.status, 200) << r.body;
  auto after = get("/api/banners", player);
  EXPECT_EQ(after["revision"].get<int>(), hall["revision"].get<int>() + 1);
  ASSERT_EQ(after["banners"].size(), 1u);
  // fit was not sent, so the stored banner gets cover as its default.
  EXPECT_EQ(after["banners"][0]["fit"], "cover");
  EXPECT_EQ(get("/api/activity-cards", player), cards);

  // Each of these shapes is refused with 422 and a detail: an image path that steps up with ../, a
  // banner-image reference whose hash is not a full one, a target that is an outside address
  // rather than an in-app route, an id containing a space, and an entry that is not an object.
  for (const Json& bad : {Json{{"id", "x"}, {"title", "t"}, {"image", "../../etc/passwd.png"}},
                          Json{{"id", "x"}, {"title", "t"}, {"image", "banner-image:ABC"}},
                          Json{{"id", "x"}, {"title", "t"}, {"image", "a.webp"}, {"target", "https://evil.example"}},
                          Json{{"id", "x y"}, {"title", "t"}, {"image", "a.webp"}}, Json("x")}) {
    auto refused = sandbox.put("/api/dev/banners", {{"banners", {bad}}});
    EXPECT_EQ(refused.status, 422) << bad.dump();
    EXPECT_TRUE(hasDetail(refused));
  }
  // A refused PUT leaves the list and revision exactly as the last accepted PUT left them.
  EXPECT_EQ(get("/api/banners", player), after);
}

TEST_F(FeatureDataTest, UploadedBannerImagesAreServedToSignedInClients) {
  // A 1 x 1 PNG.
  const std::string png64 =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  // The upload answers with a reference of the form banner-image:<hash>, and banners then name
  // that reference in place of a file name.
  auto up = sandbox.post("/api/dev/banner-images", {{"contentType", "image/png"}, {"base64", png64}});
  ASSERT_EQ(up.status, 200) << up.body;
  std::string image = up.json["image"].get<std::string>();
  ASSERT_EQ(image.rfind("banner-image:", 0), 0u);
  // 13 is the length of the banner-image: prefix, so hash is the rest of the reference.
  std::string hash = image.substr(13);

  // Any signed-in bearer may fetch the image, here without a workspace; the same path with no
  // token is 401.
  auto file = sandbox.get("/api/banner-images/" + hash, Sandbox::bearer(player));
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.header("Content-Type"), "image/png");
  // Bytes 1 to 3 of every PNG file are the letters PNG, so this checks that the served bytes are
  // still a PNG.
  EXPECT_EQ(file.body.substr(1, 3), "PNG");
  EXPECT_EQ(sandbox.get("/api/banner-images/" + hash).status, 401);
  // Well-formed but unknown hashes get 404, in lower and upper case alike.
  EXPECT_EQ(sandbox.get("/api/banner-images/" + std::string(64, 'a'), Sandbox::bearer(player)).status, 404);
  EXPECT_EQ(sandbox.get("/api/banner-images/" + std::string(64, 'A'), Sandbox::bearer(player)).status, 404);

  // Bytes that are not what the type says are refused; so is a banner naming a missing image.
  auto fake = sandbox.post("/api/dev/banner-images", {{"contentType", "image/png"}, {"base64", "PHN2Zy8+"}});
  // The declared content type alone is not accepted: bytes that are not a PNG are refused under
  // image/png.
  EXPECT_EQ(fake.status, 422);
  auto missing = sandbox.put("/api/dev/banners",
                             {{"banners", {{{"id", "b1"}, {"title", "t"}, {"image", "banner-image:" + std::string(64, 'b')}}}}});
  // A banner may only name an uploaded image, so an unknown hash is refused when the banners are
  // published.
  EXPECT_EQ(missing.status, 422);
  auto ok = sandbox.put("/api/dev/banners", {{"banners", {{{"id", "b1"}, {"title", "t"}, {"image", image}}}}});
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(get("/api/banners", player)["banners"][0]["image"], image);
}

TEST_F(FeatureDataTest, GiftRecordsBelongToTheirSender) {
  auto g = get("/api/gifts", player);
  EXPECT_TRUE(g["sandboxPayment"].get<bool>());
  // The catalogue includes disabled gifts. The records are only the two this player sent, each
  // with a total equal to unit price times quantity.
  ASSERT_EQ(g["gifts"].size(), 9u);
  EXPECT_FALSE(findBy(g["gifts"], "enabled", false).is_null());
  EXPECT_DOUBLE_EQ(findBy(g["gifts"], "id", "gift-rose")["price"].get<double>(), 5.2);
  ASSERT_EQ(g["records"].size(), 2u);
  for (const auto& r : g["records"]) {
    EXPECT_EQ(r["sender"], "测试玩家");
    EXPECT_NEAR(r["total"].get<double>(), r["unitPrice"].get<double>() * r["quantity"].get<double>(), 1e-9);
  }

  // The snapshot survives a price change in the catalogue.
  {
    auto tx = sandbox.app().database().begin();
    // This rewrites gift-rose in the catalogue with a different price. The record must still show
    // 5.2 because it keeps its own unit price.
    sandbox.app().market().gifts().putGift(tx.connection(), {"gift-rose", "玫瑰", "rose", std::nullopt, 990, "", 2, true});
    tx.commit();
  }
  EXPECT_DOUBLE_EQ(findBy(get("/api/gifts", player)["records"], "giftId", "gift-rose")["unitPrice"].get<double>(), 5.2);

  // An account that sent nothing gets an empty array, not a missing field or null.
  EXPECT_EQ(get("/api/gifts", openAccount(sandbox, "player-gifts", "没送过礼物"))["records"], Json::array());
  auto worker = sandbox.login("worker01", "Worker-2026");
  // The worker switches to the worker role and reads with the worker workspace. It sees no sent
  // records, but it gets a giftIncome array.
  sandbox.post("/api/auth/switch", {{"role", "worker"}}, Sandbox::bearer(worker));
  auto received = sandbox.get("/api/gifts", Sandbox::bearer(worker, "worker"));
  ASSERT_EQ(received.status, 200);
  EXPECT_EQ(received.json["records"], Json::array());
  EXPECT_TRUE(received.json["giftIncome"].is_array());
}

TEST_F(FeatureDataTest, ApplicationsAreTheCallersOwn) {
  // A player has filed no applications, so the answer is an empty array.
  EXPECT_EQ(get("/api/applications", player), Json::array());
  auto worker = sandbox.login("worker01", "Worker-2026");
  // worker01 sees exactly one application, its own: applicantId 1002 is that account's id as a
  // string, and revision is at least 1.
  auto own = get("/api/applications", worker);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0]["applicantId"], "1002");
  EXPECT_GE(own[0]["revision"].get<int>(), 1);
  EXPECT_EQ(own[0]["details"]["game"], "三角洲行动");
}

}  // namespace
}  // namespace orvex::test
