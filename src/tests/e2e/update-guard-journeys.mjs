// Self-update through the real shell (test build) under Xvfb, against the sandbox's release
// publishing on its TLS listener. The shell must have been configured with the test keys:
// ORVEX_UPDATE_ENDPOINT on the sandbox's TLS port, ORVEX_UPDATE_PUBKEY from KEYS/pubkey.b64 and
// ORVEX_EXTRA_CA_FILE = KEYS/ca.pem (scripts/make-test-keys.sh, scripts/test.sh).
// usage: node update-guard-journeys.mjs <orvex-client> <orvex-sandbox> <keys dir> [driver port]
import { spawnSync } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync, writeFileSync, appendFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { startDriver, waitFor } from './webdriver.mjs'
import { assert, freePort, runJourneys, startSandbox, withShell } from './journeys.mjs'

const [binaryArg, sandboxBin, keys, portArg] = process.argv.slice(2)
if (!binaryArg || !sandboxBin || !keys) {
  console.error('usage: node update-guard-journeys.mjs <orvex-client> <orvex-sandbox> <keys dir> [driver port]')
  process.exit(2)
}
const binary = realpathSync(binaryArg)
const servicePort = Number(process.env.ORVEX_TEST_SERVICE_PORT || 18780)
const tlsPort = servicePort + 1
const service = `http://127.0.0.1:${servicePort}`

const RUNNING = '0.3.65'
const NEWER = '0.3.66'
const SIGNATURE_REFUSED = '更新包校验未通过，本次不会安装。请重新检查更新。'
const NOTHING_NEWER = '暂时没有读取到可安装的新版本，请重试。'
const CHECKING_VERSION = '正在检查客户端版本…'

const work = mkdtempSync(join(tmpdir(), 'orvex-update-'))
const releases = join(work, 'releases')
const installerTemp = join(work, 'tmp')
const marker = join(work, 'installer-ran')
mkdirSync(releases)
mkdirSync(installerTemp)

// The published installer is harmless: it records its arguments in the marker file, removes
// itself and ends. The padding after `exit` makes a download long enough to show progress.
function installerBytes(version) {
  const script = [
    '#!/bin/sh',
    `# Orvex test installer ${version}: proves it ran and with which arguments, nothing else.`,
    `printf '%s\\n' "$@" > '${marker}.part' && mv '${marker}.part' '${marker}'`,
    'rm -f -- "$0"',
    'exit 0',
    '',
  ].join('\n')
  const padding = ('#' + 'x'.repeat(127) + '\n').repeat(24 * 1024)
  return Buffer.from(script + padding)
}

function publish(version, { tamper = false } = {}) {
  for (const name of readdirSync(releases)) rmSync(join(releases, name))
  const name = `orvex-setup-${version}.exe`
  const file = join(releases, name)
  writeFileSync(file, installerBytes(version))
  const comment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${name}\tversion:${version}`
  const signed = spawnSync('minisign', ['-S', '-s', join(keys, 'minisign.key'), '-m', file, '-x', `${file}.minisig`, '-t', comment], {
    stdio: ['ignore', 'ignore', 'pipe'],
  })
  assert(signed.status === 0, `minisign failed: ${signed.stderr}`)
  // A byte changed after signing: what a corrupted or altered download looks like.
  if (tamper) appendFileSync(file, '\n# altered\n')
  const manifest = {
    version,
    notes: `测试版本 ${version}：优化体验并修复已知问题。`,
    pub_date: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
    platforms: {
      'windows-x86_64-nsis': { url: name, signature: readFileSync(`${file}.minisig`).toString('base64') },
    },
  }
  writeFileSync(join(releases, 'latest.json'), JSON.stringify(manifest, null, 2))
}

async function control(path, { method = 'GET', body } = {}) {
  const res = await fetch(service + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await res.text()
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`)
  return text ? JSON.parse(text) : null
}

