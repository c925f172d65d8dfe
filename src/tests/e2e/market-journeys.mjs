// The marketplace through the real shell (test build) under Xvfb, against one sandbox with its
// TLS listener, reset between journeys:
//  - a password change on the profile page keeps the remembered login in step across a restart;
//  - a worker signed in in the shell carries a paid order from the pool to settled income while
//    the player acts through the service;
//  - a player pays through the cashier framed from the sandbox's HTTPS origin, which cannot reach
//    the bridge nor navigate the window, and a cashier address for another host or mode is refused.
// The shell's UI talks to http://127.0.0.1:<ORVEX_TEST_SERVICE_PORT> and frames its TLS port + 1.
// usage: node market-journeys.mjs <orvex-client> <orvex-sandbox> <test keys dir> [driver port]
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { randomUUID } from 'node:crypto'
import { startDriver, waitFor } from './webdriver.mjs'
import { assert, assertEqual, freePort, invoke, runJourneys, startSandbox, withShell } from './journeys.mjs'
import { button, choice, click, clickButton, css, fill, foldChatPopup, navigate, type, waitHeading, waitText, whereAmI } from './page.mjs'

const [binary, sandboxBin, keys, portArg] = process.argv.slice(2)
if (!binary || !sandboxBin || !keys) {
  console.error('usage: node market-journeys.mjs <orvex-client> <orvex-sandbox> <test keys dir> [driver port]')
  process.exit(2)
}
const servicePort = Number(process.env.ORVEX_TEST_SERVICE_PORT || 18780)
const tlsPort = servicePort + 1
const service = `http://127.0.0.1:${servicePort}`
// The seeded accounts (public test credentials of the sandbox).
const PLAYER = { username: 'player01', password: 'Player-2026', phone: '13800000001' }
const BOOKING = { service: { id: 'practice-aim' }, server: 'PC端 · QQ区', packageName: '单人陪练' }
const ORDER_BODY = {
  serviceId: 'practice-aim', packageName: '单人陪练', nick: '旅行者', gameUid: 'UID9', server: 'PC端 · QQ区', quantity: 1,
  requiredWorkers: 1, urgent: false, coupon: false, desired: '平台推荐 · 更快接单', when: '立即开始 · 支付后匹配', note: '',
}
const CASHIER_REFUSED = '二维码地址校验失败，请重新加载。'
// Runs in the page: the cashier address the service answers is moved to another host
// (window.__cashierRewrite = 'host') or another QR mode ('mode'); '' leaves it alone.
const REWRITE_CASHIER = `
        const original = window.fetch
        window.__cashierRewrite = 'host'
        window.fetch = async (input, init) => {
          const response = await original(input, init)
          const url = String(input?.url ?? input)
          if (!window.__cashierRewrite || !/\\/cashier(\\?|$)/.test(url) || !response.ok) return response
          const answer = await response.json()
          const address = new URL(answer.url)
          if (window.__cashierRewrite === 'host') address.host = '127.0.0.1:${tlsPort + 7}'
          else {
            const content = JSON.parse(address.searchParams.get('biz_content'))
            content.qr_pay_mode = '2'
            address.searchParams.set('biz_content', JSON.stringify(content))
          }
          return new Response(JSON.stringify({ ...answer, url: address.toString() }), { status: 200, headers: { 'Content-Type': 'application/json' } })
        }`

async function api(path, { body, token, method } = {}) {
  const headers = { ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}), ...(token ? { Authorization: `Bearer ${token}` } : {}) }
  const response = await fetch(service + path, {
    method: method ?? (body !== undefined ? 'POST' : 'GET'), headers, body: body !== undefined ? JSON.stringify(body) : undefined,
  })
  const text = await response.text()
  if (!response.ok) throw new Error(`${path} answered ${response.status}: ${text}`)
  return text ? JSON.parse(text) : null
}

async function ledgerGreen(step) {
  const check = await api('/api/dev/ledger/check')
  assert(check?.ok === true, `the ledger check after ${step}: ${JSON.stringify(check)}`)
}

/** A seeded account's token, in the worker workspace when asked. */
async function signedIn(role, username) {
  const accounts = await api('/api/dev/accounts')
  const name = username ?? accounts.find((account) => account.role === role)?.username
  const login = await api('/api/dev/login', { body: { username: name, role } })
  if (role === 'worker') await api('/api/auth/switch', { body: { role: 'worker' }, token: login.token })
  return login
}

