// The content every screen starts with, before (or without) the service's version.

export type SiteFields = Record<string, string>
export type SiteSections = Record<string, SiteFields>

export const DEFAULT_SECTIONS: SiteSections = {
  brand: {
    name: '澜岳电竞',
    englishName: 'LANYUE ESPORTS',
    tagline: '专业开黑 · 靠谱上分',
    footer: '专注每一次协作',
    logo: 'club-brand.webp',
    sidebarImage: 'club-northstar-v23.webp',
    sidebarSlogan: '让每一局都有\n靠谱的队友',
  },
  home: {
    newcomerImage: 'club-newcomer-live.png',
    newcomerTitle: '新人福利，查看活动优惠',
    newcomerLabel: '立即领取',
    recruitImage: 'club-recruit.webp',
    recruitTitle: '加入澜岳电竞，成为认证打手，用实力赢取更多订单',
    recruitLabel: '立即申请',
    weeklyTitle: '本周之星',
    weeklySubtitle: '按本周接单数排名',
    supportTitle: '联系客服',
    supportSubtitle: '订单与售后咨询',
    guideTitle: '服务指南',
    guideSubtitle: '下单与保障说明',
  },
  recruitment: {
    title: '打手入驻申请',
    subtitle: '使用当前用户账号申请成为认证打手，在这里查看平台审核结果。',
    step1: '填写自己的昵称、服务项目和可接单时段。',
    step2: '确认资料后提交，可在用户端查看审核进度。',
    step3: '管理员核对资料。有补充要求时，按审核意见修改。',
    step4: '在审核进度中查看审核意见和处理时间。',
  },
  service: {
    subtitle: '专注战术配合与实战复盘，让每一局都有收获。',
    game: '三角洲行动',
    method: '在线组队，不需要提供账号密码',
    excluded: '游戏外充值、外挂或违规工具',
    packageNote: '含复盘',
    footer: '服务效果因实际配合和场次而异。具体约定以订单填写内容为准。',
  },
  'user-login': {
    image: 'club-hawk-v23.webp',
    tag: '玩家通行',
    title: '开黑大厅',
    subtitle: '三角洲行动 · 战术陪练',
  },
  'worker-login': {
    image: 'club-nightsail-v23.webp',
    tag: '打手工作台',
    title: '接单出发',
    subtitle: '以实力赢得信任 · 用服务赢得认可',
  },
  'admin-login': {
    image: 'club-aurora-v23.webp',
    tag: '运营管理',
    title: '运营中心',
    subtitle: '澜岳电竞 · 平台运营',
  },
  'category-escort': { name: '战术护航', intro: '了解搜索、行进与撤离中的战术协作方式。', icon: 'shield' },
  'category-practice': { name: '组队陪练', intro: '了解操作练习、对局复盘与配合训练的内容。', icon: 'target' },
  'category-missions': { name: '任务协助', intro: '查看任务推进、成就收集与地图探索的说明。', icon: 'clipboardList' },
  'category-squad': { name: '多人组队', intro: '了解小队沟通、分工与开黑配合。', icon: 'users' },
  'play-menu': {
    image: 'club-hero.webp',
    imageAlt: '三角洲行动玩法图文介绍',
    eyebrow: '三角洲行动 / PLAYBOOK',
    title: '发现适合你的玩法',
    subtitle: '从战术护航到组队陪练，了解每种玩法的内容与配合方式。\n点击下方图文，查看详细说明。',
  },
}

/** The client's own images under "/assets/". */
export const OWN_IMAGES = [
  'club-brand.webp',
  'club-northstar-v23.webp',
  'club-hawk-v23.webp',
  'club-nightsail-v23.webp',
  'club-aurora-v23.webp',
  'club-graywolf-v23.webp',
  'club-aurora.webp',
  'club-graywolf.webp',
  'club-hawk.webp',
  'club-nightsail.webp',
  'club-northstar.webp',
  'club-hero.webp',
  'club-newcomer-live.png',
  'club-newcomer.webp',
  'club-recruit.webp',
] as const
