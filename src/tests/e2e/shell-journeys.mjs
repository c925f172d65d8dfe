// Journeys through the real shell (test build) under Xvfb, driven by WebKitWebDriver.
// usage: node shell-journeys.mjs <path to orvex-client> [driver port]
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { PAGE_LOAD_TIMEOUT, startDriver, waitFor } from './webdriver.mjs'
import { assert, assertEqual, invoke, runJourneys, withShell } from './journeys.mjs'
import { decodePng, distinctColours } from './png.mjs'

const binary = process.argv[2]
const port = Number(process.argv[3] || 4444)
if (!binary) {
  console.error('usage: node shell-journeys.mjs <orvex-client> [port]')
  process.exit(2)
}

const START = 'orvex://localhost/user/'
const NOT_PERMITTED = '当前窗口无权使用该客户端命令'
const dataHome = mkdtempSync(join(tmpdir(), 'orvex-shell-'))
const driver = await startDriver({ port, env: { ...process.env, XDG_DATA_HOME: dataHome } })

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
  cleanup: async () => {
    await driver.stop()
    rmSync(dataHome, { recursive: true, force: true })
  },
})
