/*
 * Seeds the sandbox's four test accounts, the content sections, the platform rules and one sample
 * image, all on a single transaction. Account 1001 marks a seeded database, so a second run
 * returns before writing anything. Every write goes through the auth and content areas on the
 * transaction's connection, and the commit at the end is the last step.
 */
#include "seed/seed.h"

#include <sodium.h>

namespace orvex::seed {
namespace {

// Public sandbox credentials (see sandbox/README.md). Stored as Argon2id hashes made with
// the interactive limits, so seeding costs no hashing time at start-up:
//   player01 / Player-2026, worker01 / Worker-2026, worker02 / Worker-2026, admin01 / Admin-2026
const char* const kPlayerHash =
    "$argon2id$v=19$m=65536,t=2,p=1$51HbZdwFJoKgTNNuzc9Zcw$4N9mgyzjErhn+kYwLXbhSGzrGXuBw39eCUOWIT6DZKE";
const char* const kWorkerHash =
    "$argon2id$v=19$m=65536,t=2,p=1$58A1QZ9wK93elceQN8qL1g$EMgqFGOqbLRgOpxN+/bcxNpHxHrKrUeZohimsO5Fr48";
const char* const kAdminHash =
    "$argon2id$v=19$m=65536,t=2,p=1$RuUIw3hZjtCf87vGkWTnCw$+2hBd7WglLpfKS8ZK4RAkgOKeQq67ivAXB7xHBp3OX4";

// A 16 x 16 PNG in the brand's dark gold, for trying "site-image:" fields.
const char* const kSampleImage =
    "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR4nGOw0OUnCTGMahjVMHw1AADWb3QBou6P7wAAAABJRU5ErkJggg==";

// Section objects keyed by section name. seedAll hands the whole object to mergeSections, and if
// the merge is rejected, seeding stops.
const char* const kSections = R"json({
  "brand": {
    "name": "澜岳电竞", "englishName": "LANYUE ESPORTS", "tagline": "专业开黑 · 靠谱上分",
    "footer": "专注每一次协作", "logo": "club-brand.webp", "sidebarImage": "club-northstar-v23.webp",
    "sidebarSlogan": "让每一局都有\n靠谱的队友"
  },
  "home": {
    "newcomerImage": "club-newcomer-live.png", "newcomerTitle": "新人福利，查看活动优惠", "newcomerLabel": "立即领取",
    "recruitImage": "club-recruit.webp", "recruitTitle": "加入澜岳电竞，成为认证打手，用实力赢取更多订单",
    "recruitLabel": "立即申请", "weeklyTitle": "本周之星", "weeklySubtitle": "按本周接单数排名",
    "supportTitle": "联系客服", "supportSubtitle": "订单与售后咨询", "guideTitle": "服务指南",
    "guideSubtitle": "下单与保障说明"
  },
  "recruitment": {
    "title": "打手入驻申请", "subtitle": "使用当前用户账号申请成为认证打手，在这里查看平台审核结果。",
    "step1": "填写自己的昵称、服务项目和可接单时段。", "step2": "确认资料后提交，可在用户端查看审核进度。",
    "step3": "管理员核对资料。有补充要求时，按审核意见修改。", "step4": "在审核进度中查看审核意见和处理时间。"
  },
  "service": {
    "subtitle": "专注战术配合与实战复盘，让每一局都有收获。", "game": "三角洲行动",
    "method": "在线组队，不需要提供账号密码", "excluded": "游戏外充值、外挂或违规工具", "packageNote": "含复盘",
    "footer": "服务效果因实际配合和场次而异。具体约定以订单填写内容为准。"
  },
  "user-login": { "image": "club-hawk-v23.webp", "tag": "玩家通行", "title": "开黑大厅", "subtitle": "三角洲行动 · 战术陪练" },
  "worker-login": { "image": "club-nightsail-v23.webp", "tag": "打手工作台", "title": "接单出发", "subtitle": "以实力赢得信任 · 用服务赢得认可" },
  "admin-login": { "image": "club-aurora-v23.webp", "tag": "运营管理", "title": "运营中心", "subtitle": "澜岳电竞 · 平台运营" },
  "category-escort": { "name": "战术护航", "intro": "了解搜索、行进与撤离中的战术协作方式。", "icon": "shield" },
  "category-practice": { "name": "组队陪练", "intro": "了解操作练习、对局复盘与配合训练的内容。", "icon": "target" },
  "category-missions": { "name": "任务协助", "intro": "查看任务推进、成就收集与地图探索的说明。", "icon": "clipboardList" },
  "category-squad": { "name": "多人组队", "intro": "了解小队沟通、分工与开黑配合。", "icon": "users" },
  "play-menu": {
    "image": "club-hero.webp", "imageAlt": "三角洲行动玩法图文介绍", "eyebrow": "三角洲行动 / PLAYBOOK",
    "title": "发现适合你的玩法",
    "subtitle": "从战术护航到组队陪练，了解每种玩法的内容与配合方式。\n点击下方图文，查看详细说明。"
  }
})json";

