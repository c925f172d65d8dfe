#include "seed/market_seed.h"

#include <algorithm>
#include <cstdio>

#include "market/caller.h"

namespace orvex::seed {
namespace {

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// "20261213" for ids that carry their Beijing date.
std::string compactDate(std::int64_t ms) {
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
const ExtraWorker kExtraWorkers[] = {
    {2001, "worker-yexiao", "夜枭"}, {2002, "worker-beichen", "北辰"}, {2003, "worker-huilang", "灰狼"},
    {2004, "worker-yehang", "夜航"}, {2005, "worker-jiguang", "极光"},
};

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
  for (const char* c : categories) catalog.putCategory(conn, c, i++);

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
  i = 0;
  for (const auto& s : services) catalog.putService(conn, s, i++);
}

void seedWorkers(store::Connection& conn, auth::Auth& auth, workers::Workers& workers) {
  for (const auto& w : kExtraWorkers)
    // "!" is no Argon2 text, so no password ever matches.
    auth.createAccount(conn, {.id = w.id, .username = w.username, .name = w.name, .role = "worker",
                              .phone = std::nullopt, .passwordHash = "!", .workerIdentityEpoch = 1});
  const char* servers[] = {"PC端 · QQ区", "PC端 · 微信区"};
  auto profile = [&](std::int64_t id, const char* level, const char* status, std::vector<std::string> services,
                     std::vector<std::string> tags, const char* bio, const char* avatar, std::int64_t count,
                     std::int64_t rate, std::int64_t reviews) {
    workers::Profile p;
    p.accountId = store::AccountId(id);
    p.level = level;
    p.status = status;
    p.realnameVerified = true;
    p.depositSatisfied = true;
    p.certifiedServices = services;
    p.publicServices = std::move(services);
    p.certifiedTags = std::move(tags);
    p.publicServers = {servers[0], servers[1]};
    p.publicHours = "18:00 – 24:00";
    p.publicBio = bio;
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
  workers.putProfile(conn, profile(1002, "A级", "服务中", {"战术护航", "组队陪练", "任务协助", "多人组队"},
                                   {"认证打手"}, "沙盒测试打手，全部分类均已认证。", nullptr, 18, 95, 12));
  // The newcomer: not yet verified, no deposit, so never bookable.
  workers::Profile newcomer;
  newcomer.accountId = store::AccountId(1003);
  newcomer.level = "B级";
  newcomer.status = "休息中";
  newcomer.publicBio = "刚刚入驻，正在完成实名认证。";
  workers.putProfile(conn, newcomer);
}

struct OrderPlan {
  const char* serviceId;
  const char* category;
  const char* packageName;
  std::int64_t unitCents;
  std::int64_t quantity;
  const char* billingUnit;
  std::int64_t hours;
  int requiredWorkers;
  const char* status;
  std::int64_t ageMs;  // created this long before seeding
};

void seedOrders(store::Connection& conn, std::int64_t now, orders::Orders& orders, catalog::Catalog& catalog,
                promotions::Promotions& promotions) {
  const http::Json rules = {{"paymentMinutes", 15}, {"invitationMinutes", 10}, {"serviceHours", 6},
                            {"acceptanceHours", 24}, {"afterSaleDays", 3},     {"allowCancel", true},
                            {"settlementDays", 3},  {"maxParallel", 2}};
  int seq = 0;
  auto make = [&](const OrderPlan& p) {
    orders::NewOrder o;
    o.createdMs = now - p.ageMs;
    std::string day = compactDate(o.createdMs);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%04d", 1001 + seq++);
    o.id = "OD" + day + suffix;
    o.accountId = "1001";
    o.customerName = "测试玩家";
    o.serviceId = p.serviceId;
    o.packageName = p.packageName;
    o.serviceLabel = std::string(p.category) + " · " + p.packageName;
    o.status = p.status;
    o.amountCents = p.unitCents * p.quantity;
    o.quantity = p.quantity;
    o.billingUnit = p.billingUnit;
    o.packageHours = p.hours;
    o.requiredWorkers = p.requiredWorkers;
    o.server = "PC端 · QQ区";
    o.nick = "夜行的猫";
    o.gameUid = "DF20261213";
    // Booked for the next whole hour after ordering.
    o.bookedTime = market::beijingMinute((o.createdMs / kHour + 1) * kHour);
    o.duration = std::string(p.billingUnit) == "item" ? std::to_string(p.quantity) + "份"
                                                       : std::to_string(p.hours * p.quantity) + "小时";
    o.orderRules = rules;
    if (auto service = catalog.find(conn, p.serviceId))
      o.serviceTerms = {{"standard", service->terms.standard}, {"refundPolicy", service->terms.refundPolicy}};
    o.history.push_back({"订单已创建", isoTime(o.createdMs), "订单号 " + o.id});
    return o;
  };
  auto pay = [](orders::NewOrder& o, std::int64_t at) {
    o.paidMs = at;
    o.paymentStatus = "已支付";
    o.history.push_back({"支付成功", isoTime(at), "已收到支付回执"});
  };
  auto join = [](orders::NewOrder& o, const char* id, const char* name, const char* status, std::int64_t at) {
    o.participants.push_back({id, name, status, at});
    if (std::string(status) == "accepted") o.history.push_back({"打手已接单", isoTime(at), name});
    else o.history.push_back({"已邀请打手", isoTime(at), std::string(name) + " · 等待确认"});
  };
  auto start = [](orders::NewOrder& o, std::int64_t at, int progress) {
    o.serviceStarted = true;
    o.startedMs = at;
    o.progress = progress;
    o.history.push_back({"开始服务", isoTime(at), "打手已开始服务"});
  };

  // Unpaid, two workers wanted.
  auto unpaid = make({"escort-dam", "战术护航", "进阶双人", 12800, 1, "hour", 2, 2, "待付款", 5 * kMinute});
  unpaid.note = "想练一下大坝的撤离路线。";
  orders.insert(conn, unpaid);

  // Paid, waiting in the pool.
  auto waiting = make({"practice-aim", "组队陪练", "单人陪练", 4500, 2, "hour", 1, 1, "待接单", 40 * kMinute});
  pay(waiting, waiting.createdMs + 2 * kMinute);
  orders.insert(conn, waiting);

  // Booked from a worker's page; the designated worker has not confirmed yet.
  auto invited = make({"missions-season", "任务协助", "任务一份", 3000, 3, "item", 1, 1, "待打手确认", 2 * kHour});
  pay(invited, invited.createdMs + kMinute);
  invited.profileOffer = true;
  invited.preferredId = "2003";
  join(invited, "2003", "灰狼", "invited", invited.createdMs + 2 * kMinute);
  orders.insert(conn, invited);

  // Running with the test worker.
  auto running = make({"escort-dam", "战术护航", "标准单人", 6800, 1, "hour", 2, 1, "服务中", 3 * kHour});
  pay(running, running.createdMs + kMinute);
  join(running, "1002", "测试打手", "accepted", running.createdMs + 10 * kMinute);
  start(running, now - 40 * kMinute, 40);
  orders.insert(conn, running);

  // Completion submitted, waiting for the player's acceptance.
  auto review = make({"squad-four", "多人组队", "欢乐四排", 6000, 1, "hour", 2, 1, "待验收", 26 * kHour});
  pay(review, review.createdMs + kMinute);
  join(review, "2001", "夜枭", "accepted", review.createdMs + 5 * kMinute);
  start(review, review.createdMs + kHour, 100);
  std::int64_t submitted = review.createdMs + 3 * kHour;
  review.completion = {{"files", http::Json::array()},
                       {"worker", "夜枭"},
                       {"time", isoTime(submitted)},
                       {"description", "两小时四排已完成，三局成功撤离，战绩已在订单沟通中发送。"}};
  review.endedMs = submitted;
  review.history.push_back({"提交结单", isoTime(submitted), "等待客户验收"});
  orders.insert(conn, review);

  // Done by two workers, paid with a coupon, reviewed.
  auto done = make({"escort-dam", "战术护航", "进阶双人", 12800, 1, "hour", 2, 2, "已完成", 3 * kDay});
  done.amountCents -= 1500;
  done.couponId = "cp-welcome-15";
  pay(done, done.createdMs + kMinute);
  join(done, "2001", "夜枭", "accepted", done.createdMs + 4 * kMinute);
  join(done, "2002", "北辰", "accepted", done.createdMs + 6 * kMinute);
  start(done, done.createdMs + kHour, 100);
  done.endedMs = done.createdMs + 3 * kHour;
  done.completion = {{"files", http::Json::array()},
                     {"worker", "夜枭"},
                     {"time", isoTime(*done.endedMs)},
                     {"description", "双人护航两小时，全程撤离成功。"}};
  done.history.push_back({"提交结单", isoTime(*done.endedMs), "等待客户验收"});
  done.history.push_back({"客户验收", isoTime(*done.endedMs + kHour), "订单已完成"});
  orders.insert(conn, done);
  if (!promotions.useCoupon(conn, "cp-welcome-15", store::AccountId(1001), done.id, done.createdMs))
    throw store::Error("seed: the welcome coupon could not be used");
  orders.putReview(conn, {done.id, "1001", 5, {{"夜枭", 5}, {"北辰", 4}}, "两位打手配合默契，撤离很稳，下次还约。",
                          *done.endedMs + 2 * kHour});

  // Cancelled before paying.
  auto cancelled = make({"practice-aim", "组队陪练", "进阶双人", 8800, 1, "hour", 2, 1, "已取消", 5 * kDay});
  cancelled.paymentStatus = "已关闭";
  cancelled.history.push_back({"订单已取消", isoTime(cancelled.createdMs + 20 * kMinute), "超时未支付，订单已关闭"});
  orders.insert(conn, cancelled);
}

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
  ws.markNoticeRead(conn, "notice-security", store::AccountId(1001));
  ws.markNoticeRead(conn, "notice-aftersale-guide", store::AccountId(1001));
}

void seedPromotions(store::Connection& conn, std::int64_t now, promotions::Promotions& p) {
  p.putPlan(conn, {1, "一级会员", "银翼会员", "下单享95折，每期赠送满50减10专属券。", 6, 5, 1000, 5000, 30, 1900, 1});
  p.putPlan(conn, {2, "二级会员", "金翼会员", "下单享9折，每期赠送满80减20专属券，客服优先接待。", 5, 10, 2000, 8000, 30,
                   3900, 1});
  p.putPlan(conn, {3, "三级会员", "黑曜会员", "下单享85折，每期赠送满100减30专属券，专属客服通道。", 4, 15, 3000, 10000,
                   30, 9900, 1});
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
  for (const char* id : {"cp-newcomer", "cp-weekend-20", "cp-welcome-15", "cp-double12"})
    p.claim(conn, id, store::AccountId(1001), now - 4 * kDay);
}

void seedBanners(store::Connection& conn, banners::Banners& b) {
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
  if (market.catalog().find(conn, "escort-dam")) return;
  if (!auth.findById(conn, store::AccountId(1001))) return;  // the accounts are not seeded
  std::int64_t now = clock.nowMs();

  seedCatalog(conn, market.catalog());
  seedWorkers(conn, auth, market.workers());
  seedPromotions(conn, now, market.promotions());
  seedOrders(conn, now, market.orders(), market.catalog(), market.promotions());
  std::string reviewOrder;
  {
    auto orders = market.orders().playerOrders(conn, "1001");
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
  market.applications().insert(
      conn, {"AP" + compactDate(now - 20 * kDay) + "1001", store::AccountId(1002), "已通过", now - 20 * kDay, "资料齐全，欢迎加入。", now - 19 * kDay,
             {{"name", "测试打手"}, {"phone", "13800000002"}, {"game", "三角洲行动"}, {"server", "PC端 · QQ区"},
              {"service", "战术护航"}, {"schedule", "18:00 – 24:00"}, {"intro", "沙盒测试打手。"},
              {"proofType", "游戏段位"}, {"proof", "rank.png"}}});
  store::putSetting(conn, "support_staff", "\"小澜\"");
  tx.commit();
}

}  // namespace orvex::seed
