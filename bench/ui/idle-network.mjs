#!/usr/bin/env node
// Network cost of an idle, signed-in player page: every request the page makes to the service
// over a quiet stretch (default 120 s), per endpoint, against the count the polling intervals
// imply. Prints figures; it never passes or fails on them.
//
//   node bench/ui/idle-network.mjs [seconds]
//   ORVEX_SANDBOX_BIN   sandbox executable (default: the first orvex-sandbox under build/)
//   ORVEX_BENCH_UI_DIST use this UI build instead of building one (it must name the service
//                       origin given by ORVEX_BENCH_SERVICE_PORT)
//   ORVEX_BENCH_SERVICE_PORT, ORVEX_BENCH_UI_PORT  loopback ports (default: free ones)
import { execFileSync, spawn } from 'node:child_process'
import { mkdtempSync, rmSync, readdirSync, statSync } from 'node:fs'
import { createServer } from 'node:net'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'

const root = resolve(import.meta.dirname, '../..')
const uiDir = join(root, 'ui')
const requireUi = createRequire(join(uiDir, 'package.json'))
const { chromium } = requireUi('playwright-core')
const { serveStatic } = await import(join(uiDir, 'e2e/support/static-server.mjs'))

const seconds = Number(process.argv[2] ?? 120)

// Intervals of every poller an idle player page runs, in seconds. Workers and catalog ride on
// the 4.5 s cycle but at most every 30 s: the first tick 30 s after a full load is 31.5 s.
const EXPECTED = {
  'GET /api/orders': { every: 4.5, owner: 'workspace data' },
  'GET /api/workspace': { every: 4.5, owner: 'workspace data' },
  'GET /api/workers': { every: 31.5, owner: 'workspace data, full loads' },
  'GET /api/catalog': { every: 31.5, owner: 'workspace data, full loads' },
  'GET /api/promotions': { every: 18, owner: 'feature promotions' },
  'GET /api/gifts': { every: 18, owner: 'feature gifts' },
  'GET /api/applications': { every: 18, owner: 'feature applications' },
  'GET /api/banners': { every: 30, owner: 'feature banners' },
  'GET /api/auth/identities': { every: 5, owner: 'session gate identity check' },
  'GET /api/site-content': { every: 30, owner: 'site content' },
}

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer()
    server.once('error', fail)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => done(port))
    })
  })
}

function findSandbox() {
  if (process.env.ORVEX_SANDBOX_BIN) return process.env.ORVEX_SANDBOX_BIN
  const build = join(root, 'build')
  const stack = [build]
  while (stack.length) {
    const dir = stack.pop()
    let entries = []
    try {
      entries = readdirSync(dir)
    } catch {
      continue
    }
    for (const name of entries) {
      const path = join(dir, name)
      let info
      try {
        info = statSync(path)
      } catch {
        continue
      }
      if (info.isDirectory() && !name.startsWith('ui-') && name !== 'CMakeFiles') stack.push(path)
      else if (name === 'orvex-sandbox' && info.isFile() && info.mode & 0o100) return path
    }
  }
  throw new Error('no orvex-sandbox under build/; build it or set ORVEX_SANDBOX_BIN')
}

async function startSandbox(bin, port, uiOrigin) {
  const child = spawn(bin, ['--sandbox', '--seed', '--db', ':memory:', '--port', String(port), '--allow-origin', uiOrigin], { stdio: 'ignore' })
  const origin = `http://127.0.0.1:${port}`
  for (let i = 0; i < 200; i += 1) {
    if (child.exitCode !== null) throw new Error(`sandbox exited with ${child.exitCode}`)
    try {
      if ((await fetch(`${origin}/api/health`)).ok) return { child, origin }
    } catch {
      // not listening yet
    }
    await new Promise((done) => setTimeout(done, 100))
  }
  child.kill('SIGKILL')
  throw new Error('sandbox did not answer /api/health')
}

