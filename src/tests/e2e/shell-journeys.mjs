// Journeys through the real shell (test build) under Xvfb, driven by WebKitWebDriver.
// usage: node shell-journeys.mjs <path to orvex-client> [driver port] [test keys dir]
// The journeys with a payment frame need a build that frames a loopback HTTPS origin with the test
// keys' server certificate (scripts/test-build-options.sh); the keys default to build/test-keys.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { createServer as createHttpsServer } from 'node:https'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { setTimeout as sleep } from 'node:timers/promises'
import { PAGE_LOAD_TIMEOUT, startDriver, waitFor } from './webdriver.mjs'
import { assert, assertEqual, invoke, runJourneys, withShell } from './journeys.mjs'
import { decodePng, distinctColours } from './png.mjs'

const binary = process.argv[2]
const port = Number(process.argv[3] || 4444)
const keys = process.argv[4] || process.env.ORVEX_TEST_KEYS_DIR ||
  join(dirname(fileURLToPath(import.meta.url)), '../../../build/test-keys')
if (!binary) {
  console.error('usage: node shell-journeys.mjs <orvex-client> [port] [test keys dir]')
  process.exit(2)
}

const START = 'orvex://localhost/user/'
const NOT_PERMITTED = '当前窗口无权使用该客户端命令'
const dataHome = mkdtempSync(join(tmpdir(), 'orvex-shell-'))
// The shell's home folder, where WebKit would save a download no one asked a place for.
const home = mkdtempSync(join(tmpdir(), 'orvex-shell-home-'))
const driver = await startDriver({ port, env: { ...process.env, XDG_DATA_HOME: dataHome, HOME: home } })

// Navigates from page script (as a link or the UI would) and reports where the window ends up.
async function navigateFromPage(shell, target) {
  await shell.execute('window.__marker = "still here"; location.href = arguments[0]', [target])
  await sleep(1500)
  return { url: await shell.url(), marker: await shell.execute('return window.__marker ?? null') }
}

// A loopback HTTP server that records the requests it gets and answers with `page`.
async function recordingServer(port, page = '<!doctype html><p>elsewhere</p>') {
  const requests = []
  const server = createServer((req, res) => {
    requests.push(req.url)
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' })
    res.end(page)
  })
  await new Promise((resolve, reject) => server.once('error', reject).listen(port, '127.0.0.1', resolve))
  return { requests, port: server.address().port, close: () => new Promise((resolve) => server.close(resolve)) }
}

// The loopback HTTPS origin this build frames like a payment provider's, from the page's policy.
async function framedLoopbackOrigin(shell) {
  const policy = await shell.executeAsync(
    `const done = arguments[0]
     fetch(location.href).then((r) => done(r.headers.get('content-security-policy')), () => done(null))`,
  )
  const origin = / frame-src[^;]* (https:\/\/127\.0\.0\.1:\d+)/.exec(policy || '')?.[1]
  assert(origin, `this build frames no loopback HTTPS origin (see scripts/test-build-options.sh); policy: ${policy}`)
  assert(existsSync(join(keys, 'server.pem')), `no test keys in ${keys}`)
  return origin
}

// An HTTPS server on a payment origin's port, with the certificate the test build accepts there. It
// records the web view's requests, and answers `/statement` as an attachment. (The test build's
// update endpoint shares the port; the updater's checks are answered 404 and not recorded.)
async function paymentOriginServer(origin) {
  const requests = []
  const server = createHttpsServer({ cert: readFileSync(join(keys, 'server.pem')), key: readFileSync(join(keys, 'server.key')) },
    (req, res) => {
      if (req.url.startsWith('/updates/')) {
        res.writeHead(404)
        return res.end()
      }
      requests.push(req.url)
      if (req.url.startsWith('/statement')) {
        res.writeHead(200, { 'content-type': 'text/plain', 'content-disposition': 'attachment; filename="orvex-statement.txt"' })
        res.end('statement\n')
      } else {
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' })
        res.end('<!doctype html><p>cashier</p>')
      }
    })
  await new Promise((resolve, reject) => server.once('error', reject).listen(Number(new URL(origin).port), '127.0.0.1', resolve))
  return { requests, close: () => new Promise((resolve) => server.close(resolve)) }
}

// Files under the shell's home folder whose names carry `name` (a download in progress included).
function savedUnderHome(name) {
  return readdirSync(home, { recursive: true }).filter((entry) => String(entry).includes(name))
}

