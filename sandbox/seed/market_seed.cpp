/*
 * Builds the sandbox market inside one transaction. It adds categories and four services, the
 * listed worker accounts and profiles, membership plans and coupons, and orders left in different
 * states. It also adds notices, banners, gifts, favourites, an approved application, a setting and
 * recharge tiers. seedMarket runs only when "escort-dam" is absent and test account 1001 exists,
 * so it needs the account seed first and skips itself on a second run. The call order matters:
 * orders are accepted by workers 2001, 2002 and 1002, and the finished order spends
 * "cp-welcome-15", so workers and promotions are seeded before seedOrders. Notices come after
 * orders because one names the order awaiting acceptance. Every timestamp is an offset back from
 * the clock's now.
 */
#include "seed/market_seed.h"

#include <algorithm>
#include <cstdio>

#include "market/caller.h"

namespace orvex::seed {
namespace {

// Durations in milliseconds, matching clock.nowMs().
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// "20261213" for ids that carry their Beijing date.
std::string compactDate(std::int64_t ms) {
  // Every '-' is erased, so a dashed date becomes eight digits.
  std::string day = market::beijingDate(ms);
  day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
  return day;
}

// Workers beyond the test accounts: listed in the hall, never signed in (no usable password).
struct ExtraWorker {
  std::int64_t id;
  const char* username;
  const char* name;
};
// The profiles seeded in seedWorkers and the deposits in seedOrders refer to these ids.
const ExtraWorker kExtraWorkers[] = {
    {2001, "worker-yexiao", "夜枭"}, {2002, "worker-beichen", "北辰"}, {2003, "worker-huilang", "灰狼"},
    {2004, "worker-yehang", "夜航"}, {2005, "worker-jiguang", "极光"},
};

// Every service shares this refund policy and these level surcharges: S级 adds 3000 cents, A级 adds
// 1500, and the other two add nothing. Only the standard, notice and rush fee differ per service.
catalog::Terms terms(const char* standard, const char* notice, std::int64_t rushCents) {
  catalog::Terms t;
  t.standard = standard;
  t.notice = notice;
  t.refundPolicy = "服务开始前可申请取消并原路退款；服务开始后按未完成部分协商退款，验收后3天内可申请售后。";
  t.rushCents = rushCents;
  t.tierCents = {{"S级", 3000}, {"A级", 1500}, {"B级", 0}, {"娱乐", 0}};
  return t;
}

void seedCatalog(store::Connection& conn, catalog::Catalog& catalog) {
  const char* categories[] = {"战术护航", "组队陪练", "任务协助", "多人组队"};
  int i = 0;
  // Positions 0 to 3 give the category order.
  for (const char* c : categories) catalog.putCategory(conn, c, i++);

  // squad-four is seeded with no rating. The third missions package is the only one seeded
  // disabled, and 每日体验 is the only once-per-day package.
  std::vector<catalog::Service> services = {
      {"escort-dam", "零号大坝 · 战术护航", "战术护航",
       "认证打手全程语音带队，熟悉大坝各撤离点，优先保障安全撤离。", "club-hawk.webp",
       {"安全撤离", "语音指挥"}, 4.9, 1286,
       terms("全程语音配合，按约定时长护航，撤离失败当局不计时。", "开局前请确认区服与游戏昵称。", 2000),
       {{"标准单人", 6800, 2, "hour", false, true},
        {"进阶双人", 12800, 2, "hour", false, true},
        {"夜间畅玩", 19800, 4, "hour", false, true}}},
      {"practice-aim", "枪法特训 · 组队陪练", "组队陪练",
       "一对一陪练压枪、身法与站位，结束后给出对局复盘要点。", "club-northstar.webp",
       {"对局复盘", "新手友好"}, 4.8, 864,
       terms("按约定时长陪练，每局结束讲解关键失误。", "请提前准备好常用配装。", 1500),
       {{"单人陪练", 4500, 1, "hour", false, true},
        {"进阶双人", 8800, 2, "hour", false, true},
        {"每日体验", 1990, 1, "hour", true, true}}},
      {"missions-season", "赛季任务 · 任务协助", "任务协助",
       "协助推进赛季任务与成就收集，按份计费，完成后提交截图凭证。", "club-graywolf.webp",
       {"按份计费", "截图凭证"}, 4.7, 512,
       terms("按份完成约定任务，每份提交完成截图。", "任务进度以游戏内记录为准。", 1000),
       {{"任务一份", 3000, 1, "item", false, true},
        {"成就礼包", 8800, 1, "item", false, true},
        {"地图探索", 5800, 1, "item", false, false}}},
      {"squad-four", "四排开黑 · 多人组队", "多人组队",
       "补位开黑，分工明确，适合想轻松上分的小队。", "club-nightsail.webp",
       {"补位开黑"}, std::nullopt, 203,
       terms("按约定时长组队，听从队长分工。", "请在开始前拉好队伍语音。", 1000),
       {{"欢乐四排", 6000, 2, "hour", false, true}, {"进阶双人", 12800, 2, "hour", false, true}}},
  };
  // The counter restarts, so service order runs 0 to 3 independently of the categories.
  i = 0;
  for (const auto& s : services) catalog.putService(conn, s, i++);
}

void seedWorkers(store::Connection& conn, auth::Auth& auth, workers::Workers& workers) {
  // Only accounts 2001 to 2005 are created here. Profiles for 1002 and 1003 assume the account
  // seed already made those accounts.
  for (const auto& w : kExtraWorkers)
    // "!" is no Argon2 text, so no password ever matches.
    auth.createAccount(conn, {.id = w.id, .username = w.username, .name = w.name, .role = "worker",
                              .phone = std::nullopt, .passwordHash = "!", .workerIdentityEpoch = 1});
  const char* servers[] = {"PC端 · QQ区", "PC端 · 微信区"};
  // Builds a profile that is always real-name verified and always lists both servers and the same
  // hours; only the arguments vary.
  auto profile = [&](std::int64_t id, const char* level, const char* status, std::vector<std::string> services,
                     std::vector<std::string> tags, const char* bio, const char* avatar, std::int64_t count,
                     std::int64_t rate, std::int64_t reviews) {
    workers::Profile p;
    p.accountId = store::AccountId(id);
    p.level = level;
    p.status = status;
    p.realnameVerified = true;
    p.certifiedServices = services;
    // The list is copied into certifiedServices before being moved into publicServices. Moving it
    // first would leave the certified list empty.
    p.publicServices = std::move(services);
    p.certifiedTags = std::move(tags);
    p.publicServers = {servers[0], servers[1]};
    p.publicHours = "18:00 – 24:00";
    p.publicBio = bio;
    // Worker 2004 is passed no tags, so its tag stays unset.
    if (!p.certifiedTags.empty()) p.tag = p.certifiedTags.front();
    if (avatar) p.avatar = avatar;
    p.completedCount = count;
    p.goodRatePercent = rate;
    p.reviewCount = reviews;
    return p;
  };
  workers.putProfile(conn, profile(2001, "S级", "可接单", {"战术护航", "多人组队"}, {"护航专家", "撤离率高"},
                                   "大坝、航天基地常驻，指挥清晰，撤离稳定。", "club-hawk-v23.webp", 326, 99, 212));
  workers.putProfile(conn, profile(2002, "A级", "服务中", {"战术护航", "组队陪练"}, {"耐心陪练"},
                                   "擅长新手陪练和复盘，讲解细致。", "club-northstar-v23.webp", 188, 97, 131));
  workers.putProfile(conn, profile(2003, "A级", "可接单", {"组队陪练", "任务协助"}, {"任务达人"},
                                   "赛季任务全流程熟手，按份交付带截图。", "club-graywolf-v23.webp", 142, 96, 88));
  workers.putProfile(conn, profile(2004, "B级", "忙碌中", {"任务协助"}, {},
                                   "白天在线，任务协助为主。", "club-nightsail-v23.webp", 57, 94, 33));
  workers.putProfile(conn, profile(2005, "娱乐", "可接单", {"多人组队"}, {"气氛担当"},
                                   "开黑不累，轻松上分。", "club-aurora-v23.webp", 74, 98, 40));
  // The test worker is certified in every category, so it can take an order for any seeded
  // service.
  workers.putProfile(conn, profile(1002, "A级", "服务中", {"战术护航", "组队陪练", "任务协助", "多人组队"},
                                   {"认证打手"}, "沙盒测试打手，全部分类均已认证。", nullptr, 18, 95, 12));
  // The newcomer: not yet verified, no deposit, so never bookable.
  workers::Profile newcomer;
  newcomer.accountId = store::AccountId(1003);
  newcomer.level = "B级";
  newcomer.status = "休息中";
  newcomer.publicBio = "刚刚入驻，正在完成实名认证。";
  // Only level, status and bio are set; every other profile field keeps its default.
  workers.putProfile(conn, newcomer);
}

// Money enters the seeded world the way it always does: through payment attempts the
// simulated provider confirms, so the ledger check holds from the first poll.
void payAttempt(store::Connection& conn, payments::Payments& payments, std::int64_t account, const char* workspace,
                http::Json body, std::int64_t at) {
  // The request id joins kind, account and time. A deposit by 2001 at time T gets
  // "seed-deposit-2001-T", so each call needs its own account or time.
  body["channel"] = "alipay";
  body["requestId"] = "seed-" + body["kind"].get<std::string>() + "-" + std::to_string(account) + "-" + std::to_string(at);
  auto attempt = payments.create(conn, {account, workspace}, body, at);
  // A refusal throws, which skips seedMarket's commit and leaves the whole seed uncommitted.
  if (!attempt.ok()) throw store::Error("seed: payment attempt refused: " + attempt.failure().body);
  auto paid = payments.confirm(conn, attempt->id, at);
  if (!paid.ok() || paid->state != "paid") throw store::Error("seed: payment not confirmed");
}

// Applies one order event as the given actor and returns its JSON result. It throws with the event
// name when the order refuses the event.
http::Json step(orders::Orders& orders, store::Connection& conn, const std::string& id, const orders::Actor& actor,
                const char* event, const http::Json& body, std::int64_t at) {
  auto result = orders.apply(conn, id, actor, event, body, at);
  if (!result.ok()) throw store::Error(std::string("seed: ") + event + " refused: " + result.failure().body);
  return *result;
}

// Splits cents into yuan and two-digit cents: 12800 gives "128.00" and 13500 gives "135.00".
std::string yuanText(std::int64_t cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
  return buf;
}

// A tiny PNG, enough to stand for a screenshot of the result.
const char* const kEvidencePng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

void seedOrders(store::Connection& conn, std::int64_t now, market::Market& market) {
  auto& orders = market.orders();
  auto& payments = market.payments();
  // Deposits of the listed workers and the test worker; worker02 has none.
  for (std::int64_t w : {2001, 2002, 2003, 2004, 2005, 1002})
    payAttempt(conn, payments, w, "worker", {{"kind", "deposit"}, {"expectedCents", orders.depositRequiredCents(conn, w)}},
               now - 30 * kDay);
  // The test player's balance, for the orders paid from it.
  payAttempt(conn, payments, 1001, "user", {{"kind", "recharge"}, {"amountCents", 50000}, {"expectedBonusCents", 0}},
             now - 10 * kDay);

  // The player acts as owner; the worker lambda builds pool actors for accepting and working
  // orders.
  const orders::Actor player{orders::kOwner, 1001, "测试玩家"};
  auto worker = [](std::int64_t id, const char* name) { return orders::Actor{orders::kPool, id, name}; };
  // The "when" field rounds up to the next whole hour: 10:20 gives 11:00, and exactly 10:00 also
  // gives 11:00. expectedAmount is the unit price times quantity, so 4500 × 2 gives "90.00".
  auto create = [&](const char* serviceId, const char* packageName, std::int64_t cents, int quantity, int required,
                    std::int64_t at, const char* desired = "平台推荐 · 更快接单") {
    http::Json body = {{"serviceId", serviceId}, {"packageName", packageName}, {"nick", "夜行的猫"},
                       {"gameUid", "DF20261213"}, {"server", "PC端 · QQ区"}, {"quantity", quantity},
                       {"requiredWorkers", required}, {"urgent", false}, {"coupon", false}, {"desired", desired},
                       {"when", market::beijingMinute((at / kHour + 1) * kHour)},
                       {"expectedAmount", yuanText(cents * quantity)}};
    auto created = orders.create(conn, player, body, at);
    if (!created.ok()) throw store::Error("seed: order refused: " + created.failure().body);
    return (*created)["id"].get<std::string>();
  };
  // Pays through a payment attempt of kind "order". payByBalance instead sends the order's own
  // "payment" event with the wallet channel and a request id per order.
  auto payByChannel = [&](const std::string& id, std::int64_t cents, std::int64_t at) {
    payAttempt(conn, payments, 1001, "user", {{"kind", "order"}, {"orderId", id}, {"expectedCents", cents}}, at);
  };
  auto payByBalance = [&](const std::string& id, std::int64_t cents, std::int64_t at) {
    step(orders, conn, id, player, "payment",
         {{"channel", "wallet"}, {"expectedCents", cents}, {"requestId", "seed-pay-" + id}}, at);
  };
  auto complete = [&](const std::string& id, const orders::Actor& w, const char* text, std::int64_t at) {
    step(orders, conn, id, w, "completion",
         {{"结单说明", text}, {"结单凭证", ""}, {"files", {{{"name", "result.png"}, {"data", kEvidencePng}}}}}, at);
  };

  // Cancelled before paying.
  auto cancelled = create("practice-aim", "进阶双人", 8800, 1, 1, now - 5 * kDay);
  // The cancellation comes twenty minutes after creation, with no payment made.
  step(orders, conn, cancelled, player, "cancel-order",
       {{"expectedKind", "automatic"}, {"reason", "选错服务"}, {"note", ""}, {"取消原因", "选错服务"}, {"补充说明", ""}},
       now - 5 * kDay + 20 * kMinute);

  // Done by two workers, accepted two days ago: the income is still inside its hold.
  std::int64_t t = now - 3 * kDay;
  // requiredWorkers 2 means both 2001 and 2002 accept before 2001 starts the order.
  auto done = create("escort-dam", "进阶双人", 12800, 1, 2, t);
  payByBalance(done, 12800, t + kMinute);
  step(orders, conn, done, worker(2001, "夜枭"), "accept", {{"files", http::Json::array()}}, t + 4 * kMinute);
  step(orders, conn, done, worker(2002, "北辰"), "accept", {{"files", http::Json::array()}}, t + 6 * kMinute);
  step(orders, conn, done, worker(2001, "夜枭"), "start", http::Json::object(), t + kHour);
  complete(done, worker(2001, "夜枭"), "双人护航两小时，全程撤离成功。", t + 3 * kHour);
  step(orders, conn, done, player, "acceptance", {{"files", http::Json::array()}}, now - 2 * kDay);
  // Scores are given per worker by name, alongside the overall 5.
  orders.putReview(conn, {done, "1001", 5, {{"夜枭", 5}, {"北辰", 4}}, "两位打手配合默契，撤离很稳，下次还约。", now - 2 * kDay + kHour});
  // Marks the coupon used on this order. This works only because seedPromotions already gave the
  // coupon to 1001, and a false result aborts the seed.
  if (!market.promotions().useCoupon(conn, "cp-welcome-15", store::AccountId(1001), done, now - 2 * kDay))
    throw store::Error("seed: the welcome coupon was not used");

  // Completion submitted, waiting for the player's acceptance.
  t = now - 5 * kHour;
  // This order stops after completion, awaiting acceptance. seedMarket later finds it by that
  // state to name it in a notice.
  auto review = create("squad-four", "欢乐四排", 6000, 1, 1, t);
  payByChannel(review, 6000, t + kMinute);
  step(orders, conn, review, worker(2001, "夜枭"), "accept", {{"files", http::Json::array()}}, t + 5 * kMinute);
  step(orders, conn, review, worker(2001, "夜枭"), "start", http::Json::object(), t + kHour);
  complete(review, worker(2001, "夜枭"), "两小时四排已完成，三局成功撤离，战绩已在订单沟通中发送。", t + 3 * kHour);

  // Running with the test worker.
  t = now - 3 * kHour;
  auto running = create("escort-dam", "标准单人", 6800, 1, 1, t);
  payByChannel(running, 6800, t + kMinute);
  step(orders, conn, running, worker(1002, "测试打手"), "accept", {{"files", http::Json::array()}}, t + 10 * kMinute);
  step(orders, conn, running, worker(1002, "测试打手"), "start", http::Json::object(), now - 40 * kMinute);
  // Start comes at now minus 40 minutes and a 40% progress report at now minus 20, leaving the
  // order running.
  step(orders, conn, running, worker(1002, "测试打手"), "progress", {{"进度百分比", 40}, {"本次进展", "已完成两局撤离"}, {"阶段凭证", ""}},
       now - 20 * kMinute);

  // Paid, waiting in the pool.
  t = now - 40 * kMinute;
  auto waiting = create("practice-aim", "单人陪练", 4500, 2, 1, t);
  // Quantity 2 at 4500 cents, so the wallet payment must be 9000.
  payByBalance(waiting, 9000, t + 2 * kMinute);

  // Booked from a worker's page; the designated worker has not confirmed yet.
  t = now - 3 * kMinute;
  // Each piece costs 3000 plus the 1500 A级 surcharge for the chosen worker. With quantity 3, that
  // is the 4500 × 3 = 13500 paid next.
  auto invited = create("missions-season", "任务一份", 3000 + 1500, 3, 1, t, "指定灰狼 · A级");
  payByChannel(invited, 4500 * 3, t + kMinute);

  // Unpaid, two workers wanted.
  create("escort-dam", "进阶双人", 12800, 1, 2, now - 5 * kMinute);
}

// Notices with no account carry only an audience ("user", "all" or "worker"); the others name
// account 1001. If reviewOrder is empty, the order notice's id and text end with an empty order
// id.
void seedNotices(store::Connection& conn, std::int64_t now, workspace::Workspace& ws, const std::string& reviewOrder) {
  using workspace::Notice;
  std::vector<Notice> notices = {
      {"notice-weekend", std::nullopt, "user", "content", "平台公告", "周末护航季：双人护航限时立减",
       "本周六、周日下单战术护航「进阶双人」套餐，可使用周末立减券，满100元减20元。", std::nullopt, now - 6 * kHour},
      {"notice-aftersale-guide", std::nullopt, "all", "content", "帮助中心", "如何申请售后与平台介入",
       "服务过程中遇到问题，可在「售后中心」提交退款或投诉，上传截图凭证后平台将在24小时内处理。", std::nullopt,
       now - 3 * kDay},
      {"notice-order-" + reviewOrder, store::AccountId(1001), "user", "order", "订单通知", "打手已提交结单，请验收",
       "订单 " + reviewOrder + " 的打手已提交结单凭证，请在24小时内查看并确认验收。", reviewOrder, now - 23 * kHour},
      {"notice-coupon-weekend", store::AccountId(1001), "user", "fund", "资金通知", "优惠券已到账",
       "周末护航立减券已放入你的账户，可在「会员与优惠」查看。", std::nullopt, now - 5 * kHour},
      {"notice-security", store::AccountId(1001), "user", "site", "站内通知", "账号安全提醒",
       "平台不会以任何理由索要短信验证码，请勿向他人透露。", std::nullopt, now - 4 * kDay},
      {"notice-worker-rules", std::nullopt, "worker", "content", "平台公告", "接单规范更新",
       "自本周起，结单凭证需包含对局结算截图；未按规范提交的结单将退回补充。", std::nullopt, now - 2 * kDay},
  };
  for (const auto& n : notices) ws.putNotice(conn, n);
  // Two of 1001's notices start as read, so the others show as unread.
  ws.markNoticeRead(conn, "notice-security", store::AccountId(1001));
  ws.markNoticeRead(conn, "notice-aftersale-guide", store::AccountId(1001));
}

void seedPromotions(store::Connection& conn, std::int64_t now, promotions::Promotions& p) {
  p.putPlan(conn, {1, "一级会员", "银翼会员", "下单享95折，每期赠送满50减10专属券。", 6, 5, 1000, 5000, 30, 1900, 1});
  p.putPlan(conn, {2, "二级会员", "金翼会员", "下单享9折，每期赠送满80减20专属券，客服优先接待。", 5, 10, 2000, 8000, 30,
                   3900, 1});
  p.putPlan(conn, {3, "三级会员", "黑曜会员", "下单享85折，每期赠送满100减30专属券，专属客服通道。", 4, 15, 3000, 10000,
                   30, 9900, 1});
  // Expiries are the last millisecond of a day counted from the start of today's Beijing day.
  // today + 14 days − 1 ends the fourteenth day, and cp-double12 at today − 1 has already expired
  // when seeded.
  std::int64_t today = market::beijingDayStart(now);
  std::vector<promotions::Coupon> coupons = {
      {"cp-newcomer", "新人首单8折", 0, 8000, 0, today + 90 * kDay - 1},
      {"cp-weekend-20", "周末护航立减券", 2000, std::nullopt, 10000, today + 14 * kDay - 1},
      {"cp-practice-10", "陪练体验券", 1000, std::nullopt, 4000, today + 30 * kDay - 1},
      {"cp-welcome-15", "新人礼包券", 1500, std::nullopt, 6000, today + 30 * kDay - 1},
      {"cp-double12", "双十二限定券", 3000, std::nullopt, 15000, today - 1},
  };
  int i = 0;
  for (const auto& c : coupons) p.putCoupon(conn, c, i++);
  // 1001 claims four coupons, including the expired one and the one spent in seedOrders;
  // cp-practice-10 stays unclaimed.
  for (const char* id : {"cp-newcomer", "cp-weekend-20", "cp-welcome-15", "cp-double12"})
    p.claim(conn, id, store::AccountId(1001), now - 4 * kDay);
}

void seedBanners(store::Connection& conn, banners::Banners& b) {
  // banner-winter is published with its flag false and no link or button text.
  b.publish(conn, "hall",
            {{"banner-ace", true, "王牌护航 · 稳定撤离", "club-hero.webp", "cover", "user/service", "立即预约"},
             {"banner-newcomer", true, "新人首单8折", "club-newcomer.webp", "cover", "user/benefits", "领取福利"},
             {"banner-recruit", true, "认证打手招募中", "club-recruit.webp", "cover", "user/application", "申请入驻"},
             {"banner-winter", false, "冬季赛预告", "club-aurora.webp", "cover", "", ""}});
  b.publish(conn, "activity",
            {{"card-weekend", true, "周末护航季", "club-hawk.webp", "cover", "user/benefits", "查看优惠券"},
             {"card-practice", true, "陪练体验周", "club-northstar.webp", "cover", "user/service", "去看看"}});
}

void seedGifts(store::Connection& conn, std::int64_t now, gifts::Gifts& g) {
  std::vector<gifts::Gift> list = {
      {"gift-candy", "棒棒糖", "candy", std::nullopt, 100, "甜甜的鼓励", 1, true},
      {"gift-rose", "玫瑰", "rose", std::nullopt, 520, "送给靠谱的队友", 2, true},
      {"gift-sign", "应援牌", "sign", std::nullopt, 990, "为打手加油应援", 3, true},
      {"gift-star", "星光", "star", std::nullopt, 1880, "今晚你最闪亮", 4, true},
      {"gift-trophy", "奖杯", "trophy", std::nullopt, 5200, "致敬高光时刻", 5, true},
      {"gift-heart", "心动", "heart", std::nullopt, 6600, "配合默契，心动一整局", 6, true},
      {"gift-crown", "王冠", "crown", std::nullopt, 18800, "实力担当", 7, true},
      {"gift-ship", "战舰", "ship", std::nullopt, 52000, "全场最强支援", 8, true},
      {"gift-firework", "新春烟花", "star", std::nullopt, 8800, "节日限定，暂未上架", 9, false},
  };
  for (const auto& gift : list) g.putGift(conn, gift);
  // For example, seq 1 gives "GR", the eight-digit date, then "1001".
  auto recordId = [&](std::int64_t at, int seq) { return "GR" + compactDate(at) + std::to_string(1000 + seq); };
  g.insertRecord(conn, {recordId(now - 3 * kDay, 1), store::AccountId(1001), "测试玩家", store::AccountId(2001), "夜枭", "gift-rose", 9, "已送达", "账户余额",
                        false, "撤离太稳了，谢谢！", now - 3 * kDay + 4 * kHour});
  g.insertRecord(conn, {recordId(now - 3 * kDay, 2), store::AccountId(1001), "测试玩家", store::AccountId(2002), "北辰", "gift-trophy", 1, "已送达", "微信支付",
                        true, "", now - 3 * kDay + 5 * kHour});
}

}  // namespace

void seedMarket(store::Database& db, Clock& clock, auth::Auth& auth, market::Market& market) {
  auto tx = db.begin();
  auto& conn = tx.connection();
  // An existing "escort-dam" means this seed already ran.
  if (market.catalog().find(conn, "escort-dam")) return;
  if (!auth.findById(conn, store::AccountId(1001))) return;  // the accounts are not seeded
  std::int64_t now = clock.nowMs();

  seedCatalog(conn, market.catalog());
  seedWorkers(conn, auth, market.workers());
  seedPromotions(conn, now, market.promotions());
  seedOrders(conn, now, market);
  std::string reviewOrder;
  {
    // If several orders are awaiting acceptance, the last one listed wins; if none is, reviewOrder
    // stays empty.
    auto orders = market.orders().playerOrders(conn, 1001);
    for (const auto& o : orders)
      if (o["status"] == "待验收") reviewOrder = o["id"].get<std::string>();
  }
  seedNotices(conn, now, market.workspace(), reviewOrder);
  seedBanners(conn, market.banners());
  seedGifts(conn, now, market.gifts());

  market.workspace().addFavorite(conn, store::AccountId(1001), store::AccountId(2001));  // 夜枭
  market.workspace().addFavorite(conn, store::AccountId(1001), store::AccountId(2003));  // 灰狼
  market.workspace().putRecord(conn, store::AccountId(1001), "user", "game-profile",
                               {{"游戏昵称", "夜行的猫"}, {"游戏 UID", "DF20261213"}, {"平台", "PC端"}, {"服务区", "QQ区"}});
  // The application id joins "AP", the compact date from twenty days back, and "1001". It was
  // approved a day after it was submitted.
  market.applications().insert(
      conn, {"AP" + compactDate(now - 20 * kDay) + "1001", store::AccountId(1002), "已通过", now - 20 * kDay, "资料齐全，欢迎加入。", now - 19 * kDay,
             {{"name", "测试打手"}, {"phone", "13800000002"}, {"game", "三角洲行动"}, {"server", "PC端 · QQ区"},
              {"service", "战术护航"}, {"schedule", "18:00 – 24:00"}, {"intro", "沙盒测试打手。"},
              {"proofType", "游戏段位"}, {"proof", "rank.png"}}});
  // The value is stored as a JSON string, hence the inner quotes.
  store::putSetting(conn, "support_staff", "\"小澜\"");
  // Recharge offers, after the seeded ¥500 recharge so that one stays without a bonus.
  market.wallet().putTiers(conn, {{"tier-200", 20000, 1000, std::nullopt},
                                  {"tier-300", 30000, 3000, std::nullopt},
                                  {"tier-600", 60000, 8000, wallet::GiftMembership{1, 7}},
                                  {"tier-2000", 200000, 30000, wallet::GiftMembership{2, 30}}});
  // Every write above lands together; any throw earlier leaves none of them committed.
  tx.commit();
}

}  // namespace orvex::seed