// The shell processes the driver started for this run: found by executable and parent, only looked at.
function shellProcesses(driverPort) {
  const pids = readdirSync('/proc').filter((name) => /^\d+$/.test(name))
  const read = (pid, what) => {
    try {
      return what === 'exe' ? readlinkSync(`/proc/${pid}/exe`) : readFileSync(`/proc/${pid}/${what}`, 'utf8')
    } catch {
      return ''
    }
  }
  const drivers = new Set(pids.filter((pid) => {
    const args = read(pid, 'cmdline').split('\0')
    return args[0].endsWith('WebKitWebDriver') && args.includes(`--port=${driverPort}`)
  }))
  return pids.filter((pid) => {
    if (read(pid, 'exe') !== binary) return false
    const stat = read(pid, 'stat')
    const ppid = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]
    return drivers.has(ppid)
  })
}

const dialogState = `
  const dialog = [...document.querySelectorAll('.orvex-update-layer:not([data-leaving]) [role="dialog"]')].pop()
  if (!dialog) return null
  return {
    title: dialog.querySelector('.ui-dialog__title')?.textContent ?? '',
    description: dialog.querySelector('.ui-dialog__description')?.textContent ?? '',
    alert: dialog.querySelector('[role="alert"]')?.textContent ?? '',
    buttons: [...dialog.querySelectorAll('button')].map((b) => b.textContent.trim() || b.querySelector('.ui-visually-hidden')?.textContent),
    loading: document.querySelector('.orvex-loading__message')?.textContent ?? '',
    inputs: document.querySelectorAll('#root input').length,
  }`

async function clickButton(shell, text) {
  const element = await shell.post('/element', { using: 'xpath', value: `//div[contains(@class,'orvex-update-layer')]//button[normalize-space()='${text}']` })
  await shell.post(`/element/${Object.values(element)[0]}/click`)
}

async function waitForDialog(shell, predicate, what, timeout = 15000) {
  let last
  const found = await waitFor(async () => {
    last = await shell.execute(dialogState)
    return last && predicate(last) ? last : null
  }, { timeout, interval: 100 })
  assert(found && !(found instanceof Error), `${what}; last dialog: ${JSON.stringify(last)}`)
  return found
}

// Presses "立即更新" from inside the page and records every state the dialog shows until the
// download has ended in a failure.
function followDownload(shell) {
  return shell.executeAsync(`
    const done = arguments[0]
    const seen = { titles: [], lines: [], amounts: [], values: [], sizes: [] }
    const note = (list, value) => { if (value && list[list.length - 1] !== value) list.push(value) }
    const look = () => {
      const dialog = document.querySelector('.orvex-update-layer [role="dialog"]')
      if (!dialog) return
      note(seen.titles, dialog.querySelector('.ui-dialog__title')?.textContent)
      note(seen.lines, dialog.querySelector('.orvex-update__progress-line > span')?.textContent)
      note(seen.amounts, dialog.querySelector('.orvex-update__amount')?.textContent)
      note(seen.values, dialog.querySelector('[role="progressbar"]')?.getAttribute('aria-valuenow'))
      note(seen.sizes, dialog.querySelector('.orvex-update__size')?.textContent)
      if (dialog.querySelector('[role="alert"]')?.textContent) {
        observer.disconnect()
        done(seen)
      }
    }
    const observer = new MutationObserver(look)
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true })
    const button = [...document.querySelectorAll('.orvex-update-layer button')].find((b) => b.textContent.trim() === '立即更新')
    button.click()`)
}

const driverPort = Number(portArg || (await freePort()))
const sandbox = await startSandbox(sandboxBin, {
  port: servicePort,
  releases,
  tls: { port: tlsPort, cert: join(keys, 'server.pem'), key: join(keys, 'server.key') },
})
const driver = await startDriver({
  port: driverPort,
  env: { ...process.env, XDG_DATA_HOME: join(work, 'data'), TMPDIR: installerTemp },
})

