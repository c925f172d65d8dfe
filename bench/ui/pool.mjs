#!/usr/bin/env node
// The worker's pool with many open orders (2,000 by default, paid through the service by the
// seeded player across the four services and servers): the first render once the order list
// has arrived, then each filter change — service type, server, minimum amount per keystroke,
// the table search per keystroke, the status tabs — until the next painted frame, and the
// re-render when a poll brings one changed order. Prints p50/p95; never passes or fails on them.
//
//   node bench/ui/pool.mjs [orders] [rounds]      (environment: see support.mjs;
//   ORVEX_BENCH_PROFILE=file: record a CPU profile of the filter changes and the polls into the
//   file and print the functions with the most self time; build the UI unminified to read them)
import { signedIn, post, startProfile } from './support.mjs'

const ORDERS = Number(process.argv[2] ?? 2000)
const rounds = Number(process.argv[3] ?? 5)

const SERVICES = [
  ['escort-dam', '标准单人'],
  ['practice-aim', '单人陪练'],
  ['missions-season', '任务一份'],
  ['squad-four', '欢乐四排'],
]
const SERVERS = ['PC端 · QQ区', 'PC端 · 微信区', '移动端 · QQ区', '移动端 · 微信区']

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
}
const line = (label, ms) =>
  console.log(`${label.padEnd(42)} n=${String(ms.length).padStart(3)}  p50 ${quantile(ms, 0.5).toFixed(1).padStart(6)} ms  p95 ${quantile(ms, 0.95).toFixed(1).padStart(6)} ms  max ${Math.max(...ms).toFixed(1).padStart(6)} ms`)

