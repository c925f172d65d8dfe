/*
 * Seeds the hall's play menu and, when CatalogSize asks for it, a large generated catalog of
 * services and workers, all inside the one transaction that seedHall opens and commits. seedHall
 * returns before committing unless the market seed's "escort-dam" service exists. Each part checks
 * its own marker first: an empty playbook, a missing "bulk-0001" service, or a missing account
 * 3001. A rerun therefore adds nothing twice. The generated parts draw every random choice from a
 * fixed-seed Lcg, so the same counts always give the same rows. Deposits of verified generated
 * workers go through payments create and confirm like any other money.
 */
#include "seed/hall_seed.h"

#include <sodium.h>

#include <cstdio>
#include <string>
#include <vector>

namespace orvex::seed {
namespace {

using playbook::Entry;
using playbook::Play;

// Writes the six fixed entries and passes each one's position (0 to 5) to put, so the menu keeps
// the order of this list.
void seedPlaybook(store::Connection& conn, playbook::Playbook& book) {
  std::vector<Entry> entries = {
      {"play-escort-dam", "零号大坝护航", "战术护航", "club-hawk.webp", "从进图到撤离，认证打手全程语音带队。",
       {{"escort-route", "撤离路线规划", "", "club-hawk.webp", {"club-hawk.webp", "club-hero.webp"},
         "按地图资源点规划行进与撤离路线。", "开局前确认目标物资与撤离点，行进中由打手报点。"},
        {"escort-cover", "交火掩护", "", "", {"club-hawk-v23.webp"}, "", "遭遇交火时的站位与掩护分工。"}}},
      {"play-escort-night", "夜间护航", "战术护航", "club-nightsail.webp", "夜战地图的侦察与静默行进。", {}},
      {"play-practice", "枪法与身法", "组队陪练", "club-northstar.webp", "压枪、身法与站位的一对一练习。",
       {{"practice-recoil", "压枪练习", "", "", {"club-northstar.webp", "club-northstar-v23.webp"},
         "从靶场到实战，逐步稳定弹道。", ""},
        {"practice-review", "对局复盘", "", "", {}, "逐局回看关键失误，给出改进要点。", ""}}},
      {"play-missions", "赛季任务", "任务协助", "club-graywolf.webp", "按份推进赛季任务与成就收集。",
       {{"missions-season", "赛季任务推进", "", "club-graywolf.webp", {"club-graywolf.webp"},
         "按任务链顺序推进，每份提交截图凭证。", ""}}},
      {"play-squad", "四排开黑", "多人组队", "club-nightsail-v23.webp", "补位开黑，分工明确。",
       {{"squad-roles", "小队分工", "", "", {"club-nightsail-v23.webp", "club-aurora.webp"},
         "突击、支援、侦察与工程的配合方式。", ""}}},
      {"play-newbie", "新手入门", "新手指南", "club-aurora-v23.webp", "第一次下单前，先了解平台的基本玩法。", {}},
  };
  int i = 0;
  for (const auto& e : entries) book.put(conn, e, i++);
}

// A tiny deterministic generator, so every large seed is the same catalog.
struct Lcg {
  // The whole generator state; it is seeded by a brace initialiser and advanced only by next.
  std::uint32_t state;
  // Unsigned arithmetic makes the multiply-add wrap modulo 2^32, so the sequence is the same on
  // every platform.
  std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
  // Drops the low 8 bits, because the low bits of a power-of-two-modulus generator repeat with
  // short periods, then reduces modulo n. The result is in [0, n), and n must be positive.
  int below(int n) { return static_cast<int>((next() >> 8) % static_cast<std::uint32_t>(n)); }
};

const char* const kCategories[] = {"战术护航", "组队陪练", "任务协助", "多人组队"};
const char* const kMaps[] = {"零号大坝", "航天基地", "巴克什", "长弓溪谷", "潮汐监狱", "烽火荣耀", "破壁行动", "雪域高原"};
const char* const kStyles[] = {"稳健", "速通", "夜战", "极限", "新手", "进阶", "畅玩", "精英"};
const char* const kTags[] = {"安全撤离", "语音指挥", "对局复盘", "新手友好", "按份计费", "截图凭证", "补位开黑",
                             "高分段", "耐心讲解", "物资优先"};

// A small PNG for the generated covers.
const char* const kCoverPng =
    "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR4nGOw0OUnCTGMahjVMHw1AADWb3QBou6P7wAAAABJRU5ErkJggg==";

// Decodes the base64 cover into a 128-byte buffer, then trims the string to the decoded length
// that libsodium reports.
std::string coverBytes() {
  std::string png(128, '\0');
  size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(png.data()), png.size(), kCoverPng,
                    std::char_traits<char>::length(kCoverPng), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
  png.resize(len);
  return png;
}

// The draws happen in a fixed order per service, so adding, removing or reordering any rng call
// changes every service generated after it.
void seedExtraServices(store::Connection& conn, catalog::Catalog& catalog, int count) {
  Lcg rng{20261213u};
  std::string cover = coverBytes();
  for (int i = 0; i < count; ++i) {
    // Category cycles with the index: i = 2 gives "任务协助", which makes every package of that
    // service billed per item.
    const char* category = kCategories[i % 4];
    bool pieces = std::string(category) == "任务协助";
    catalog::Service s;
    char id[32];
    // %04d pads the index: i = 0 gives "bulk-0001". Past 9999 the id simply grows a fifth digit.
    std::snprintf(id, sizeof id, "bulk-%04d", i + 1);
    s.id = id;
    s.name = std::string(kMaps[rng.below(8)]) + " · " + kStyles[rng.below(8)] + category + " " + std::to_string(i + 1) + "号";
    s.category = category;
    s.description = "第 " + std::to_string(i + 1) + " 号套餐组，" + kStyles[rng.below(8)] + "路线，按约定交付。";
    // Every third service carries an uploaded cover; every seventh names one that is missing.
    if (i % 7 == 6) s.image = "catalog-cover:" + s.id;
    else if (i % 3 == 0) {
      // The cover is stored under the service id that the image reference names. The i % 7 == 6
      // test runs first, so i = 6 gets a missing cover even though 6 % 3 == 0. Meanwhile i = 0, 3
      // and 9 get uploaded covers, and i = 1 falls back to club-hero.webp.
      s.image = "catalog-cover:" + s.id;
      catalog.putCover(conn, s.id, "image/png", cover);
    } else s.image = "club-hero.webp";
    s.tags = {kTags[rng.below(10)], kTags[rng.below(10)]};
    // Two independent tag draws can coincide; the duplicate is dropped, leaving one tag.
    if (s.tags[0] == s.tags[1]) s.tags.pop_back();
    // Four services in five get a rating from 4.0 to 4.9 in 0.1 steps; the rest keep the rating
    // unset.
    if (rng.below(5) != 0) s.rating = 4.0 + rng.below(10) / 10.0;
    s.orderCount = rng.below(3000);
    s.terms.standard = "按约定完成并提交凭证。";
    s.terms.notice = "下单前核对区服与游戏昵称。";
    s.terms.refundPolicy = "服务开始前可全额退款。";
    s.terms.rushCents = 1000;
    s.terms.tierCents = {{"S级", 3000}, {"A级", 1500}, {"B级", 0}, {"娱乐", 0}};
    int packages = 2 + rng.below(2);
    for (int p = 0; p < packages; ++p) {
      catalog::Package pkg;
      pkg.name = p == 0 ? "标准单人" : p == 1 ? "进阶双人" : "每日体验";
      // Whole yuan from 20 to 199, plus 0 or 90 cents. For example, a draw of 30 with the second
      // draw odd gives 3090 cents.
      pkg.priceCents = (20 + rng.below(180)) * 100 + (rng.below(2) ? 90 : 0);
      pkg.hours = pieces ? 1 : 1 + rng.below(3);
      pkg.billingUnit = pieces ? "item" : "hour";
      // Only the third package is once per day, and it exists only when packages came out as 3.
      pkg.oncePerDay = p == 2;
      pkg.enabled = rng.below(10) != 0;
      s.packages.push_back(pkg);
    }
    // Order values start at 100, placing every generated service after the seeded ones, which use
    // 0 to 3.
    catalog.putService(conn, s, 100 + i);
  }
}

// Accounts start at id 3001, which seedHall also uses as the marker that workers were generated.
void seedExtraWorkers(store::Connection& conn, std::int64_t now, auth::Auth& auth, market::Market& market, int count) {
  const char* first[] = {"夜", "北", "灰", "极", "星", "寒", "赤", "青", "白", "苍", "烈", "疾"};
  const char* second[] = {"影", "隼", "狼", "光", "河", "锋", "焰", "岚", "鸦", "刃", "风", "川", "雷", "羽", "弦"};
  const char* levels[] = {"S级", "A级", "B级", "娱乐"};
  const char* statuses[] = {"可接单", "可接单", "服务中", "忙碌中", "休息中"};
  const char* servers[] = {"PC端 · QQ区", "PC端 · 微信区", "移动端 · QQ区", "移动端 · 微信区"};
  Lcg rng{7u};
  for (int i = 0; i < count; ++i) {
    std::int64_t id = 3001 + i;
    // The 12 × 15 grid gives 180 distinct names. For example, i = 13 pairs first[1] with
    // second[0]. From i = 180 on, a round number is appended: i = 180 gives first[0] + second[0] +
    // "2".
    std::string name = std::string(first[i % 12]) + second[(i / 12) % 15];
    if (i >= 12 * 15) name += std::to_string(i / (12 * 15) + 1);
    // Favourites and the worker page go by name, so no generated name repeats a seeded one.
    if (market.workers().findByName(conn, name)) name += std::to_string(id);
    // Uses the same "!" placeholder hash as the market seed's listed workers.
    auth.createAccount(conn, {.id = id, .username = "bulk-worker-" + std::to_string(id), .name = name, .role = "worker",
                              .phone = std::nullopt, .passwordHash = "!", .workerIdentityEpoch = 1});
    workers::Profile p;
    p.accountId = store::AccountId(id);
    p.level = levels[rng.below(4)];
    p.status = statuses[rng.below(5)];
    p.realnameVerified = rng.below(6) != 0;
    // Two category draws; when they match, the worker is certified in one category only.
    int a = rng.below(4), b = rng.below(4);
    p.certifiedServices = {kCategories[a]};
    if (b != a) p.certifiedServices.push_back(kCategories[b]);
    p.publicServices = p.certifiedServices;
    p.certifiedTags = {kTags[rng.below(10)]};
    p.tag = p.certifiedTags.front();
    p.publicServers = {servers[rng.below(4)]};
    p.publicHours = "20:00 – 02:00";
    p.publicBio = "擅长" + p.certifiedServices.front() + "，沟通耐心。";
    p.completedCount = rng.below(500);
    p.reviewCount = p.completedCount / 2;
    // The review count is half the completed count, rounded down. So completedCount 1 gives
    // reviewCount 0, and the good rate stays 0 rather than a drawn 90 to 100.
    p.goodRatePercent = p.reviewCount ? 90 + rng.below(11) : 0;
    // Only a worker whose deposit really arrived counts as having one.
    if (p.realnameVerified) {
      auto& payments = market.payments();
      http::Json body = {{"kind", "deposit"},
                         {"expectedCents", market.orders().depositRequiredCents(conn, id)},
                         {"channel", "alipay"},
                         {"requestId", "seed-bulk-deposit-" + std::to_string(id)}};
      // Created and confirmed at the same backdated instant, twenty days before now. The amount
      // comes from depositRequiredCents, so it matches what orders expect.
      auto attempt = payments.create(conn, {id, "worker"}, body, now - 20LL * 24 * 3600 * 1000);
      // Throwing leaves seedHall before tx.commit, so none of this run's rows are committed.
      if (!attempt.ok()) throw store::Error("seed: deposit attempt refused: " + attempt.failure().body);
      auto paid = payments.confirm(conn, attempt->id, now - 20LL * 24 * 3600 * 1000);
      if (!paid.ok() || paid->state != "paid") throw store::Error("seed: deposit not confirmed");
    }
    // The profile is written after the deposit, whether or not one was paid.
    market.workers().putProfile(conn, p);
  }
}

}  // namespace

void seedHall(store::Database& db, Clock& clock, auth::Auth& auth, market::Market& market, const CatalogSize& size) {
  auto tx = db.begin();
  auto& conn = tx.connection();
  // Relies on seedMarket having run first; without its catalog the hall has nothing to extend.
  if (!market.catalog().find(conn, "escort-dam")) return;  // the market is not seeded
  if (market.playbook().list(conn).empty()) seedPlaybook(conn, market.playbook());
  // Presence of "bulk-0001" means services were generated before. A later larger extraServices
  // count adds no more.
  if (size.extraServices > 0 && !market.catalog().find(conn, "bulk-0001"))
    seedExtraServices(conn, market.catalog(), size.extraServices);
  if (size.extraWorkers > 0 && !auth.findById(conn, store::AccountId(3001)))
    seedExtraWorkers(conn, clock.nowMs(), auth, market, size.extraWorkers);
  tx.commit();
}

}  // namespace orvex::seed