async function post(origin, path, body) {
  const response = await fetch(origin + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  if (!response.ok) throw new Error(`${path} answered ${response.status}`)
  return response.json()
}

const servicePort = Number(process.env.ORVEX_BENCH_SERVICE_PORT || (await freePort()))
const uiPort = Number(process.env.ORVEX_BENCH_UI_PORT || (await freePort()))
const uiOrigin = `http://127.0.0.1:${uiPort}`
const serviceOrigin = `http://127.0.0.1:${servicePort}`

let dist = process.env.ORVEX_BENCH_UI_DIST
let builtDist
if (!dist) {
  builtDist = mkdtempSync(join(tmpdir(), 'orvex-bench-ui-'))
  dist = builtDist
  console.error(`idle-network: building the UI for ${serviceOrigin}`)
  execFileSync('npx', ['vite', 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: uiDir,
    stdio: 'inherit',
    env: { ...process.env, VITE_ORVEX_SERVICE_ORIGIN: serviceOrigin },
  })
}

const sandbox = await startSandbox(findSandbox(), servicePort, uiOrigin)
const web = await serveStatic({ root: dist, port: uiPort, serviceOrigin })
const profile = mkdtempSync(join(tmpdir(), 'orvex-bench-profile-'))
let context
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.ORVEX_E2E_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 900 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  })
  const page = context.pages()[0] ?? (await context.newPage())
  const accounts = await (await fetch(`${serviceOrigin}/api/dev/accounts`)).json()
  const player = accounts.find((account) => account.role === 'user')
  const { token } = await post(serviceOrigin, '/api/dev/login', { username: player.username, role: 'user' })
  await page.addInitScript({
    content: `if (!sessionStorage.getItem('bench:seeded')) { sessionStorage.setItem('bench:seeded', '1'); sessionStorage.setItem('orvex:session:user', ${JSON.stringify(token)}); }`,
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

  await page.goto(`${uiOrigin}/user/hall/`)
  await page.getByRole('heading', { name: '服务大厅', level: 1 }).waitFor({ timeout: 30_000 })
  // Let the start-up loads settle, then count a quiet stretch.
  await page.waitForTimeout(5_000)
  counting = true
  const t0 = Date.now()
  await page.waitForTimeout(seconds * 1000)
  counting = false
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
    const expected = EXPECTED[key] ? 60 / EXPECTED[key].every : 0
    const meanBytes = entries.length ? bytes / entries.length : 0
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
  console.log(`idle signed-in player page, ${(elapsedMin * 60).toFixed(0)} s counted (after 5 s settling)`)
  console.log(`${pad('endpoint', 30)}${'req/min'.padStart(8)}${'implied'.padStart(8)}${'ratio'.padStart(8)}${'KiB/min'.padStart(9)}${'min gap s'.padStart(10)}  overlaps  owner`)
  for (const row of rows) {
    const ratio = row.expected ? row.perMin / row.expected : Infinity
    const gap = Number.isFinite(row.minGap) ? row.minGap.toFixed(2) : '-'
    console.log(`${pad(row.key, 30)}${num(row.perMin)}${num(row.expected)}${row.expected ? num(ratio) : '       -'}${(row.bytesPerMin / 1024).toFixed(2).padStart(9)}${gap.padStart(10)}  ${String(row.overlaps).padStart(8)}  ${row.owner}`)
  }
  console.log(`polls: ${totalRequests.toFixed(2)} req/min against ${expectedRequests.toFixed(2)} implied (ratio ${(totalRequests / expectedRequests).toFixed(3)}); ${(totalBytes / 1024).toFixed(2)} KiB/min received against ${(expectedBytes / 1024).toFixed(2)} implied at the observed answer sizes (ratio ${(totalBytes / expectedBytes).toFixed(3)})`)
  console.log(`CORS preflights: ${preflightRequests.toFixed(2)} req/min, ${(preflightBytes / 1024).toFixed(2)} KiB/min received`)
  console.log(`everything: ${(totalRequests + preflightRequests).toFixed(2)} req/min (ratio ${((totalRequests + preflightRequests) / expectedRequests).toFixed(3)} to the implied polls), ${((totalBytes + preflightBytes) / 1024).toFixed(2)} KiB/min`)
} finally {
  await context?.close()
  await web.close()
  sandbox.child.kill('SIGTERM')
  rmSync(profile, { recursive: true, force: true })
  if (builtDist) rmSync(builtDist, { recursive: true, force: true })
}
