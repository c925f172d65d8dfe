#!/usr/bin/env node
// View switching in Chromium: a signed-in player moves through every player page, several
// rounds, and each switch is timed from the click (or, for pages no control of the frame leads
// to without a subject, the navigation call a click makes) to the first frame painted after the
// page's view is on screen. Prints p50/p95 per round kind; never passes or fails on them.
//
//   node bench/ui/view-switch.mjs [rounds] [worker]      (environment: see support.mjs;
//   ORVEX_BENCH_FIRST_LOOK_MS: the pause on the first page before the first switch, default 3000;
//   ORVEX_BENCH_TRACE=file: record a Chromium performance trace of the switches into the file and
//   print where the renderer's main thread spent its time; ORVEX_BENCH_PROFILE=file: a CPU profile
//   of the switches and the functions with the most self time)
// With "worker" the seeded worker moves through every worker page instead.
import { writeFileSync } from 'node:fs'
import { signedIn, startProfile } from './support.mjs'

const rounds = Number(process.argv[2] ?? 5)
const workspace = process.argv[3] === 'worker' ? 'worker' : 'user'

// Page id, route path, and the sidebar or top-bar control that leads there (none: navigate).
const PLAYER_PAGES = [
  ['U01', 'hall', { nav: '首页' }],
  ['U02', 'service', { nav: '服务大厅' }],
  ['U05', 'workers', { nav: '实力打手' }],
  ['U17', 'play-menu', { nav: '玩法菜单' }],
  ['U14', 'benefits', { nav: '活动中心' }],
  ['U07', 'orders', { nav: '我的订单' }],
  ['U12', 'notifications', { nav: '消息中心' }],
  ['U13', 'profile', { nav: '个人中心' }],
  ['U11', 'favorites', { nav: '收藏与评价' }],
  ['U10', 'aftersales', { nav: '售后中心' }],
  ['U18', 'application', { nav: '打手入驻' }],
  ['U03', 'checkout', { button: '快速下单' }],
  ['U08', 'order', {}],
  ['U04', 'payment', {}],
  ['U09', 'chat', {}],
  ['U06', 'worker', {}],
]

const WORKER_PAGES = [
  ['W01', 'workbench', { nav: '工作台' }],
  ['W02', 'pool', { nav: '接单大厅' }],
  ['W03', 'orders', { nav: '我的订单' }],
  ['W04', 'order', { nav: '订单工作台' }],
  ['W05', 'chat', { nav: '订单沟通' }],
  ['W07', 'profile', { nav: '服务资料' }],
  ['W10', 'ratings', { nav: '评价与申诉' }],
  ['W12', 'notifications', { nav: '消息中心' }],
  ['W08', 'income', { nav: '收入明细' }],
  ['W09', 'withdrawals', { nav: '提现记录' }],
  ['W11', 'deposit', { nav: '保证金' }],
  ['W13', 'gifts', { nav: '收到的礼物' }],
]

const PAGES = workspace === 'worker' ? WORKER_PAGES : PLAYER_PAGES
const START = workspace === 'worker' ? ['W01', 'workbench'] : ['U01', 'hall']

