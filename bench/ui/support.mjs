// Shared set-up of the UI benchmarks: a fresh seeded sandbox, the built UI on the development
// origin, and headless Chromium signed in as a seeded account (the page is not opened yet).
//   ORVEX_SANDBOX_BIN   sandbox executable (default: the first orvex-sandbox under build/)
//   ORVEX_BENCH_UI_DIST use this UI build instead of building one (it must name the service
//                       origin given by ORVEX_BENCH_SERVICE_PORT)
//   ORVEX_BENCH_SERVICE_PORT, ORVEX_BENCH_UI_PORT  loopback ports (default: free ones)
import { execFileSync, spawn } from 'node:child_process'
import { mkdtempSync, rmSync, readdirSync, statSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'

const root = resolve(import.meta.dirname, '../..')
const uiDir = join(root, 'ui')
const requireUi = createRequire(join(uiDir, 'package.json'))
const { chromium } = requireUi('playwright-core')
const { serveStatic } = await import(join(uiDir, 'e2e/support/static-server.mjs'))

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer()
    server.once('error', fail)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => done(port))
    })
  })
}

export function findSandbox() {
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

export async function startSandbox(bin, port, uiOrigin, extraArgs = []) {
  const child = spawn(bin, ['--sandbox', '--seed', '--db', ':memory:', '--port', String(port), '--allow-origin', uiOrigin, ...extraArgs], { stdio: 'ignore' })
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

export async function post(origin, path, body) {
  const response = await fetch(origin + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  if (!response.ok) throw new Error(`${path} answered ${response.status}`)
  return response.json()
}

/**
 * Starts everything, signed in as the seeded account of `role` (`user` or `worker`) with its
 * session in that workspace; `close()` ends it all. `sandboxArgs` go to the sandbox (a larger seed).
 */
export async function signedIn(name, role, { sandboxArgs = [] } = {}) {
  const servicePort = Number(process.env.ORVEX_BENCH_SERVICE_PORT || (await freePort()))
  const uiPort = Number(process.env.ORVEX_BENCH_UI_PORT || (await freePort()))
  const uiOrigin = `http://127.0.0.1:${uiPort}`
  const serviceOrigin = `http://127.0.0.1:${servicePort}`

  let dist = process.env.ORVEX_BENCH_UI_DIST
  let builtDist
  if (!dist) {
    builtDist = mkdtempSync(join(tmpdir(), 'orvex-bench-ui-'))
    dist = builtDist
    console.error(`${name}: building the UI for ${serviceOrigin}`)
    execFileSync('npx', ['vite', 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], {
      cwd: uiDir,
      stdio: 'inherit',
      env: { ...process.env, VITE_ORVEX_SERVICE_ORIGIN: serviceOrigin },
    })
  }

  const sandbox = await startSandbox(findSandbox(), servicePort, uiOrigin, sandboxArgs)
  const web = await serveStatic({ root: dist, port: uiPort, serviceOrigin })
  const profile = mkdtempSync(join(tmpdir(), 'orvex-bench-profile-'))
  let context
  const close = async () => {
    await context?.close()
    await web.close()
    sandbox.child.kill('SIGTERM')
    rmSync(profile, { recursive: true, force: true })
    if (builtDist) rmSync(builtDist, { recursive: true, force: true })
  }
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: process.env.ORVEX_E2E_CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      viewport: { width: 1280, height: 900 },
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    })
    const page = context.pages()[0] ?? (await context.newPage())
    const accounts = await (await fetch(`${serviceOrigin}/api/dev/accounts`)).json()
    const account = accounts.find((candidate) => candidate.role === role)
    const { token } = await post(serviceOrigin, '/api/dev/login', { username: account.username, role })
    if (role !== 'user') {
      const switched = await fetch(`${serviceOrigin}/api/auth/switch`, {
        method: 'POST', headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: JSON.stringify({ role }),
      })
      if (!switched.ok) throw new Error(`/api/auth/switch answered ${switched.status}`)
    }
    await page.addInitScript({
      content: `if (!sessionStorage.getItem('bench:seeded')) { sessionStorage.setItem('bench:seeded', '1'); sessionStorage.setItem('orvex:session:user', ${JSON.stringify(token)}); }`,
    })
    return { page, context, uiOrigin, serviceOrigin, close }
  } catch (error) {
    await close()
    throw error
  }
}

/**
 * Starts a sampling CPU profile of the page; `stop()` writes it to `path` and prints the functions
 * with the most self time (readable with a UI built unminified: `vite build --minify false`).
 */
export async function startProfile(context, page, path) {
  const cdp = await context.newCDPSession(page)
  await cdp.send('Profiler.enable')
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
  await cdp.send('Profiler.start')
  return {
    async stop() {
      const { profile } = await cdp.send('Profiler.stop')
      writeFileSync(path, JSON.stringify(profile))
      const byId = new Map(profile.nodes.map((node) => [node.id, node]))
      const deltas = profile.timeDeltas ?? []
      const self = new Map()
      profile.samples.forEach((id, index) => {
        const { callFrame } = byId.get(id)
        const key = `${callFrame.functionName || '(anonymous)'} ${callFrame.url.split('/').pop()}:${callFrame.lineNumber + 1}`
        self.set(key, (self.get(key) ?? 0) + (deltas[index + 1] ?? 0) / 1000)
      })
      const top = [...self].filter(([key]) => !/^\((idle|program)\)/.test(key)).sort((a, b) => b[1] - a[1]).slice(0, 15)
      console.log(`profile: ${path}`)
      for (const [key, ms] of top) console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${key}`)
    },
  }
}
