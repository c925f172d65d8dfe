// Every text of the access view, word for word, in one place.

export const LOGIN_STORAGE_WARNING_KEY = 'orvex:login-storage-warning'
export const LOGIN_STORAGE_WARNING = '已登录，但本机暂时无法记住密码。下次登录时请重新勾选。'

export const TEXT = {
  kicker: 'PLAYER ACCESS',
  title: '用户端',
  loginMode: '登录',
  registerMode: '注册',
  loginIntro: '一个账号，预约服务、跟踪订单；入驻通过后可切换打手工作台。',
  registerIntro: '验证手机号并创建账号，即可预约打手、跟踪订单。',
  smsLogin: '手机验证码登录',
  toRegister: '注册新账号',
  toLogin: '已有账号，去登录',
  agreement: '服务协议',
  submitLogin: '登录',
  submitRegister: '验证并注册',
  waiting: '请稍候…',
  accountCreated: '账号已创建，请登录。',
  noConnection: '无法连接平台，请检查网络后重试。',
  proofMissing: '请先获取短信验证码，并填写收到的6位验证码。',
  registerHint: '验证码5分钟内有效。该手机号也可用于短信登录，一个手机号可绑定一个账号。',
} as const

export const REMEMBER = {
  label: '记住密码',
  reading: '正在读取…',
  clearing: '正在清除…',
  note: '仅保存在当前电脑',
  clearFailed: '暂时无法清除保存的密码，请重试。',
  loadFailed: '保存的登录信息暂时无法读取，可清除后重新保存。',
  clearButton: '清除保存的信息',
  malformedLoad: '读取保存的登录信息失败',
  malformedSave: '密码保存结果暂时无法确认',
  malformedClear: '暂时无法清除保存的密码',
} as const

export const SMS = {
  placeholder: '6位验证码',
  sending: '发送中…',
  resend: '重新获取',
  request: '获取验证码',
  unconfirmed: '暂未确认短信发送结果，请稍后重新获取验证码。',
  expired: '验证码已过期，请重新获取。',
  requestFirst: '请先获取本次验证码。',
  testCode: '本机测试码 ',
} as const

export const cooldownText = (seconds: number) => `${seconds} 秒后重发`
export const sentText = (maskedPhone: string) => `验证码已提交至 ${maskedPhone}，5分钟内有效。`

export const SMS_DIALOG = {
  title: '手机验证码登录',
  registerTitle: '设置登录账号和密码',
  close: '关闭弹窗',
  phoneNote: '新用户验证手机号后可设置账号和密码。已有账号可在个人资料中绑定手机号。',
  registerNote: '手机号已验证。设置后可用账号密码或短信验证码登录。',
  usernameHelp: '4 至 6 位纯数字账号为会员靓号，开通后可在个人中心设置。',
  verify: '验证并继续',
  verifying: '验证中…',
  back: '返回验证',
  create: '创建账号并登录',
  creating: '正在创建…',
  mismatch: '两次输入的密码不一致，请重新确认。',
  unconfirmed: '暂时无法确认登录结果，请重试。',
  registerUnknown: '注册结果暂未确认。如已完成注册，请用刚设置的账号密码登录。',
  loginUnknown: '登录结果暂未确认，请重新获取验证码后再试。',
} as const

export const QUICK = {
  heading: '快捷账号',
  hint: '点击填入账号密码',
  action: '填入',
  loading: '正在读取快捷账号…',
  filling: '正在填入…',
  filled: '账号密码已填好，点击「登录」即可。',
  idle: '选择账号即可填入，无需先登录。',
  listFailed: '暂时无法读取快捷账号，请重试。',
  retry: '重新读取',
  fillFailed: '此快捷账号暂不可用，请刷新或手动登录。',
} as const

export const SANDBOX_STRIP = '本机联调账号 · 测试支付'
export const sandboxButton = (name: string) => `${name} · 进入用户端`

export const RULES = {
  dialogTitle: '平台服务协议',
  read: '我已阅读',
  loading: '正在读取当前平台规则…',
  failed: '无法读取平台规则',
  retry: '重新读取',
  heading: '平台服务约定',
} as const
