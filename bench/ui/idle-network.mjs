#!/usr/bin/env node
// Network cost of an idle, signed-in player page: every request the page makes to the service
// over a quiet stretch (default 120 s), per endpoint and CORS preflights apart, against the
// count the polling intervals imply; and the React commits the page makes meanwhile (an idle
// poll with unchanged data should draw nothing). Prints figures; it never passes or fails on them.
//
//   node bench/ui/idle-network.mjs [seconds] [worker]     (environment: see support.mjs)
// With "worker" the page is the seeded worker's workbench, with the order alerts running.
import { signedIn } from './support.mjs'

const seconds = Number(process.argv[2] ?? 120)
const workspace = process.argv[3] === 'worker' ? 'worker' : 'user'

// Intervals of every poller an idle player page runs, in seconds. Workers and catalog ride on
// the 4.5 s cycle but at most every 30 s: the first tick 30 s after a full load is 31.5 s.
const PLAYER_EXPECTED = {
  'GET /api/orders': { every: 4.5, owner: 'workspace data' },
  'GET /api/workspace': { every: 4.5, owner: 'workspace data' },
  'GET /api/workers': { every: 31.5, owner: 'workspace data, full loads' },
  'GET /api/catalog': { every: 31.5, owner: 'workspace data, full loads' },
  // Feature data (promotions, banners, gifts, applications) is polled by the views that show
  // it; the hall page has no such view yet.
  'GET /api/auth/identities': { every: 5, owner: 'session gate identity check' },
  'GET /api/site-content': { every: 30, owner: 'site content' },
}

// The worker's workbench: the alerts wait 3.5 s after each poll ends (so the interval is that
// plus the answer's time, counted here as the observed minimum gap); the qualification checks
// every 30 s on its 5 s tick, the workbench's finance every 15 s.
const WORKER_EXPECTED = {
  'GET /api/orders': { every: 4.5, owner: 'workspace data' },
  'GET /api/workspace': { every: 4.5, owner: 'workspace data' },
  'GET /api/workers': { every: 31.5, owner: 'workspace data, full loads' },
  'GET /api/auth/identities': { every: 5, owner: 'session gate identity check' },
  'GET /api/site-content': { every: 30, owner: 'site content' },
  'GET /api/worker-order-alerts': { every: 3.5, owner: 'order alerts', afterEnd: true },
  'GET /api/worker/realname': { every: 30, owner: 'qualification' },
  'GET /api/finance': { every: 15, owner: 'workbench finance (feature data)' },
}

const EXPECTED = workspace === 'worker' ? WORKER_EXPECTED : PLAYER_EXPECTED

