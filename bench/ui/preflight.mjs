#!/usr/bin/env node
// CORS preflights of an idle, signed-in player page, counted where they arrive: a counting
// proxy stands between the page and the sandbox, so both engines are measured the same way:
// headless Chromium, and WebKitGTK (the shell's engine) through MiniBrowser under
// WebKitWebDriver. Prints per-minute counts against the minimum the polling intervals imply
// (one request per poll, no preflight); never passes or fails on them.
//
//   node bench/ui/preflight.mjs [seconds] [chromium|webkit|both]
//   Binds the development origin 127.0.0.1:8743 and WebDriver port 4444: run it under
//   flock /tmp/orvex-e2e.lock. Needs xvfb-run and WebKitWebDriver for WebKit.
import { execFileSync, spawn } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { createServer, request } from 'node:http'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { findSandbox, freePort, post, startSandbox } from './support.mjs'

const seconds = Number(process.argv[2] ?? 90)
const engines = (process.argv[3] ?? 'both') === 'both' ? ['chromium', 'webkit'] : [process.argv[3]]
const root = resolve(import.meta.dirname, '../..')
const uiDir = join(root, 'ui')
const { chromium } = createRequire(join(uiDir, 'package.json'))('playwright-core')
const { serveStatic } = await import(join(uiDir, 'e2e/support/static-server.mjs'))
const MINIBROWSER = process.env.ORVEX_MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'

// Requests per minute an idle player page needs at least: workspace data every 4.5 s (orders,
// workspace), workers and catalog every 31.5 s, identity check every 5 s, site content every 30 s.
const IMPLIED_PER_MIN = 2 * (60 / 4.5) + 2 * (60 / 31.5) + 60 / 5 + 60 / 30

/** Forwards everything to the sandbox and counts what arrives, OPTIONS apart. */
function countingProxy(port, target) {
  const counts = { requests: 0, preflights: 0, counting: false }
  const server = createServer((req, res) => {
    if (counts.counting) {
      if (req.method === 'OPTIONS') counts.preflights += 1
      else counts.requests += 1
    }
    const forward = request({ host: '127.0.0.1', port: target, path: req.url, method: req.method, headers: req.headers }, (answer) => {
      res.writeHead(answer.statusCode ?? 502, answer.headers)
      answer.pipe(res)
    })
    forward.on('error', () => res.writeHead(502).end())
    req.pipe(forward)
  })
  return new Promise((done) => server.listen(port, '127.0.0.1', () => done({ counts, close: () => new Promise((r) => server.close(r)) })))
}

async function webdriver(method, base, path, body) {
  const response = await fetch(base + path, { method, headers: body ? { 'content-type': 'application/json' } : {}, body: body ? JSON.stringify(body) : undefined })
  const json = await response.json().catch(() => ({}))
  if (!response.ok) throw new Error(`${method} ${path}: ${json.value?.message ?? response.status}`)
  return json.value
}

async function chromiumPage(url, token) {
  const profile = mkdtempSync(join(tmpdir(), 'orvex-bench-profile-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.ORVEX_E2E_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  })
  const page = context.pages()[0] ?? (await context.newPage())
  await page.addInitScript({ content: `sessionStorage.setItem('orvex:session:user', ${JSON.stringify(token)})` })
  await page.goto(url)
  await page.locator('main[data-page="U01"]').waitFor({ timeout: 30_000 })
  return async () => {
    await context.close()
    rmSync(profile, { recursive: true, force: true })
  }
}

// MiniBrowser under Xvfb through WebKitWebDriver: the same engine (and network process) as the shell.
async function webkitPage(url, token) {
  const xvfb = spawn('xvfb-run', ['-a', '-s', '-screen 0 1280x900x24', 'WebKitWebDriver', '--port=4444'], { stdio: 'ignore', detached: true })
  const base = 'http://127.0.0.1:4444'
  for (let i = 0; i < 100; i += 1) {
    try {
      if ((await fetch(`${base}/status`)).ok) break
    } catch {
      // not listening yet
    }
    await sleep(100)
  }
  const session = await webdriver('POST', base, '/session', {
    capabilities: { alwaysMatch: { browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } },
  })
  const at = `/session/${session.sessionId}`
  await webdriver('POST', base, `${at}/url`, { url })
  await webdriver('POST', base, `${at}/execute/sync`, { script: `sessionStorage.setItem('orvex:session:user', arguments[0]); location.reload()`, args: [token] })
  for (let i = 0; i < 300; i += 1) {
    const ready = await webdriver('POST', base, `${at}/execute/sync`, { script: `return !!document.querySelector('main[data-page="U01"]')`, args: [] }).catch(() => false)
    if (ready) break
    await sleep(100)
  }
  return async () => {
    await webdriver('DELETE', base, at).catch(() => {})
    process.kill(-xvfb.pid, 'SIGTERM')
  }
}

const sandboxPort = await freePort()
const proxyPort = await freePort()
const uiOrigin = 'http://127.0.0.1:8743'
const serviceOrigin = `http://127.0.0.1:${proxyPort}`
const dist = mkdtempSync(join(tmpdir(), 'orvex-bench-ui-'))
console.error(`preflight: building the UI for ${serviceOrigin}`)
execFileSync('npx', ['vite', 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], {
  cwd: uiDir, stdio: 'inherit', env: { ...process.env, VITE_ORVEX_SERVICE_ORIGIN: serviceOrigin },
})
const sandbox = await startSandbox(findSandbox(), sandboxPort, uiOrigin)
const proxy = await countingProxy(proxyPort, sandboxPort)
const web = await serveStatic({ root: dist, port: 8743, serviceOrigin })
try {
  console.log(`idle signed-in player page (hall), ${seconds} s counted after 5 s settling; implied minimum ${IMPLIED_PER_MIN.toFixed(2)} req/min`)
  console.log(`${'engine'.padEnd(10)}${'req/min'.padStart(9)}${'preflight/min'.padStart(15)}${'all/min'.padStart(9)}${'ratio'.padStart(8)}`)
  for (const engine of engines) {
    const accounts = await (await fetch(`http://127.0.0.1:${sandboxPort}/api/dev/accounts`)).json()
    const player = accounts.find((account) => account.role === 'user')
    const { token } = await post(`http://127.0.0.1:${sandboxPort}`, '/api/dev/login', { username: player.username, role: 'user' })
    const close = await (engine === 'chromium' ? chromiumPage : webkitPage)(`${uiOrigin}/user/hall/`, token)
    try {
      await sleep(5_000)
      Object.assign(proxy.counts, { requests: 0, preflights: 0, counting: true })
      await sleep(seconds * 1000)
      proxy.counts.counting = false
    } finally {
      await close()
    }
    const perMin = (n) => (n * 60) / seconds
    const { requests, preflights } = proxy.counts
    const all = perMin(requests + preflights)
    console.log(`${engine.padEnd(10)}${perMin(requests).toFixed(2).padStart(9)}${perMin(preflights).toFixed(2).padStart(15)}${all.toFixed(2).padStart(9)}${(all / IMPLIED_PER_MIN).toFixed(3).padStart(8)}`)
  }
} finally {
  await web.close()
  await proxy.close()
  sandbox.child.kill('SIGTERM')
  rmSync(dist, { recursive: true, force: true })
}