const journeys = {
  async 'start page comes from the embedded store under its policy'(shell) {
    assertEqual(await shell.url(), START, 'start URL')
    const page = await shell.execute(`return {
      title: document.title,
      loading: !!document.querySelector('.orvex-loading, [aria-busy]'),
      secure: isSecureContext,
      agent: navigator.userAgent.includes('Windows NT 10.0'),
    }`)
    assertEqual(page, { title: '澜岳电竞', loading: true, secure: true, agent: true }, 'start page')
    const headers = await shell.executeAsync(
      `const done = arguments[0];
       fetch(location.href).then((r) => done({ status: r.status, type: r.headers.get('content-type'),
         policy: r.headers.get('content-security-policy') }), (e) => done({ error: String(e) }))`,
    )
    assertEqual(headers.status, 200, 'status')
    assertEqual(headers.type, 'text/html; charset=utf-8', 'content type')
    assert(/^default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/]+=*')+;/.test(headers.policy || ''),
      `policy header: ${headers.policy}`)
    // The policy is enforced, not just sent: string evaluation is refused.
    const evalOutcome = await shell.execute(`try { eval('1'); return 'ran' } catch (e) { return e.name }`)
    assertEqual(evalOutcome, 'EvalError', 'eval under the policy')
  },

  async 'the main window has its size, place and minimum'(shell) {
    // The Xvfb screen is 1600 x 1000, so a centred 1440 x 900 window sits at (80, 50).
    assertEqual(await shell.get('/window/rect'), { x: 80, y: 50, width: 1440, height: 900 }, 'window rect')
    assertEqual(await shell.execute('return document.title'), '澜岳电竞', 'title')
    const shrunk = await shell.post('/window/rect', { width: 400, height: 300 })
    assertEqual([shrunk.width, shrunk.height], [820, 580], 'size after asking for 400 x 300')
  },

  async 'bridge calls round-trip'(shell) {
    assertEqual(await invoke(shell, 'identity_runtime'), { value: { mobile: false, platform: 'windows' } }, 'identity_runtime')
    assertEqual(await invoke(shell, 'app_version', {}), { value: '0.3.65' }, 'app_version')
    assertEqual(await invoke(shell, 'window_is_minimized'), { value: false }, 'window_is_minimized')
    assertEqual(await invoke(shell, 'plugin:event|listen', {}), { error: '未知的客户端命令' }, 'unknown command')
    assertEqual(await invoke(shell, 'app_version', [1]), { error: '客户端命令参数无效' }, 'bad arguments')
  },

  async 'navigation off the allow-list leaves the page where it was'(shell) {
    const refused = [
      'orvex://localhost/index.html',
      'orvex://localhost/',
      'orvex://localhost/worker/pools',
      `http://127.0.0.1:${port}/status`,
      'about:blank',
      'data:text/html,<p>elsewhere</p>',
    ]
    for (const target of refused) {
      const where = await navigateFromPage(shell, target)
      assertEqual(where, { url: START, marker: 'still here' }, `after going to ${target}`)
    }
  },

  async 'a refused navigation sends no request'(shell) {
    const elsewhere = await recordingServer(0)
    try {
      const target = `http://127.0.0.1:${elsewhere.port}/collect?leak=secret`
      assertEqual(await navigateFromPage(shell, target), { url: START, marker: 'still here' }, 'after the link')
      assertEqual(elsewhere.requests, [], 'requests that reached the other host')
    } finally {
      await elsewhere.close()
    }
  },

  async 'a top-level navigation to a payment origin sends no request'(shell) {
    const origin = await framedLoopbackOrigin(shell)
    const payment = await paymentOriginServer(origin)
    try {
      const target = `${origin}/gateway.do?leak=secret`
      assertEqual(await navigateFromPage(shell, target), { url: START, marker: 'still here' }, 'after the link')
      assertEqual(payment.requests, [], 'requests that reached the payment origin')
      // The same origin still loads in a frame.
      await shell.execute('const f = document.createElement("iframe"); f.src = arguments[0]; document.body.appendChild(f)',
        [`${origin}/cashier`])
      assert(await waitFor(() => payment.requests.includes('/cashier'), { timeout: PAGE_LOAD_TIMEOUT }),
        `the frame's request never came: ${JSON.stringify(payment.requests)}`)
    } finally {
      await payment.close()
    }
  },

  async 'nothing is downloaded, from a payment frame or the top window'(shell) {
    const origin = await framedLoopbackOrigin(shell)
    const payment = await paymentOriginServer(origin)
    // Port 8743 is held for the journeys (see the development-origin journey).
    const development = createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'content-disposition': 'attachment; filename="orvex-statement-top.html"' })
      res.end('<!doctype html><p>statement</p>')
    })
    await new Promise((resolve, reject) => development.once('error', reject).listen(8743, '127.0.0.1', resolve))
    try {
      await shell.execute('const f = document.createElement("iframe"); f.src = arguments[0]; document.body.appendChild(f)',
        [`${origin}/statement`])
      assert(await waitFor(() => payment.requests.includes('/statement'), { timeout: PAGE_LOAD_TIMEOUT }),
        `the frame's request never came: ${JSON.stringify(payment.requests)}`)
      assertEqual(await navigateFromPage(shell, 'http://127.0.0.1:8743/user/login/'), { url: START, marker: 'still here' },
        'after the top window was sent to an attachment')
      // A download of a few bytes would be on disk well within this.
      const saved = await waitFor(() => savedUnderHome('orvex-statement').length > 0, { timeout: 3000 })
      assertEqual(savedUnderHome('orvex-statement'), [], `saved under the home folder (${saved})`)
    } finally {
      await payment.close()
      await new Promise((resolve) => development.close(resolve))
    }
  },

  async 'a test build serves the bridge to pages of the development origin'(shell) {
    // The journeys hold the lock on the development port (8743) while they run.
    const development = await recordingServer(8743, '<!doctype html><title>dev</title><p>development page</p>')
    try {
      const where = await navigateFromPage(shell, 'http://127.0.0.1:8743/user/login/')
      assertEqual(where, { url: 'http://127.0.0.1:8743/user/login/', marker: null }, 'development page')
      const loaded = await waitFor(() => shell.execute('return document.readyState === "complete" && typeof window.orvexShell'), { timeout: PAGE_LOAD_TIMEOUT })
      assertEqual(loaded, 'object', 'bridge on the development page')
      assertEqual(await invoke(shell, 'load_remembered_login'), { value: { supported: true, credentials: null } }, 'store served')
    } finally {
      await development.close()
    }
  },

  async 'navigation on the allow-list proceeds'(shell) {
    const where = await navigateFromPage(shell, 'orvex://localhost/user/login/index.html?x=1#top')
    assertEqual(where, { url: 'orvex://localhost/user/login/index.html?x=1#top', marker: null }, 'allowed navigation')
    const loaded = await waitFor(() => shell.execute('return document.readyState === "complete" && typeof window.orvexShell'), { timeout: PAGE_LOAD_TIMEOUT })
    assertEqual(loaded, 'object', 'bridge present on the new page')
  },

  async 'new windows are never opened'(shell) {
    const opened = await shell.execute(`return window.open('/user/hall/', '_blank') === null`)
    assertEqual(opened, true, 'window.open result is null')
    const link = await shell.execute(`
      const a = document.createElement('a')
      a.href = '/user/hall/'; a.target = '_blank'; a.id = 'blank-link'; a.textContent = 'open'
      a.style.cssText = 'position:fixed;left:10px;top:10px;z-index:99999;padding:20px;background:#fff'
      document.body.appendChild(a)
      return a`)
    await shell.post(`/element/${Object.values(link)[0]}/click`)
    await sleep(1000)
    assertEqual((await shell.handles()).length, 1, 'window handles')
    assertEqual(await shell.url(), START, 'URL after the _blank link')
  },

  async 'a message posted from a frame is refused'(shell) {
    const frame = await shell.execute(`
      const f = document.createElement('iframe')
      f.srcdoc = '<p>frame</p>'
      document.body.appendChild(f)
      return f`)
    await waitFor(() => shell.execute('return arguments[0].contentDocument?.readyState === "complete"', [frame]))
    await shell.post('/frame', { id: frame })
    const inFrame = await shell.executeAsync(`
      const done = arguments[0]
      const handler = window.webkit?.messageHandlers?.orvex
      if (!handler) return done({ handler: false })
      const post = (message) => handler.postMessage(message).then((text) => JSON.parse(text), (e) => ({ rejected: String(e) }))
      Promise.all([
        post({ command: 'identity_runtime' }),
        post({ secret: 'guess', command: 'app_version', args: {} }),
      ]).then((replies) => done({ handler: true, shell: typeof window.orvexShell, replies }))`)
    assertEqual(inFrame, {
      handler: true,
      shell: 'undefined',
      replies: [{ error: NOT_PERMITTED, events: 0 }, { error: NOT_PERMITTED, events: 0 }],
    }, 'frame messages')
    await shell.post('/frame/parent')
    assertEqual(await invoke(shell, 'app_version'), { value: '0.3.65' }, 'top frame still served')
  },

  async 'the screenshot is not blank'(shell) {
    // Painting can lag behind the load on a busy machine, so look again for a while.
    let png
    const drawn = await waitFor(async () => {
      const shot = await shell.screenshot()
      png = decodePng(shot)
      if (process.env.ORVEX_SHELL_SCREENSHOT) writeFileSync(process.env.ORVEX_SHELL_SCREENSHOT, shot)
      return distinctColours(png) >= 16
    }, { timeout: 20000, interval: 500 })
    assert(png && png.width >= 800 && png.height >= 500, `screenshot size ${png?.width}x${png?.height}`)
    assert(drawn === true, `screenshot looks blank (${png ? distinctColours(png) : 0} colours)`)
  },
}

// Each journey gets a freshly launched shell, already showing its start page.
await runJourneys(journeys, {
  run: (journey) => withShell(driver, binary, journey),
  only: process.env.ORVEX_JOURNEY_ONLY ?? '',
  cleanup: async () => {
    await driver.stop()
    rmSync(dataHome, { recursive: true, force: true })
    rmSync(home, { recursive: true, force: true })
  },
})