/** Hands the shell a session and opens `path` in its workspace, as a sign-in would. */
async function enterWorkspace(shell, token, path, extra = '') {
  await waitFor(() => shell.execute('return document.readyState === "complete"'), { timeout: 30000 })
  await shell.execute(`sessionStorage.setItem('orvex:session:user', arguments[0]); ${extra}; location.assign(arguments[1])`, [token, path])
}

// Small real PNGs for the evidence files (1×1, two different pixels).
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64')
const PNG2 = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')

const dataHome = mkdtempSync(join(tmpdir(), 'orvex-market-'))
const files = mkdtempSync(join(tmpdir(), 'orvex-market-files-'))
const picture = (name, bytes = PNG) => {
  const path = join(files, name)
  writeFileSync(path, bytes)
  return path
}
const driverPort = Number(portArg || (await freePort()))
const sandbox = await startSandbox(sandboxBin, {
  port: servicePort, tls: { port: tlsPort, cert: join(keys, 'server.pem'), key: join(keys, 'server.key') },
})
const driver = await startDriver({ port: driverPort, env: { ...process.env, XDG_DATA_HOME: dataHome } })
const launch = (run) => withShell(driver, binary, run, { awaitStartPage: false })

// What the login form shows once the remembered login was read.
async function settledLoginForm(shell) {
  let last
  const form = await waitFor(async () => {
    last = await shell.execute(`
      const access = document.querySelector('main[aria-label="登录与注册"]')
      const box = access?.querySelector('.access-remember input[type="checkbox"]')
      if (!access || !box) return null
      return {
        username: access.querySelector('input[placeholder="输入账号"]').value,
        password: access.querySelector('input[placeholder="输入密码"]').value,
        ticked: box.checked, busy: box.disabled,
        note: access.querySelector('.access-remember__note')?.textContent ?? null,
        dialogs: document.querySelectorAll('[role=dialog], [role=alertdialog]').length,
      }`)
    return last && !last.busy && last.note === '仅保存在当前电脑' && last.dialogs === 0 ? last : null
  }, { timeout: 30000, interval: 150 })
  if (!form || form instanceof Error) throw new Error(`the login form never settled; last: ${JSON.stringify(last)}`)
  return { username: form.username, password: form.password, ticked: form.ticked }
}

const loginField = (shell, placeholder) => css(shell, `main[aria-label="登录与注册"] input[placeholder="${placeholder}"]`)
const loginButton = (shell) => click(shell, () => button(shell, '登录', { within: 'main[aria-label="登录与注册"] form' }), 'the login button')
async function expectPlayerFrame(shell) {
  const inFrame = await waitFor(() => shell.execute(`return !!document.querySelector('main[aria-label="用户端"]')`), { timeout: 30000 })
  assert(inFrame === true, `the player frame after signing in${await whereAmI(shell)}`)
}

/** Asks for a code in the open dialog and types what the SMS gateway delivered. */
async function enterSmsCode(shell, dialog, phone) {
  const before = await api(`/api/dev/sms/last?phone=${phone}`).catch(() => null)
  await clickButton(shell, '获取验证码', { dialog })
  let code = ''
  await waitFor(async () => {
    const last = await api(`/api/dev/sms/last?phone=${phone}`).catch(() => null)
    if (last && last.challengeId !== before?.challengeId) code = last.code
    return code
  }, { timeout: 15000, interval: 200 })
  assert(/^\d{6}$/.test(code), `no SMS code reached ${phone}`)
  await type(shell, await css(shell, 'input[autocomplete="one-time-code"]', { dialog }), code)
}