const { page, context, uiOrigin, serviceOrigin, close } = await signedIn('idle-network', workspace)
try {
  // React reports every commit to a devtools hook when one is present, production builds too.
  await page.addInitScript({
    content: `window.__orvexCommits = 0; window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = { renderers: new Map(), supportsFiber: true, isDisabled: false,
      inject() { return 1 }, onCommitFiberRoot() { window.__orvexCommits += 1 }, onCommitFiberUnmount() {}, onPostCommitFiberRoot() {},
      onScheduleFiberRoot() {}, checkDCE() {} };`,
  })

  // Every request the page makes to the service, preflights included, with bytes on the wire.
  const cdp = await context.newCDPSession(page)
  await cdp.send('Network.enable')
  const started = new Map()
  const done = []
  let counting = false
  cdp.on('Network.requestWillBeSent', ({ requestId, request, type, timestamp }) => {
    if (!counting || !request.url.startsWith(serviceOrigin)) return
    const url = new URL(request.url)
    started.set(requestId, { key: `${request.method} ${url.pathname}`, preflight: type === 'Preflight', start: timestamp, bytesOut: (request.postData?.length ?? 0) })
  })
  // Preflight answers report no encoded length; their header text is their size on the wire.
  const headerBytes = new Map()
  cdp.on('Network.responseReceivedExtraInfo', ({ requestId, headersText }) => {
    if (headersText) headerBytes.set(requestId, headersText.length)
  })
  cdp.on('Network.loadingFinished', ({ requestId, timestamp, encodedDataLength }) => {
    const entry = started.get(requestId)
    if (!entry) return
    started.delete(requestId)
    done.push({ ...entry, end: timestamp, bytesIn: encodedDataLength || headerBytes.get(requestId) || 0 })
    headerBytes.delete(requestId)
  })
  cdp.on('Network.loadingFailed', ({ requestId, timestamp }) => {
    const entry = started.get(requestId)
    if (!entry) return
    started.delete(requestId)
    done.push({ ...entry, end: timestamp, bytesIn: 0, failed: true })
  })

  await page.goto(`${uiOrigin}/${workspace === 'worker' ? 'worker/workbench' : 'user/hall'}/`)
  await page.getByRole('heading', workspace === 'worker' ? { name: /^你好，/ } : { name: '服务大厅', level: 1 }).waitFor({ timeout: 30_000 })
  // Let the start-up loads settle, then count a quiet stretch.
  await page.waitForTimeout(5_000)
  counting = true
  const commitsBefore = await page.evaluate(() => window.__orvexCommits)
  const t0 = Date.now()
  await page.waitForTimeout(seconds * 1000)
  counting = false
  const commits = (await page.evaluate(() => window.__orvexCommits)) - commitsBefore
  const elapsedMin = (Date.now() - t0) / 60_000

  const byKey = new Map()
  for (const entry of done) {
    const key = entry.preflight ? `OPTIONS ${entry.key.split(' ')[1]}` : entry.key
    if (!byKey.has(key)) byKey.set(key, [])
    byKey.get(key).push(entry)
  }

  const rows = []
  let totalRequests = 0
  let totalBytes = 0
  let preflightRequests = 0
  let preflightBytes = 0
  let expectedRequests = 0
  let expectedBytes = 0
  const keys = new Set([...Object.keys(EXPECTED), ...byKey.keys()])
  for (const key of keys) {
    const entries = (byKey.get(key) ?? []).sort((a, b) => a.start - b.start)
    const bytes = entries.reduce((sum, entry) => sum + entry.bytesIn + entry.bytesOut, 0)
    const perMin = entries.length / elapsedMin
    const meanBytes = entries.length ? bytes / entries.length : 0
    // A poll that waits after the previous one ended cannot come more often than its wait plus
    // its own duration.
    const meanDuration = entries.length ? entries.reduce((sum, entry) => sum + entry.end - entry.start, 0) / entries.length : 0
    const every = EXPECTED[key] ? EXPECTED[key].every + (EXPECTED[key].afterEnd ? meanDuration : 0) : 0
    const expected = every ? 60 / every : 0
    let overlaps = 0
    let minGap = Infinity
    for (let i = 1; i < entries.length; i += 1) {
      if (entries[i].start < entries[i - 1].end) overlaps += 1
      minGap = Math.min(minGap, entries[i].start - entries[i - 1].start)
    }
    if (key.startsWith('OPTIONS ')) {
      preflightRequests += perMin
      preflightBytes += bytes / elapsedMin
    } else {
      totalRequests += perMin
      totalBytes += bytes / elapsedMin
    }
    expectedRequests += expected
    expectedBytes += expected * meanBytes
    const owner = EXPECTED[key]?.owner ?? (key.startsWith('OPTIONS ') ? 'CORS preflight' : 'unexpected')
    rows.push({ key, perMin, expected, bytesPerMin: bytes / elapsedMin, overlaps, minGap, owner })
  }
  rows.sort((a, b) => b.perMin - a.perMin)

  const pad = (text, width) => String(text).padEnd(width)
  const num = (value, digits = 2) => value.toFixed(digits).padStart(8)
  console.log(`idle signed-in ${workspace === 'worker' ? 'worker' : 'player'} page, ${(elapsedMin * 60).toFixed(0)} s counted (after 5 s settling)`)
  console.log(`${pad('endpoint', 30)}${'req/min'.padStart(8)}${'implied'.padStart(8)}${'ratio'.padStart(8)}${'KiB/min'.padStart(9)}${'min gap s'.padStart(10)}  overlaps  owner`)
  for (const row of rows) {
    const ratio = row.expected ? row.perMin / row.expected : Infinity
    const gap = Number.isFinite(row.minGap) ? row.minGap.toFixed(2) : '-'
    console.log(`${pad(row.key, 30)}${num(row.perMin)}${num(row.expected)}${row.expected ? num(ratio) : '       -'}${(row.bytesPerMin / 1024).toFixed(2).padStart(9)}${gap.padStart(10)}  ${String(row.overlaps).padStart(8)}  ${row.owner}`)
  }
  console.log(`polls: ${totalRequests.toFixed(2)} req/min against ${expectedRequests.toFixed(2)} implied (ratio ${(totalRequests / expectedRequests).toFixed(3)}); ${(totalBytes / 1024).toFixed(2)} KiB/min received against ${(expectedBytes / 1024).toFixed(2)} implied at the observed answer sizes (ratio ${(totalBytes / expectedBytes).toFixed(3)})`)
  console.log(`CORS preflights: ${preflightRequests.toFixed(2)} req/min, ${(preflightBytes / 1024).toFixed(2)} KiB/min received`)
  const workspacePolls = (byKey.get('GET /api/orders') ?? []).length
  console.log(`React commits: ${commits} in the quiet stretch, ${workspacePolls ? (commits / workspacePolls).toFixed(2) : '-'} per workspace poll (${workspacePolls} polls; the data did not change)`)
  console.log(`everything: ${(totalRequests + preflightRequests).toFixed(2)} req/min (ratio ${((totalRequests + preflightRequests) / expectedRequests).toFixed(3)} to the implied polls), ${((totalBytes + preflightBytes) / 1024).toFixed(2)} KiB/min`)
} finally {
  await close()
}
