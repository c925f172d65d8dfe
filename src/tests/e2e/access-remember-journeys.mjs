// The access view's remembered login through the real shell (test build) under Xvfb: tick
// "记住密码", log in, restart the shell and find the form filled; untick, restart, find it empty.
// The shell's UI talks to http://127.0.0.1:18780, so this runs its own sandbox there.
// usage: node access-remember-journeys.mjs <orvex-client> <orvex-sandbox> [driver port]
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startDriver, waitFor } from './webdriver.mjs'
import { assertEqual, freePort, runJourneys, startSandbox, withShell } from './journeys.mjs'

const [binary, sandboxBin, portArg] = process.argv.slice(2)
if (!binary || !sandboxBin) {
  console.error('usage: node access-remember-journeys.mjs <orvex-client> <orvex-sandbox> [driver port]')
  process.exit(2)
}
const servicePort = Number(process.env.ORVEX_TEST_SERVICE_PORT || 18780)
// The seeded sandbox player (public test credentials of the sandbox).
const PLAYER = { username: 'player01', password: 'Player-2026' }

// What the login form shows, read from the page.
const formState = `
  const access = document.querySelector('main[aria-label="登录与注册"]')
  if (!access) return null
  const box = access.querySelector('.access-remember input[type="checkbox"]')
  return {
    username: access.querySelector('input[placeholder="输入账号"]')?.value ?? null,
    password: access.querySelector('input[placeholder="输入密码"]')?.value ?? null,
    remember: box ? { ticked: box.checked, disabled: box.disabled } : null,
    note: access.querySelector('.access-remember__note')?.textContent ?? null,
    dialogs: document.querySelectorAll('[role=dialog], [role=alertdialog]').length,
  }`

async function element(shell, using, value) {
  return Object.values(await shell.post('/element', { using, value }))[0]
}

async function type(shell, placeholder, text) {
  const id = await element(shell, 'css selector', `main[aria-label="登录与注册"] input[placeholder="${placeholder}"]`)
  await shell.post(`/element/${id}/clear`)
  await shell.post(`/element/${id}/value`, { text })
}

async function click(shell, using, value) {
  await shell.post(`/element/${await element(shell, using, value)}/click`)
}

/** Waits until the login form is settled (the remembered login read) and returns it. */
async function settledForm(shell) {
  let last
  const form = await waitFor(async () => {
    last = await shell.execute(formState)
    // The start-up update check's dialog fades out over the form; a person waits for it too.
    return last && last.remember && !last.remember.disabled && last.note === '仅保存在当前电脑' && last.dialogs === 0 ? last : null
  }, { timeout: 20000, interval: 100 })
  if (!form || form instanceof Error) throw new Error(`the login form never settled; last: ${JSON.stringify(last)}`)
  const { dialogs, ...fields } = form
  return fields
}

async function expectFrame(shell) {
  const inFrame = await waitFor(() => shell.execute(
    `return !!document.querySelector('main[aria-label="用户端"]') && !!sessionStorage.getItem('orvex:session:user')`,
  ), { timeout: 20000 })
  assertEqual(inFrame, true, 'the player frame after logging in')
}

const dataHome = mkdtempSync(join(tmpdir(), 'orvex-access-'))
const driverPort = Number(portArg || (await freePort()))
const sandbox = await startSandbox(sandboxBin, { port: servicePort })
const driver = await startDriver({ port: driverPort, env: { ...process.env, XDG_DATA_HOME: dataHome } })

// Every launch is a fresh shell process on the same per-user data folder; the form check
// itself waits for the page.
const launch = (run) => withShell(driver, binary, run, { awaitStartPage: false })

const journeys = {
  async 'ticking "记住密码" and logging in fills the form after a restart'() {
    await launch(async (shell) => {
      assertEqual(await settledForm(shell), {
        username: '', password: '', remember: { ticked: false, disabled: false }, note: '仅保存在当前电脑',
      }, 'first start')
      await type(shell, '输入账号', PLAYER.username)
      await type(shell, '输入密码', PLAYER.password)
      await click(shell, 'css selector', '.access-remember label.ui-checkbox')
      await click(shell, 'xpath', `//main[@aria-label='登录与注册']//button[normalize-space()='登录']`)
      await expectFrame(shell)
      // Nothing went wrong with saving, so there is no warning left for the workspace.
      assertEqual(await shell.execute(`return sessionStorage.getItem('orvex:login-storage-warning')`), null, 'storage warning')
    })
    await launch(async (shell) => {
      assertEqual(await settledForm(shell), {
        ...PLAYER, remember: { ticked: true, disabled: false }, note: '仅保存在当前电脑',
      }, 'after the restart')
      await click(shell, 'xpath', `//main[@aria-label='登录与注册']//button[normalize-space()='登录']`)
      await expectFrame(shell)
    })
  },

  async 'unticking clears the remembered login for the next start'() {
    await launch(async (shell) => {
      assertEqual((await settledForm(shell)).remember, { ticked: true, disabled: false }, 'still remembered')
      await click(shell, 'css selector', '.access-remember label.ui-checkbox')
      const cleared = await waitFor(async () => {
        const form = await shell.execute(formState)
        return form.remember.ticked === false && form.note === '仅保存在当前电脑' && !form.remember.disabled
      }, { timeout: 10000 })
      assertEqual(cleared, true, 'unticked and cleared')
    })
    await launch(async (shell) => {
      assertEqual(await settledForm(shell), {
        username: '', password: '', remember: { ticked: false, disabled: false }, note: '仅保存在当前电脑',
      }, 'after clearing and restarting')
    })
  },
}

await runJourneys(journeys, {
  cleanup: async () => {
    await driver.stop()
    await sandbox.stop()
    rmSync(dataHome, { recursive: true, force: true })
  },
})
