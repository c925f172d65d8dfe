// Remembered-login journeys through the real shell (test build) under Xvfb: a login saved from the
// page survives a restart, and a file copied from another user's folder does not open.
// usage: node remembered-login-journeys.mjs <path to orvex-client> [driver port]
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startDriver } from './webdriver.mjs'
import { assertEqual, invoke, runJourneys, withShell } from './journeys.mjs'

const binary = process.argv[2]
const port = Number(process.argv[3] || 4444)
if (!binary) {
  console.error('usage: node remembered-login-journeys.mjs <orvex-client> [port]')
  process.exit(2)
}

const SEAL_FAILED = 'Windows暂时无法读取或保存登录信息，请清除后重新设置'
const FILE = join('cn.orvexesports.user', 'remembered-login-v1.bin')

// One user account: its own data folder, its own driver, a fresh shell per launch.
async function asUser(dataHome, launches) {
  const driver = await startDriver({ port, env: { ...process.env, XDG_DATA_HOME: dataHome } })
  try {
    for (const run of launches) await withShell(driver, binary, run)
  } finally {
    await driver.stop()
  }
}

const alice = mkdtempSync(join(tmpdir(), 'orvex-login-alice-'))
const bob = mkdtempSync(join(tmpdir(), 'orvex-login-bob-'))
const login = { username: '玩家一号', password: 'pa\tss "word" 密码' }
const journeys = {
  async 'a saved login survives a restart and is loaded back'() {
    await asUser(alice, [
      async (shell) => {
        assertEqual(await invoke(shell, 'load_remembered_login'), { value: { supported: true, credentials: null } }, 'nothing stored yet')
        assertEqual(await invoke(shell, 'save_remembered_login', login), { value: { saved: true } }, 'save')
      },
      async (shell) => {
        assertEqual(await invoke(shell, 'load_remembered_login'), { value: { supported: true, credentials: login } }, 'load after restart')
      },
    ])
    const file = readFileSync(join(alice, FILE))
    assertEqual(file.subarray(0, 8).toString('latin1'), 'LYLOGIN\x01', 'file header')
    if (file.includes(Buffer.from('密码')) || file.includes(Buffer.from(login.username))) {
      throw new Error('the stored file shows the login in clear')
    }
  },

  async "a file copied from another user's folder does not open"() {
    await asUser(bob, [
      async (shell) => {
        assertEqual(await invoke(shell, 'save_remembered_login', { username: 'bob', password: 'x' }), { value: { saved: true } }, 'bob saves')
      },
    ])
    copyFileSync(join(alice, FILE), join(bob, FILE))
    await asUser(bob, [
      async (shell) => {
        assertEqual(await invoke(shell, 'load_remembered_login'), { error: SEAL_FAILED }, 'copied file')
        assertEqual(await invoke(shell, 'clear_remembered_login'), { value: { cleared: true } }, 'clear')
        assertEqual(await invoke(shell, 'clear_remembered_login'), { value: { cleared: true } }, 'clear again')
        assertEqual(await invoke(shell, 'load_remembered_login'), { value: { supported: true, credentials: null } }, 'after clearing')
      },
    ])
  },
}

await runJourneys(journeys, {
  cleanup: () => {
    rmSync(alice, { recursive: true, force: true })
    rmSync(bob, { recursive: true, force: true })
  },
})
