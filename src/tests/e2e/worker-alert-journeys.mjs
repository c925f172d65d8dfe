// The worker's dispatch sound in the real shell (test build) under Xvfb: the web view lets the
// page play the packaged sound, fetched from the embedded store, without a user gesture.
// The shell's UI talks to http://127.0.0.1:18780 (or ORVEX_TEST_SERVICE_PORT), so this runs its
// own sandbox there.
// usage: node worker-alert-journeys.mjs <orvex-client> <orvex-sandbox> [driver port]
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startDriver, waitFor } from './webdriver.mjs'
import { assert, assertEqual, freePort, runJourneys, startSandbox, withShell } from './journeys.mjs'

const [binary, sandboxBin, portArg] = process.argv.slice(2)
if (!binary || !sandboxBin) {
  console.error('usage: node worker-alert-journeys.mjs <orvex-client> <orvex-sandbox> [driver port]')
  process.exit(2)
}
const servicePort = Number(process.env.ORVEX_TEST_SERVICE_PORT || 18780)
const service = `http://127.0.0.1:${servicePort}`

async function call(path, { body, token } = {}) {
  const headers = { ...(body ? { 'Content-Type': 'application/json' } : {}), ...(token ? { Authorization: `Bearer ${token}` } : {}) }
  const response = await fetch(service + path, { method: body ? 'POST' : 'GET', headers, body: body ? JSON.stringify(body) : undefined })
  const text = await response.text()
  if (!response.ok) throw new Error(`${path} answered ${response.status}: ${text}`)
  return text ? JSON.parse(text) : null
}

// Wraps playback so the journey learns whether an attempt was made and how it ended.
const watchPlayback = `
  window.__playback = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const entry = { name: this.getAttribute('aria-label'), src: this.currentSrc, outcome: 'pending' };
    window.__playback.push(entry);
    const started = play.call(this);
    started.then(() => (entry.outcome = 'played'), (error) => (entry.outcome = error.name));
    return started;
  };
  return true`

const dataHome = mkdtempSync(join(tmpdir(), 'orvex-alerts-'))
const driverPort = Number(portArg || (await freePort()))
const sandbox = await startSandbox(sandboxBin, { port: servicePort })
const driver = await startDriver({ port: driverPort, env: { ...process.env, XDG_DATA_HOME: dataHome } })

const journeys = {
  async 'a dispatched order plays the dispatch sound without a user gesture'() {
    const accounts = await call('/api/dev/accounts')
    const worker = accounts.find((account) => account.role === 'worker')
    const { token, user } = await call('/api/dev/login', { body: { username: worker.username, role: 'worker' } })
    // The sign-in lands in the player workspace; the worker page wants the session there.
    await call('/api/auth/switch', { body: { role: 'worker' }, token })
    await withShell(driver, binary, async (shell) => {
      await shell.execute(`sessionStorage.setItem('orvex:session:user', arguments[0]); location.assign('/worker/workbench/')`, [token])
      const ready = await waitFor(() => shell.execute(
        `return !!document.querySelector('main[aria-label="打手端"]') && !!document.querySelector('audio[aria-label="派单提示音播放器"][src^="blob:"]')`,
      ), { timeout: 20000 })
      if (ready !== true) {
        const seen = await shell.execute(`return location.href + ' ' + document.body.innerText.slice(0, 200)`)
        throw new Error(`the worker frame with its loaded dispatch sound never showed; the page: ${seen}`)
      }
      assertEqual(await shell.execute(watchPlayback), true, 'the playback watch')

      const orders = await call('/api/orders', { token })
      const waiting = orders.find((order) => order.status === '待接单')
      assert(waiting, 'a paid order waits in the pool')
      await call(`/api/dev/orders/${waiting.id}/dispatch`, { body: { workerId: String(user.id) } })
      const played = await waitFor(async () => {
        const attempts = await shell.execute('return window.__playback')
        return attempts.length > 0 && attempts[0].outcome !== 'pending' ? attempts : null
      }, { timeout: 8000 })
      assert(Array.isArray(played), 'no playback was attempted within one poll')
      assertEqual(played.map(({ name, outcome }) => ({ name, outcome })), [{ name: '派单提示音播放器', outcome: 'played' }], 'the playback')
      assert(played[0].src.startsWith('blob:'), `the sound plays from an object URL, not ${played[0].src}`)
      const notice = await shell.execute(`return document.querySelector('.orvex-alert__text')?.textContent ?? null`)
      assertEqual(notice, '收到新派单，请到打手端接单大厅查看。', 'the dispatch notice')
    })
  },
}

await runJourneys(journeys, {
  only: process.env.ORVEX_JOURNEY_ONLY ?? '',
  async cleanup() {
    await driver.stop()
    await sandbox.stop()
    rmSync(dataHome, { recursive: true, force: true })
  },
})
