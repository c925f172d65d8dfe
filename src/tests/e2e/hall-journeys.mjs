// The player's way from the hall to a chosen package through the real shell (test build)
// under Xvfb: sign in, choose a service in the hall, mark a package and order it; the booking
// selection is stored and the composer page opens.
// usage: node hall-journeys.mjs <orvex-client> <orvex-sandbox> [driver port]
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startDriver, waitFor } from './webdriver.mjs'
import { assertEqual, freePort, runJourneys, startSandbox, withShell } from './journeys.mjs'

const [binary, sandboxBin, portArg] = process.argv.slice(2)
if (!binary || !sandboxBin) {
  console.error('usage: node hall-journeys.mjs <orvex-client> <orvex-sandbox> [driver port]')
  process.exit(2)
}
const servicePort = Number(process.env.ORVEX_TEST_SERVICE_PORT || 18780)
const PLAYER = { username: 'player01', password: 'Player-2026' }

async function element(shell, using, value) {
  return Object.values(await shell.post('/element', { using, value }))[0]
}

// Clicks once the element is there and nothing covers it (the start-up update check's dialog
// fades out over the page, as a person would wait for it too).
async function click(shell, xpath, what) {
  let last
  const clicked = await waitFor(async () => {
    try {
      await shell.post(`/element/${await element(shell, 'xpath', xpath)}/click`)
      return true
    } catch (error) {
      last = error
      return null
    }
  }, { timeout: 20000, interval: 200 })
  if (clicked !== true) {
    const where = await shell.execute(`return location.pathname + ' | ' + (document.querySelector('main')?.innerText ?? '').slice(0, 300)`).catch(() => '?')
    throw new Error(`${what} could not be clicked on ${where}: ${last?.message ?? ''}`)
  }
}

async function type(shell, placeholder, text) {
  const id = await element(shell, 'css selector', `main[aria-label="登录与注册"] input[placeholder="${placeholder}"]`)
  await shell.post(`/element/${id}/clear`)
  await shell.post(`/element/${id}/value`, { text })
}

const dataHome = mkdtempSync(join(tmpdir(), 'orvex-hall-'))
const driverPort = Number(portArg || (await freePort()))
const sandbox = await startSandbox(sandboxBin, { port: servicePort })
const driver = await startDriver({ port: driverPort, env: { ...process.env, XDG_DATA_HOME: dataHome } })

const journeys = {
  async 'a player goes from the hall to a chosen package and the composer opens'() {
    await withShell(driver, binary, async (shell) => {
      await waitFor(() => shell.execute(`return !!document.querySelector('main[aria-label="登录与注册"] input[placeholder="输入账号"]')`), { timeout: 20000 })
      await type(shell, '输入账号', PLAYER.username)
      await type(shell, '输入密码', PLAYER.password)
      await click(shell, `//main[@aria-label='登录与注册']//button[normalize-space()='登录']`, 'the login button')
      await waitFor(() => shell.execute(`return !!document.querySelector('main[aria-label="用户端"]')`), { timeout: 20000 })
      await shell.execute(`history.pushState(null, '', '/user/hall/'); window.dispatchEvent(new Event('orvex:navigate'))`)

      // The seeded player has unread chat messages: the inbox's popup may stand over the cards,
      // and a person folds it away first.
      const folded = await waitFor(
        () => shell.execute(`const b = document.querySelector('button[aria-label="收起聊天提醒"]'); if (b) b.click(); return !!b`),
        { timeout: 8000, interval: 250 },
      ).catch(() => false)
      if (folded) await waitFor(() => shell.execute(`return !document.querySelector('button[aria-label="收起聊天提醒"]')`), { timeout: 5000 })
      await click(shell, `//article[@aria-label='零号大坝 · 战术护航']//button[normalize-space()='立即下单']`, 'the service card')
      await click(shell, `//aside[@aria-label='选择你的套餐']//button[contains(., '夜间畅玩')]`, 'the package')
      await click(shell, `//aside[@aria-label='选择你的套餐']//button[normalize-space()='立即下单']`, 'the order button')
      const opened = await waitFor(() => shell.execute(`return location.pathname`).then((path) => (path.startsWith('/user/checkout') ? path : null)), { timeout: 20000 })
      assertEqual(typeof opened === 'string' && opened.startsWith('/user/checkout'), true, 'the composer page opened')
      const booking = await shell.execute(`
        const key = Object.keys(sessionStorage).find((k) => k.startsWith('orvex:booking:'))
        return key ? JSON.parse(sessionStorage.getItem(key)) : null`)
      assertEqual({ id: booking?.service?.id, packageName: booking?.packageName }, { id: 'escort-dam', packageName: '夜间畅玩' }, 'the booking selection')
    }, { awaitStartPage: false })
  },
}

await runJourneys(journeys, {
  cleanup: async () => {
    await driver.stop()
    await sandbox.stop()
    rmSync(dataHome, { recursive: true, force: true })
  },
})