const journeys = {
  async 'a password change on the profile page fills the new password at the next start'() {
    const NEW_PASSWORD = 'Shell-Secret-2027'
    await launch(async (shell) => {
      assertEqual(await settledLoginForm(shell), { username: '', password: '', ticked: false }, 'the first start')
      await type(shell, await loginField(shell, '输入账号'), PLAYER.username)
      await type(shell, await loginField(shell, '输入密码'), PLAYER.password)
      await click(shell, () => css(shell, '.access-remember label.ui-checkbox'), 'the "记住密码" box')
      await loginButton(shell)
      await expectPlayerFrame(shell)
      assertEqual((await invoke(shell, 'load_remembered_login')).value?.credentials, { username: PLAYER.username, password: PLAYER.password }, 'remembered at sign-in')

      await navigate(shell, '/user/profile/')
      await foldChatPopup(shell)
      await clickButton(shell, '修改账号和密码')
      const dialog = '账号和密码'
      await waitText(shell, '验证绑定手机 138****0001 后即可保存。', { dialog })
      await fill(shell, '新密码', NEW_PASSWORD, { dialog })
      await fill(shell, '确认密码', NEW_PASSWORD, { dialog })
      await enterSmsCode(shell, dialog, PLAYER.phone)
      await clickButton(shell, '保存账号和密码', { dialog })
      await waitText(shell, '账号和密码已保存，下次可用新账号密码登录。')
      assertEqual((await invoke(shell, 'load_remembered_login')).value?.credentials, { username: PLAYER.username, password: NEW_PASSWORD }, 'the remembered login after the change')
    })
    // Quit and start again: the form holds the new password, and it signs in.
    await launch(async (shell) => {
      assertEqual(await settledLoginForm(shell), { username: PLAYER.username, password: NEW_PASSWORD, ticked: true }, 'the form after the restart')
      await loginButton(shell)
      await expectPlayerFrame(shell)
    })
    const refused = await fetch(`${service}/api/auth/login`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ ...PLAYER, role: 'user' }),
    })
    assertEqual(refused.ok, false, 'the old password no longer signs in')
  },

  async 'a worker in the shell takes a paid order through to settled income'() {
    const player = await signedIn('user')
    const worker = await signedIn('worker')
    const asPlayer = (path, body) => api(path, { body, token: player.token })
    const asWorker = (path) => api(path, { token: worker.token })

    // The player composes and pays from the balance, as the composer does.
    const quote = await asPlayer('/api/catalog/quote', ORDER_BODY)
    const created = await asPlayer('/api/orders', { ...ORDER_BODY, expectedAmount: quote.amountCents / 100, requestId: randomUUID() })
    await asPlayer(`/api/orders/${created.id}/actions/payment`, { channel: 'wallet', expectedCents: quote.amountCents, requestId: randomUUID(), files: [] })
    const orderId = created.id
    assertEqual((await api(`/api/dev/orders/${orderId}`)).status, '待接单', 'the paid order waits in the pool')
    await ledgerGreen('paying')

    await launch(async (shell) => {
      await enterWorkspace(shell, worker.token, '/worker/pool/')
      await waitHeading(shell, '接单大厅', 30000)
      const row = `//*[(self::tr or @role='row') and contains(., '${orderId}')]`
      await click(shell, () => xpathElement(shell, `${row}//button[normalize-space()='立即接单']`), 'taking the order from the pool')
      await waitText(shell, '当前接单打手：测试打手。', { dialog: '确认接单' })
      await clickButton(shell, '确认接单', { dialog: '确认接单' })
      await waitFor(async () => (await shell.execute('return location.pathname + location.search')).includes(orderId), { timeout: 20000 })
      await waitHeading(shell, '订单工作台 · 测试打手')
      await ledgerGreen('taking')

      await clickButton(shell, '开始服务')
      await clickButton(shell, '确认开始', { dialog: '开始服务' })
      await waitHeading(shell, '服务正在进行中')
      await ledgerGreen('starting')

      await clickButton(shell, '更新进度')
      const progress = '更新服务进度'
      await fill(shell, '进度百分比', '60', { dialog: progress })
      await fill(shell, '本次进展', '已完成两局', { dialog: progress })
      await type(shell, await css(shell, 'input[type="file"]', { dialog: progress }), picture('stage.png'), { clear: false })
      await waitText(shell, 'stage.png', { dialog: progress })
      await clickButton(shell, '发布进度', { dialog: progress })
      await button(shell, '查看阶段凭证')
      await ledgerGreen('posting progress')

      await clickButton(shell, '提交结单')
      const completion = '提交结单'
      await fill(shell, '结单说明', '三局全部完成', { dialog: completion })
      await type(shell, await css(shell, 'input[type="file"]', { dialog: completion }),
        `${picture('result1.png')}\n${picture('result2.png', PNG2)}`, { clear: false })
      await waitText(shell, '已选 2 / 3 份', { dialog: completion })
      await clickButton(shell, '提交验收', { dialog: completion })
      await waitHeading(shell, '服务已提交，请查看结单凭证')
      await waitText(shell, '2份结单凭证')
      const evidence = (await api(`/api/dev/orders/${orderId}`))
      assertEqual(evidence.status, '待验收', 'the order after completion')
      await ledgerGreen('completing')

      // The player asks for more evidence; the worker's page follows by itself.
      await asPlayer(`/api/orders/${orderId}/actions/reject-completion`, { 补充类型: '补交凭证', 补充要求: '请补一张结算截图', files: [], requestId: randomUUID() })
      await clickButton(shell, '补充凭证')
      const resubmit = '补充结单凭证'
      await fill(shell, '补充说明', '补上结算截图', { dialog: resubmit })
      await type(shell, await css(shell, 'input[type="file"]', { dialog: resubmit }), picture('settle.png'), { clear: false })
      await waitText(shell, '已选 1 / 3 份', { dialog: resubmit })
      await clickButton(shell, '重新提交', { dialog: resubmit })
      await waitHeading(shell, '服务已提交，请查看结单凭证')
      await ledgerGreen('resubmitting')

      await asPlayer(`/api/orders/${orderId}/actions/acceptance`, { files: [], requestId: randomUUID() })
      await waitHeading(shell, '本次服务已完成')
      await ledgerGreen('acceptance')

      // Past the holding period the income is the worker's; the workbench shows it.
      const before = (await asWorker('/api/finance')).balance.netAvailable
      await api('/api/dev/clock/advance', { body: { seconds: 73 * 3600 } })
      const after = (await asWorker('/api/finance')).balance.netAvailable
      const order = (await asWorker('/api/orders')).find((entry) => entry.id === orderId)
      assert(order?.workerIncome?.netCents > 0, `the order carries the worker's income: ${JSON.stringify(order?.workerIncome)}`)
      assertEqual(after - before, order.workerIncome.netCents, 'the settled income')
      await ledgerGreen('settlement')
      await navigate(shell, '/worker/workbench/')
      await waitText(shell, `¥ ${(after / 100).toFixed(2)}`)
    })
  },

  async 'a player pays through the framed cashier, and a cashier address elsewhere is refused'() {
    const player = await signedIn('user')
    const { user } = await api('/api/auth/identities', { token: player.token })
    const booking = `sessionStorage.setItem('orvex:booking:${user.id}', ${JSON.stringify(JSON.stringify(BOOKING))})`
    await launch(async (shell) => {
      await enterWorkspace(shell, player.token, '/user/checkout/', booking)
      const orderId = await composeAndChooseAlipay(shell)
      const frame = await css(shell, 'iframe[title="支付宝官方支付二维码"]')
      const src = await shell.execute(`return document.querySelector('iframe[title="支付宝官方支付二维码"]').src`)
      assert(src.startsWith(`https://127.0.0.1:${tlsPort}/gateway.do?`), `the cashier address: ${src}`)
      await waitText(shell, '正在加载支付宝二维码…', { gone: true })

      // Inside the frame: the cashier from its HTTPS origin, with no way to the bridge.
      const before = await shell.execute('return location.href')
      await shell.post('/frame', { id: { 'element-6066-11e4-a52e-4f735466cecf': frame } })
      try {
        const inside = await shell.execute(`return { origin: location.origin, text: document.body.innerText, shell: typeof window.orvexShell }`)
        assertEqual(inside.origin, `https://127.0.0.1:${tlsPort}`, 'the frame origin')
        assert(inside.text.includes('支付宝收银台（测试）'), `the cashier page shows: ${inside.text}`)
        assertEqual(inside.shell, 'undefined', 'the bridge in the frame')
        const reached = await shell.executeAsync(`const done = arguments[0]
          const handler = window.webkit?.messageHandlers?.orvex
          if (!handler) return done('no handler')
          Promise.resolve(handler.postMessage({ secret: '', command: 'load_remembered_login', args: {} }))
            .then((answer) => done('answered: ' + answer), (error) => done('refused: ' + error))`)
        if (process.env.ORVEX_JOURNEY_TRACE) console.log('      from the frame:', reached)
        // The frame may find the message handler, but the shell answers it with a refusal.
        assert(reached === 'no handler' || /^answered: \{"error":/.test(reached), `a command from the frame was not refused: ${reached}`)
        // Its link out of the window goes nowhere: the frame may not navigate the window, and the
        // shell would refuse the address anyway.
        await shell.post(`/element/${Object.values(await shell.post('/element', { using: 'css selector', value: '#leave' }))[0]}/click`)
      } finally {
        await shell.post('/frame/parent', {})
      }
      const left = await waitFor(async () => {
        const href = await shell.execute('return location.href')
        return href !== before ? href : null
      }, { timeout: 3000, interval: 100 })
      assert(typeof left !== 'string', `the window followed the cashier's link to ${left}`)
      assertEqual(await shell.execute(`return !!document.querySelector('iframe[title="支付宝官方支付二维码"]')`), true, 'the cashier frame after its link')

      // The back office completes the attempt; the panel sees it and the result page shows.
      const attemptId = await shell.execute(`return document.querySelector('.orvex-payment__details p')?.textContent ?? ''`)
      assert(attemptId, 'the open attempt')
      await api(`/api/dev/payments/${attemptId}/pay`, { body: {} })
      await waitHeading(shell, '订单支付成功', 30000)
      assertEqual((await api(`/api/dev/orders/${orderId}`)).status, '待接单', 'the order after paying')
      await ledgerGreen('paying through the cashier')

      // A cashier address for another host, then for another mode, is never framed.
      await shell.execute(booking)
      await navigate(shell, '/user/checkout/')
      await composeAndChooseAlipay(shell, {
        framed: false,
        // The service's answer is rewritten in the page, as a hijacked or misconfigured one would be.
        beforeCreate: () => shell.execute(REWRITE_CASHIER),
      })
      for (const rewrite of ['host', 'mode']) {
        await shell.execute(`window.__cashierRewrite = arguments[0]`, [rewrite])
        await clickButton(shell, '二维码未显示？重新加载')
        await waitText(shell, CASHIER_REFUSED)
        assertEqual(await shell.execute(`return document.querySelectorAll('iframe').length`), 0, `a frame for a cashier of another ${rewrite}`)
      }
      // The service's own address, asked again, is framed.
      await shell.execute(`window.__cashierRewrite = ''`)
      await clickButton(shell, '二维码未显示？重新加载')
      await css(shell, 'iframe[title="支付宝官方支付二维码"]')
      await ledgerGreen('the refused addresses')
    })
  },
}

