// Closing the shell while update work runs off the UI thread: the process must end cleanly and
// promptly (transfers abort, workers are waited for), not crash or wait for the download.
// Run it with a shell built with AddressSanitizer to see a use after free as a failure.
// usage: node shutdown-journeys.mjs <orvex-client> <orvex-sandbox> <keys dir> [driver port]
//   env ORVEX_TEST_SERVICE_PORT (default 18780); TLS listener on that port + 1.
import { spawnSync } from 'node:child_process'
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { PAGE_LOAD_TIMEOUT, startDriver, newSession, waitFor } from './webdriver.mjs'
import { assert, runJourneys, startSandbox } from './journeys.mjs'

const [binaryArg, sandboxBin, keys, portArg] = process.argv.slice(2)
if (!binaryArg || !sandboxBin || !keys) {
  console.error('usage: node shutdown-journeys.mjs <orvex-client> <orvex-sandbox> <keys dir> [driver port]')
  process.exit(2)
}
const binary = realpathSync(binaryArg)
const driverPort = Number(portArg || 4444)
const servicePort = Number(process.env.ORVEX_TEST_SERVICE_PORT || 18780)
const service = `http://127.0.0.1:${servicePort}`

const work = mkdtempSync(join(tmpdir(), 'orvex-shutdown-'))
const releases = join(work, 'releases')
mkdirSync(releases)

// 4 MB at 100 kB/s: the download is still running long after the window has been closed.
function publish() {
  const name = 'orvex-setup-0.3.66.exe'
  const file = join(releases, name)
  writeFileSync(file, Buffer.alloc(4 * 1024 * 1024, 'x'))
  const signed = spawnSync('minisign', ['-S', '-s', join(keys, 'minisign.key'), '-m', file, '-x', `${file}.minisig`,
    '-t', `timestamp:1\tfile:${name}\tversion:0.3.66`], { stdio: ['ignore', 'ignore', 'pipe'] })
  assert(signed.status === 0, `minisign failed: ${signed.stderr}`)
  writeFileSync(join(releases, 'latest.json'), JSON.stringify({
    version: '0.3.66',
    platforms: { 'windows-x86_64-nsis': { url: name, signature: readFileSync(`${file}.minisig`).toString('base64') } },
  }))
}

async function fault(body) {
  const res = await fetch(`${service}/api/dev/faults`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  })
  assert(res.ok, `fault: ${res.status} ${await res.text()}`)
}

// The driver starts this wrapper as the browser; it records how the shell ended.
const exitFile = join(work, 'exit-status')
const stderrFile = join(work, 'stderr')
const wrapper = join(work, 'orvex-client')
writeFileSync(wrapper, `#!/bin/sh
"${binary}" "$@" 2>"${stderrFile}"
echo $? > "${exitFile}.part" && mv "${exitFile}.part" "${exitFile}"
`)
chmodSync(wrapper, 0o755)

const startDownload = `
  window.__events = []
  window.orvexShell.invoke('update_check', { timeout: 60000 }).then((record) =>
    window.orvexShell.invoke('update_download', { handle: record.handle, timeout: 120000, onProgress: (e) => window.__events.push(e.event) }))
    .catch((error) => window.__events.push('failed: ' + error))`

const startCheck = `
  window.__events = ['checking']
  window.orvexShell.invoke('update_check', { timeout: 60000 }).catch((error) => window.__events.push('failed: ' + error))`

let sandbox, driver

// Starts a shell, runs `begin` in its page until `busy` holds, closes the window and watches the exit.
async function closeWhileBusy(begin, busy, { settle = 0 } = {}) {
  rmSync(exitFile, { force: true })
  const shell = await newSession(driver, { binary: wrapper })
  try {
    const ready = await waitFor(async () => (await shell.execute('return document.readyState')) === 'complete', { timeout: PAGE_LOAD_TIMEOUT })
    assert(ready === true, 'the start page never finished loading')
    await shell.execute(begin)
    const running = await waitFor(async () => busy(await shell.execute('return window.__events')), { timeout: 15000 })
    assert(running, `the work never got going: ${JSON.stringify(await shell.execute('return window.__events'))}`)
    await sleep(settle)
    const closedAt = Date.now()
    await fetch(`${driver.base}/session/${shell.id}/window`, { method: 'DELETE' }).catch(() => {})
    const ended = await waitFor(() => existsSync(exitFile), { timeout: 20000 })
    const stderr = existsSync(stderrFile) ? readFileSync(stderrFile, 'utf8') : ''
    assert(ended === true, 'the shell did not end within 20 s of closing its window')
    const seconds = (Date.now() - closedAt) / 1000
    const status = readFileSync(exitFile, 'utf8').trim()
    assert(!/AddressSanitizer|LeakSanitizer|runtime error|terminate called|Segmentation/.test(stderr),
      `the shell did not end cleanly:\n${stderr.slice(0, 4000)}`)
    assert(status === '0', `exit status ${status}; stderr:\n${stderr.slice(0, 4000)}`)
    assert(seconds < 10, `the shell took ${seconds.toFixed(1)} s to end: the transfer was not aborted`)
  } finally {
    await shell.close().catch(() => {})
  }
}

const journeys = {
  async 'closing the window during a throttled download ends the shell cleanly'() {
    await fault({ method: 'GET', path: '/updates/windows/*.exe', kind: 'throttle', bytesPerSecond: 100_000, times: -1 })
    await closeWhileBusy(startDownload, (events) => Array.isArray(events) && events.includes('Progress'))
  },
  async 'closing the window during a slow check ends the shell cleanly'() {
    await fault({ method: 'GET', path: '/updates/windows/latest.json', kind: 'delay', delayMs: 30000, times: -1 })
    // The request is on its way a moment after the call; the service holds its answer for 30 s.
    await closeWhileBusy(startCheck, (events) => Array.isArray(events) && events[0] === 'checking', { settle: 1000 })
  },
}

await runJourneys(journeys, {
  setup: async () => {
    publish()
    sandbox = await startSandbox(sandboxBin, {
      port: servicePort,
      seed: false,
      releases,
      tls: { port: servicePort + 1, cert: join(keys, 'server.pem'), key: join(keys, 'server.key') },
    })
    driver = await startDriver({ port: driverPort, env: { ...process.env, XDG_DATA_HOME: join(work, 'data') } })
  },
  before: async () => {
    const res = await fetch(`${service}/api/dev/faults`, { method: 'DELETE' })
    assert(res.ok, 'clearing faults')
  },
  cleanup: async () => {
    if (driver) await driver.stop()
    if (sandbox) await sandbox.stop()
    rmSync(work, { recursive: true, force: true })
  },
})