async function call(origin, path, token, body) {
  const response = await fetch(origin + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await response.text()
  if (!response.ok) throw new Error(`${path} answered ${response.status}: ${text}`)
  return text ? JSON.parse(text) : null
}

async function seedPool(origin) {
  const accounts = await (await fetch(`${origin}/api/dev/accounts`)).json()
  const player = accounts.find((account) => account.role === 'user')
  const { token } = await post(origin, '/api/dev/login', { username: player.username, role: 'user' })
  const attempt = await call(origin, '/api/channels/payments', token, {
    kind: 'recharge', amountCents: 100_000_000, expectedBonusCents: 0, channel: 'alipay', requestId: 'bench-pool-recharge',
  })
  await post(origin, `/api/dev/payments/${attempt.id}/pay`, {})
  let next = 0
  const one = async (n) => {
    const [serviceId, packageName] = SERVICES[n % SERVICES.length]
    const body = {
      serviceId, packageName, nick: `大厅${n}`, gameUid: `UID${n}`, server: SERVERS[Math.floor(n / 4) % SERVERS.length],
      quantity: 1 + (n % 3), requiredWorkers: n % 5 === 4 ? 2 : 1, urgent: false, coupon: false,
      desired: '平台推荐 · 更快接单', when: '立即开始 · 支付后匹配', note: n % 7 === 0 ? '需要语音沟通' : '',
    }
    // The player's spending moves their membership (and the price) while others are ordered
    // alongside, so a stale quote is asked again.
    let quote, order
    for (let attempt = 0; !order; attempt += 1) {
      quote = await call(origin, '/api/catalog/quote', token, body)
      order = await call(origin, '/api/orders', token, { ...body, expectedAmount: quote.amountCents / 100, requestId: `bench-pool-${n}-${attempt}` })
        .catch((error) => {
          if (attempt < 5 && String(error.message).includes('price_changed')) return null
          throw error
        })
    }
    await call(origin, `/api/orders/${order.id}/actions/payment`, token, {
      channel: 'wallet', expectedCents: quote.amountCents, files: [], requestId: `bench-pool-pay-${n}`,
    })
    return order.id
  }
  const ids = new Array(ORDERS)
  await Promise.all(Array.from({ length: 6 }, async () => {
    while (next < ORDERS) {
      const n = next++
      ids[n] = await one(n)
    }
  }))
  return { ids }
}

const { page, context, serviceOrigin, uiOrigin, close } = await signedIn('pool', 'worker')
const profilePath = process.env.ORVEX_BENCH_PROFILE
try {
  const seeded = Date.now()
  const { ids } = await seedPool(serviceOrigin)
  console.error(`pool: ${ids.length} open orders paid in ${((Date.now() - seeded) / 1000).toFixed(1)} s`)
  const main = page.getByRole('main', { name: '打手端' })
  // Every poll's timing entry is kept (the default buffer holds 250).
  await page.addInitScript({ content: 'performance.setResourceTimingBufferSize(100000)' })

  // Painted: React has committed the change (discrete events flush before the next task) and
  // the frame after it has been produced.
  const PAINTED = `new Promise((done) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = () => done(); c.port2.postMessage(0) }))`

  // First render: from the order list's arrival to the frame with the pool's figures and rows.
  const firstRender = []
  for (let round = 0; round < rounds; round += 1) {
    await page.goto(`${uiOrigin}/worker/pool/`)
    const ms = await page.evaluate(async ({ expected, painted }) => {
      const wait = new Function(`return ${painted}`)
      await new Promise((done) => {
        const check = () => {
          const stat = [...document.querySelectorAll('main *')].find((el) => {
            const figures = el.childElementCount === 0 ? /^(\d+) \/ \d+$/.exec(el.textContent ?? '') : null
            return figures !== null && Number(figures[1]) >= expected
          })
          if (stat && document.querySelector('tbody tr')) done()
          else requestAnimationFrame(check)
        }
        check()
      })
      await wait()
      const arrived = performance.getEntriesByType('resource')
        .filter((entry) => new URL(entry.name).pathname === '/api/orders')
        .reduce((first, entry) => (first === 0 ? entry.responseEnd : Math.min(first, entry.responseEnd)), 0)
      return performance.now() - arrived
    }, { expected: ids.length, painted: PAINTED })
    firstRender.push(ms)
  }

  const timed = (handle, act) => page.evaluate(async ({ el, painted, act }) => {
    const wait = new Function(`return ${painted}`)
    const started = performance.now()
    if (act.kind === 'click') el.click()
    else {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set
      setter.call(el, act.value)
      el.dispatchEvent(new Event('input', { bubbles: true }))
    }
    await wait()
    return performance.now() - started
  }, { el: handle, painted: PAINTED, act })

  async function choose(label, option) {
    await main.getByRole('combobox', { name: label }).click()
    const handle = await page.getByRole('listbox').getByRole('option', { name: option, exact: true }).elementHandle({ timeout: 20_000 })
    return timed(handle, { kind: 'click' })
  }

  // The filters' own options, each visited once per round and back to "all" (the first).
  async function optionsOf(label) {
    await main.getByRole('combobox', { name: label }).click()
    const listbox = page.getByRole('listbox')
    await listbox.getByRole('option').first().waitFor({ timeout: 20_000 })
    const texts = (await listbox.getByRole('option').allTextContents()).map((text) => text.trim())
    await page.keyboard.press('Escape')
    return [...texts.slice(1), texts[0]]
  }
  const types = [], servers = [], amounts = [], search = [], tabs = []
  const typeOptions = await optionsOf('服务类型')
  const serverOptions = await optionsOf('服务区服')
  console.error(`pool: filters ${typeOptions.join('、')} / ${serverOptions.join('、')}`)
  await main.getByRole('button', { name: /^更多筛选/ }).click()
  const profile = profilePath ? await startProfile(context, page, profilePath) : null
  const amount = await main.getByRole('spinbutton', { name: '订单最低金额' }).elementHandle()
  const searchBox = await main.getByRole('searchbox', { name: '搜索编号、名称或关键词' }).elementHandle()
  for (let round = 0; round < rounds; round += 1) {
    for (const option of typeOptions) types.push(await choose('服务类型', option))
    for (const option of serverOptions) servers.push(await choose('服务区服', option))
    for (const value of ['1', '15', '150', '15', '1', '']) amounts.push(await timed(amount, { kind: 'type', value }))
    for (const value of ['移', '移动', '移动端', '移动', '移', '']) search.push(await timed(searchBox, { kind: 'type', value }))
    for (const name of ['待打手确认', '待接单', '全部']) {
      const tab = await main.getByRole('button', { name, exact: true }).elementHandle()
      tabs.push(await timed(tab, { kind: 'click' }))
    }
  }

  // A poll that brings one changed order (another worker takes one seat of a two-person
  // order, which stays in the pool): from the list's arrival to the painted frame.
  const polls = []
  const workers = (await (await fetch(`${serviceOrigin}/api/dev/accounts`)).json()).filter((account) => account.role === 'worker')
  const rival = await post(serviceOrigin, '/api/dev/login', { username: workers[workers.length - 1].username, role: 'worker' })
  await call(serviceOrigin, '/api/auth/switch', rival.token, { role: 'worker' })
  await fetch(`${serviceOrigin}/api/dev/workers/${rival.user.id}/qualification`, {
    method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ certifiedServices: ['战术护航', '组队陪练', '任务协助', '多人组队'] }),
  })
  for (let round = 0; round < rounds && 5 * round + 4 < ids.length; round += 1) {
    const before = await page.evaluate(() => performance.getEntriesByType('resource').filter((e) => new URL(e.name).pathname === '/api/orders').length)
    await call(serviceOrigin, `/api/orders/${ids[5 * round + 4]}/actions/accept`, rival.token, { files: [], requestId: `bench-take-${round}` })
    const ms = await page.evaluate(async ({ before, painted }) => {
      const wait = new Function(`return ${painted}`)
      const entries = () => performance.getEntriesByType('resource').filter((e) => new URL(e.name).pathname === '/api/orders')
      while (entries().length <= before) await new Promise((done) => setTimeout(done, 20))
      const arrived = entries()[before].responseEnd
      await wait()
      return performance.now() - arrived
    }, { before, painted: PAINTED })
    polls.push(ms)
  }

  if (profile) await profile.stop()

  console.log(`pool with ${ids.length} open orders (headless Chromium, wide layout)`)
  line('first render after the list arrives', firstRender)
  line('filter 服务类型 → painted', types)
  line('filter 服务区服 → painted', servers)
  line('订单最低金额 per keystroke → painted', amounts)
  line('table search per keystroke → painted', search)
  line('status tab → painted', tabs)
  line('poll with one order changed → painted', polls)
  const all = [...types, ...servers, ...amounts, ...search, ...tabs]
  line('all filter changes', all)
} finally {
  await close()
}