async function xpathElement(shell, xpath) {
  return Object.values(await shell.post('/element', { using: 'xpath', value: xpath }))[0]
}

/** On the composer: agree, submit, choose Alipay and open its attempt. Returns the order id. */
async function composeAndChooseAlipay(shell, { framed = true, beforeCreate } = {}) {
  await waitHeading(shell, '确认订单', 30000)
  await foldChatPopup(shell)
  const priced = await waitFor(() => shell.execute(`return /^¥\\d/.test(document.querySelector('.checkout__total dd')?.innerText ?? '')`), { timeout: 20000 })
  assert(priced === true, `the composer never priced the order${await whereAmI(shell)}`)
  await click(shell, () => choice(shell, '我已阅读并同意'), 'the agreement')
  await clickButton(shell, '提交订单并支付')
  await click(shell, () => choice(shell, '支付宝'), 'the Alipay channel')
  if (beforeCreate) await beforeCreate()
  // Against a sandbox on this machine the panel says it is a test payment.
  await clickButton(shell, ['生成支付二维码', '生成测试支付码'])
  const shown = await waitFor(() => shell.execute(`return document.querySelector('iframe[title="支付宝官方支付二维码"]') ? 'frame'
    : [...document.querySelectorAll('[role=alert]')].map((a) => a.textContent).join(' ') || null`), { timeout: 20000 })
  assertEqual(shown === 'frame' ? 'frame' : 'refused', framed ? 'frame' : 'refused', `the cashier (${shown})`)
  const order = await shell.execute(`return document.querySelector('.orvex-payment__order')?.textContent ?? ''`)
  const id = /订单 (\S+) ·/.exec(order)?.[1]
  assert(id, `the payment panel names its order: ${order}`)
  return id
}

await runJourneys(journeys, {
  only: process.env.ORVEX_JOURNEY_ONLY ?? '',
  async before() {
    await api('/api/dev/reset', { body: {} })
  },
  async run(journey, name) {
    const started = Date.now()
    try {
      await journey()
    } finally {
      console.log(`      ${name}: ${((Date.now() - started) / 1000).toFixed(1)} s`)
    }
  },
  async cleanup() {
    await driver.stop()
    await sandbox.stop()
    rmSync(dataHome, { recursive: true, force: true })
    rmSync(files, { recursive: true, force: true })
  },
})