const { page, context, uiOrigin, close } = await signedIn('view-switch', workspace)
const tracePath = process.env.ORVEX_BENCH_TRACE
try {
  await page.goto(`${uiOrigin}/${workspace}/${START[1]}/`)
  await page.locator(`main[data-page="${START[0]}"]`).waitFor({ timeout: 30_000 })
  await page.getByText(/正在读取服务数据/).waitFor({ state: 'detached', timeout: 30_000 })
  // A person looks at the first page for a moment before the first click; the frame fetches the
  // other pages' views while idle meanwhile.
  await page.waitForTimeout(Number(process.env.ORVEX_BENCH_FIRST_LOOK_MS ?? 3_000))

  // Runs in the page: start the switch, then wait for the view to be on screen (its page id on
  // the main area, no view chunk loading) and for the next painted frame.
  const switchTo = (args) => page.evaluate(async ({ id, path, nav, button, workspace }) => {
    const started = performance.now()
    if (nav) [...document.querySelectorAll('nav[aria-label="主导航"] a')].find((a) => a.textContent.trim() === nav).click()
    else if (button) [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === button).click()
    else {
      history.pushState(null, '', `/${workspace}/${path}/`)
      window.dispatchEvent(new Event('orvex:navigate'))
    }
    await new Promise((done) => {
      const check = () => {
        const main = document.querySelector(`main[data-page="${id}"]`)
        if (main && !main.textContent.includes('正在打开页面')) requestAnimationFrame(() => setTimeout(done, 0))
        else requestAnimationFrame(check)
      }
      check()
    })
    return performance.now() - started
  }, args)

  const cdp = tracePath ? await context.newCDPSession(page) : null
  if (cdp) {
    await cdp.send('Tracing.start', {
      transferMode: 'ReturnAsStream',
      traceConfig: { includedCategories: ['devtools.timeline', 'v8.execute', 'blink.user_timing', 'loading'] },
    })
  }

  const profile = process.env.ORVEX_BENCH_PROFILE ? await startProfile(context, page, process.env.ORVEX_BENCH_PROFILE) : null
  const first = []
  const later = []
  for (let round = 0; round < rounds; round += 1) {
    for (const [id, path, how] of PAGES) {
      const ms = await switchTo({ id, path, workspace, ...how })
      ;(round === 0 ? first : later).push({ path, ms })
    }
  }

  if (cdp) await summariseTrace(cdp)
  if (profile) await profile.stop()

  const quantile = (values, q) => {
    const sorted = [...values].sort((a, b) => a - b)
    return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
  }
  const line = (label, samples) => {
    const ms = samples.map((sample) => sample.ms)
    console.log(`${label.padEnd(34)} n=${String(ms.length).padStart(3)}  p50 ${quantile(ms, 0.5).toFixed(1).padStart(6)} ms  p95 ${quantile(ms, 0.95).toFixed(1).padStart(6)} ms  max ${Math.max(...ms).toFixed(1).padStart(6)} ms`)
  }
  console.log(`view switches, click -> settled render, ${PAGES.length} ${workspace === 'worker' ? 'worker' : 'player'} pages x ${rounds} rounds (headless Chromium)`)
  line('first visit (view chunks load)', first)
  if (later.length) line('later visits', later)
  line('all', [...first, ...later])
  const slowest = [...first, ...later].sort((a, b) => b.ms - a.ms).slice(0, 3)
  console.log(`slowest: ${slowest.map((sample) => `${sample.path} ${sample.ms.toFixed(1)} ms`).join(', ')}`)
} finally {
  await close()
}

/** Ends the trace, writes it out and prints the main thread's time by kind of work and its longest tasks. */
async function summariseTrace(cdp) {
  const complete = new Promise((done) => cdp.once('Tracing.tracingComplete', done))
  await cdp.send('Tracing.end')
  const { stream } = await complete
  let text = ''
  for (;;) {
    const chunk = await cdp.send('IO.read', { handle: stream })
    text += chunk.base64Encoded ? Buffer.from(chunk.data, 'base64').toString() : chunk.data
    if (chunk.eof) break
  }
  await cdp.send('IO.close', { handle: stream })
  writeFileSync(tracePath, text)
  const parsed = JSON.parse(text)
  const events = Array.isArray(parsed) ? parsed : parsed.traceEvents
  const main = events.find((event) => event.name === 'thread_name' && event.args?.name === 'CrRendererMain')
  const onMain = events.filter((event) => main && event.pid === main.pid && event.tid === main.tid && event.ph === 'X' && event.dur)
  const kinds = { FunctionCall: 'script', EvaluateScript: 'script', 'v8.compile': 'compile', 'v8.compileModule': 'compile', UpdateLayoutTree: 'style', Layout: 'layout', Paint: 'paint', PrePaint: 'paint', ParseHTML: 'parse' }
  const totals = new Map()
  for (const event of onMain) {
    const kind = kinds[event.name]
    if (kind) totals.set(kind, (totals.get(kind) ?? 0) + event.dur / 1000)
  }
  const tasks = onMain.filter((event) => event.name === 'RunTask').map((event) => event.dur / 1000).sort((a, b) => b - a)
  console.log(`trace: ${tracePath}`)
  console.log(`main thread by kind (ms): ${[...totals].sort((a, b) => b[1] - a[1]).map(([kind, ms]) => `${kind} ${ms.toFixed(0)}`).join(', ')}`)
  console.log(`longest tasks (ms): ${tasks.slice(0, 8).map((ms) => ms.toFixed(1)).join(', ')}; tasks over 50 ms: ${tasks.filter((ms) => ms > 50).length}`)
}
