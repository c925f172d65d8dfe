// Update commands through the real shell (test build) under Xvfb, against the sandbox's signed
// test release on its TLS listener: the check answers the record, the download reports progress
// and verifies, and a tampered installer is refused.
// The shell must be built with the test keys: ORVEX_UPDATE_PUBKEY = KEYS/pubkey.b64,
// ORVEX_EXTRA_CA_FILE = KEYS/ca.pem, ORVEX_UPDATE_ENDPOINT on 127.0.0.1:<tls port>.
// usage: node update-journeys.mjs <orvex-client> <orvex-sandbox> <keys dir> [driver port]
//   env ORVEX_TEST_SERVICE_PORT (default 18780); TLS listener on that port + 1.
import { execFileSync } from 'node:child_process'
import { appendFileSync, mkdtempSync, rmSync, statSync, readdirSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { PAGE_LOAD_TIMEOUT, startDriver, newSession, waitFor } from './webdriver.mjs'
import { assert, runJourneys, startSandbox } from './journeys.mjs'

const [binary, sandboxBin, keys] = process.argv.slice(2, 5)
const port = Number(process.argv[5] || 4444)
if (!binary || !sandboxBin || !keys) {
  console.error('usage: node update-journeys.mjs <orvex-client> <orvex-sandbox> <keys dir> [port]')
  process.exit(2)
}
const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..')
const httpPort = Number(process.env.ORVEX_TEST_SERVICE_PORT || 18780)
const tlsPort = httpPort + 1

const work = mkdtempSync(join(tmpdir(), 'orvex-update-e2e-'))
const releases = join(work, 'releases')
execFileSync('bash', [join(root, 'scripts/sign-test-release.sh'), '0.3.66', releases, keys], { stdio: 'ignore' })
const installer = readdirSync(releases).find((name) => name.endsWith('.exe'))

const invokeWithEvents = (shell, command, args) =>
  shell.executeAsync(
    `const [command, args, done] = arguments; const events = [];
     window.orvexShell.invoke(command, { ...args, onProgress: (e) => events.push(e) })
       .then((value) => done({ value, events }), (error) => done({ error, events }))`,
    [command, args],
  )

const dataHome = mkdtempSync(join(tmpdir(), 'orvex-update-home-'))
let sandbox, driver, shell

const journeys = {
  async 'a check answers the record and the download reports progress and verifies'() {
    const { value: record, error } = await invokeWithEvents(shell, 'update_check', { timeout: 15000 })
    assert(!error, `check failed: ${error}`)
    assert(record && record.version === '0.3.66' && record.currentVersion === '0.3.65', `record: ${JSON.stringify(record)}`)
    assert(typeof record.handle === 'number' && record.rawJson?.platforms, 'record handle and manifest')
    const download = await invokeWithEvents(shell, 'update_download', { handle: record.handle, timeout: 30000 })
    assert(!download.error, `download failed: ${download.error}`)
    const { events } = download
    const size = statSync(join(releases, installer)).size
    assert(events[0]?.event === 'Started' && events[0].data.contentLength === size, `first event: ${JSON.stringify(events[0])}`)
    assert(events.at(-1)?.event === 'Finished', `last event: ${JSON.stringify(events.at(-1))}`)
    const received = events.filter((e) => e.event === 'Progress').reduce((n, e) => n + e.data.chunkLength, 0)
    assert(received === size, `progress added up to ${received} of ${size}`)
    assert(typeof download.value === 'number', 'bytes handle')
    for (const handle of [download.value, record.handle]) {
      const closed = await invokeWithEvents(shell, 'resource_close', { handle })
      assert(!closed.error, `resource_close: ${closed.error}`)
    }
  },

  async 'a tampered installer is refused'() {
    appendFileSync(join(releases, installer), 'tampered')
    const { value: record } = await invokeWithEvents(shell, 'update_check', { timeout: 15000 })
    const download = await invokeWithEvents(shell, 'update_download', { handle: record.handle, timeout: 30000 })
    assert(typeof download.error === 'string' && /signature/i.test(download.error), `expected a signature refusal, got ${JSON.stringify(download.error ?? download.value)}`)
  },
}

// Both journeys use the same sandbox and the same shell.
await runJourneys(journeys, {
  setup: async () => {
    sandbox = await startSandbox(sandboxBin, {
      port: httpPort,
      seed: false,
      releases,
      tls: { port: tlsPort, cert: join(keys, 'server.pem'), key: join(keys, 'server.key') },
    })
    driver = await startDriver({ port, env: { ...process.env, XDG_DATA_HOME: dataHome } })
    shell = await newSession(driver, { binary })
    await shell.post('/timeouts', { script: 60000, pageLoad: 15000 })
    await waitFor(async () => (await shell.execute('return document.readyState')) === 'complete', { timeout: PAGE_LOAD_TIMEOUT })
  },
  cleanup: async () => {
    if (shell) await shell.close().catch(() => {})
    if (driver) await driver.stop()
    if (sandbox) await sandbox.stop()
    rmSync(work, { recursive: true, force: true })
    rmSync(dataHome, { recursive: true, force: true })
  },
})