// Stored whole through putRules. Unlike the sections, the result of this call is not checked.
const char* const kRules = R"json({
  "serviceGuidance": "平台提供三角洲行动的战术护航、组队陪练、任务协助与多人组队服务。\n服务均为在线组队完成，不需要提供游戏账号密码；不提供游戏外充值、外挂或违规工具。",
  "acceptanceHours": 24,
  "allowCancel": true,
  "afterSaleDays": 3,
  "disciplineGuidance": "打手违反服务约定（迟到、消极服务、私下交易等）将按平台规则扣款或暂停接单。\n对处罚有异议的，可在处罚记录中提交申诉，平台将在3个工作日内答复。"
})json";

}  // namespace

void seedAll(store::Database& db, auth::Auth& auth, content::Content& content) {
  auto tx = db.begin();
  // Only account 1001 is checked. If it exists, the other seeded rows are taken to be present too,
  // so a partly seeded database is not completed.
  if (auth.findById(tx.connection(), store::AccountId(1001))) return;

  auth::NewAccount player{.id = 1001, .username = "player01", .name = "测试玩家", .role = "user",
                          .phone = "13800000001", .passwordHash = kPlayerHash, .testAccount = true};
  // Holds both workspaces; later areas give it a verified real name and a paid deposit.
  auth::NewAccount worker{.id = 1002, .username = "worker01", .name = "测试打手", .role = "worker",
                          .phone = "13800000002", .passwordHash = kWorkerHash, .workerIdentityEpoch = 1,
                          .testAccount = true};
  // A worker without deposit and without real-name verification.
  auth::NewAccount newcomer{.id = 1003, .username = "worker02", .name = "新入驻打手", .role = "worker",
                            .phone = "13800000003", .passwordHash = kWorkerHash, .workerIdentityEpoch = 1,
                            .testAccount = true};
  // Back office: signs in, but the client must refuse it.
  auth::NewAccount admin{.id = 1004, .username = "admin01", .name = "运营管理员", .role = "admin", .phone = std::nullopt,
                         .passwordHash = kAdminHash, .testAccount = true};
  // Fixed ids 1001 to 1004 are created in this order, and later seeders such as seedMarket rely on
  // these accounts existing.
  for (const auto* a : {&player, &worker, &newcomer, &admin}) auth.createAccount(tx.connection(), *a);

  auto merged = content.mergeSections(tx.connection(), http::Json::parse(kSections));
  // A rejected merge throws instead of returning, so the commit below is never reached.
  if (!merged.ok()) throw store::Error("seed content rejected");
  content.putRules(tx.connection(), http::Json::parse(kRules));

  // Gives 128 bytes of room for the decoded image. sodium_base642bin writes the decoded byte count
  // into len.
  std::string png(128, '\0');
  size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(png.data()), png.size(), kSampleImage,
                    std::char_traits<char>::length(kSampleImage), nullptr, &len, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  // Trims the buffer to the bytes actually decoded, so the stored image carries no trailing zero
  // padding.
  png.resize(len);
  // The type is given as PNG here rather than worked out from the bytes.
  content.putImage(tx.connection(), "sample-gold", "image/png", png);
  // Accounts, content, rules and image are committed together in this one step.
  tx.commit();
}

}  // namespace orvex::seed