const journeys = {
  async 'a signed newer release found at start-up is downloaded, verified and installed; the shell ends'(shell) {
    const offered = await waitForDialog(shell, (d) => d.buttons.includes('立即更新'), 'the start-up check never offered the release')
    assert(offered.title === '需要更新客户端', `title ${offered.title}`)
    assert(offered.description === `v${RUNNING} → v${NEWER}，更新后才能继续使用。`, `description ${offered.description}`)
    assert(!offered.buttons.some((b) => ['稍后提醒', '知道了', '关闭更新提示'].includes(b)), `dismiss buttons ${offered.buttons}`)
    // The workspace (here the login view) stays behind the loading screen.
    assert(offered.loading === CHECKING_VERSION && offered.inputs === 0, `behind the dialog: ${offered.loading}, ${offered.inputs} inputs`)
    const [pid] = shellProcesses(driverPort)
    assert(pid, 'the shell process was not found')

    // The process ends right after the installer starts, so nothing is asked of the page after
    // the click: a reply still on its way when the shell ends is lost. The download's display is
    // followed in the tampered-release journey, where the shell stays.
    await shell.execute(`[...document.querySelectorAll('.orvex-update-layer button')].find((b) => b.textContent.trim() === '立即更新').click()`)

    const ran = await waitFor(() => existsSync(marker), { timeout: 20000 })
    assert(ran === true, 'the installer never ran')
    const args = readFileSync(marker, 'utf8').trim().split('\n')
    assert(JSON.stringify(args) === JSON.stringify(['--passive', '--update', '--restart', binary]), `installer arguments ${args}`)
    const ended = await waitFor(() => !existsSync(`/proc/${pid}`) || readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z '), { timeout: 20000 })
    assert(ended === true, 'the shell kept running after starting the installer')
    // The installer removes itself after writing the marker: give it the moment to do so.
    const cleared = await waitFor(() => readdirSync(installerTemp).length === 0, { timeout: 10000 })
    assert(cleared === true, `installer files left behind: ${readdirSync(installerTemp)}`)
  },

  async 'a tampered release is refused and never started'(shell) {
    await waitForDialog(shell, (d) => d.buttons.includes('立即更新'), 'the start-up check never offered the release')
    const seen = await followDownload(shell)
    // How many renders the download gets depends on speed; what they show does not. The last
    // progress events and the failure come within milliseconds and a busy machine may show them
    // in one render, so the finished state itself is left to the dialog's unit tests.
    const report = JSON.stringify(seen)
    assert(seen.titles.includes('正在下载更新'), `titles: ${report}`)
    // Megabytes only until the size is known ("Started"), then the percent.
    const firstPercent = seen.amounts.findIndex((a) => /^\d{1,3}%$/.test(a))
    assert(firstPercent >= 0 && seen.amounts.slice(firstPercent).every((a) => /^\d{1,3}%$/.test(a)) &&
      seen.amounts.slice(0, firstPercent).every((a) => a === '0.0 MB'), `percent display: ${report}`)
    assert(seen.values.length > 1 && seen.values.every((v) => /^\d{1,3}$/.test(v)), `progress bar values: ${report}`)
    assert(seen.sizes.length > 0 && seen.sizes.every((line) => /^\d+\.\d \/ 3\.0 MB$/.test(line)), `size line: ${report}`)

    const refused = await waitForDialog(shell, (d) => d.alert !== '', 'no failure was shown')
    assert(refused.alert === SIGNATURE_REFUSED, `alert ${refused.alert}`)
    assert(refused.title === '更新暂未完成', `title ${refused.title}`)
    assert(refused.buttons.includes('重试更新') && !refused.buttons.includes('关闭更新提示'), `buttons ${refused.buttons}`)
    assert(refused.loading === CHECKING_VERSION, 'the workspace came out from behind the loading screen')
    await sleep(1000)
    assert(!existsSync(marker), 'the tampered installer ran')
    assert(shellProcesses(driverPort).length === 1, 'the shell did not keep running')
  },

  async 'a 426 from the service mid-session opens the mandatory dialog'(shell) {
    // Nothing newer at start-up: the gate opens on the login view.
    const opened = await waitFor(() => shell.execute(`return !document.querySelector('.orvex-loading__message') && document.querySelectorAll('#root input').length > 0`), { timeout: 15000 })
    assert(opened === true, 'the workspace never came out from behind the loading screen')
    await sleep(1000)
    const left = await shell.execute(dialogState)
    assert(left === null, `a dialog was left open after the start-up check: ${JSON.stringify(left)}`)

    const accounts = await control('/api/dev/accounts')
    const player = accounts.find((account) => account.role === 'user')
    const { token } = await control('/api/dev/login', { method: 'POST', body: { username: player.username, role: 'user' } })
    await shell.execute('sessionStorage.setItem("orvex:session:user", arguments[0]); window.dispatchEvent(new Event("focus"))', [token])
    const signedIn = await waitFor(() => shell.execute(`return document.querySelectorAll('#root input[type="password"]').length === 0 && !!document.querySelector('#root nav')`), { timeout: 15000 })
    assert(signedIn === true, `the session never showed the workspace: ${await shell.execute('return document.body.innerText.slice(0, 400)')}`)

    await control('/api/dev/min-windows-version', { method: 'PUT', body: { version: NEWER } })
    const demanded = await waitForDialog(shell, (d) => d.alert !== '', 'no dialog after the service demanded an update', 20000)
    assert(demanded.alert === NOTHING_NEWER, `alert ${demanded.alert}`)
    assert(demanded.buttons.includes('重试更新'), `buttons ${demanded.buttons}`)
    assert(!demanded.buttons.some((b) => ['稍后提醒', '知道了', '关闭更新提示'].includes(b)), `dismiss buttons ${demanded.buttons}`)
    const escape = await shell.execute(`document.querySelector('.orvex-update-layer [role="dialog"]').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true`)
    assert(escape === true, 'escape')
    await sleep(500)
    assert((await shell.execute(dialogState)) !== null, 'Escape closed the mandatory dialog')

    // Once the release is published, retrying offers it as a required update.
    publish(NEWER)
    await clickButton(shell, '重试更新')
    const offered = await waitForDialog(shell, (d) => d.buttons.includes('立即更新'), 'the retry never offered the release')
    assert(offered.title === '需要更新客户端', `title ${offered.title}`)
  },
}

const slowDownloads = () =>
  control('/api/dev/faults', { method: 'POST', body: { method: 'GET', path: '/updates/windows/*.exe', kind: 'throttle', bytesPerSecond: 1_000_000 } })

const setups = {
  // A slow network (1 MB/s, about 3 s): the page's answer to the click is long home before the
  // shell ends.
  'a signed newer release found at start-up is downloaded, verified and installed; the shell ends': async () => {
    publish(NEWER)
    await slowDownloads()
  },
  // The same slow network: the dialog gets to render its progress however busy the machine is.
  'a tampered release is refused and never started': async () => {
    publish(NEWER, { tamper: true })
    await slowDownloads()
  },
  'a 426 from the service mid-session opens the mandatory dialog': () => publish(RUNNING),
}

// A journey whose shell is still ending (or whose installer still runs) must not reach into the next.
async function settle() {
  await waitFor(() => shellProcesses(driverPort).length === 0, { timeout: 15000 })
  await sleep(500)
}

await runJourneys(journeys, {
  only: process.env.ORVEX_JOURNEY || '',
  before: async (name) => {
    await settle()
    rmSync(marker, { force: true })
    await control('/api/dev/min-windows-version', { method: 'PUT', body: { version: null } })
    await control('/api/dev/faults', { method: 'DELETE' })
    await setups[name]()
  },
  run: (journey) => withShell(driver, binary, journey),
  cleanup: async () => {
    await driver.stop()
    await sandbox.stop()
    rmSync(work, { recursive: true, force: true })
  },
})
