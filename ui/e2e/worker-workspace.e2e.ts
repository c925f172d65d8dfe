import { describe, expect, it } from 'vitest'
import { seedTokenScript, useJourney } from './support/journey'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { expectAccessible } from './support/axe'

// Counts attempted playbacks (whether or not the browser lets them sound).
const WATCH_ALERTS = `
  window.__plays = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__plays.push(this.getAttribute('aria-label'));
    return play.call(this).catch(() => {});
  };
`

interface AlertWindow {
  __plays: string[]
}

describe('the worker workspace', () => {
  const journey = useJourney()
  const { sandbox } = journey

  it('a signed-in worker lands on the workbench with the seeded figures', async () => {
    const { page } = journey
    // The seeded worker signs in to the player workspace first and switches, as the page would.
    const { token } = await devLogin(sandbox, 'worker')
    await sandbox.call('/api/auth/switch', { body: { role: 'worker' }, token })
    await page.addInitScript({ content: seedTokenScript(token) })
    await page.addInitScript({ content: WATCH_ALERTS })
    await page.setViewportSize({ width: 1440, height: 900 })
    await page.goto(`${E2E.uiOrigin}/worker/workbench/`)
    const main = page.getByRole('main', { name: '打手端' })
    await main.getByRole('heading', { name: /^你好，/ }).waitFor({ timeout: 20_000 })
    // The seeded running order is the current service; its progress was reported at 40 %.
    await main.getByText('进度40%').waitFor({ timeout: 10_000 })
    await main.getByRole('button', { name: '进入工作台' }).waitFor()
    await main.getByRole('heading', { name: '近7天服务表现' }).waitFor()
    expect(await page.title()).toBe('工作台 · 打手端 · 澜岳电竞')
    await expectAccessible(page, 'worker workbench, wide layout')
    await page.getByRole('button', { name: '派单提示音 · 试听' }).waitFor({ timeout: 10_000 })
    expect(journey.problems).toEqual([])
  })

  it('a dispatched order announces itself within one poll, sounds and refreshes the workbench', async () => {
    const { page } = journey
    const token = (await page.evaluate(() => sessionStorage.getItem('orvex:session:user')))!
    const { user } = await sandbox.call<{ user: { id: string } }>('/api/auth/identities', { token })
    const pool = await sandbox.call<Array<{ id: string; status: string }>>('/api/orders', { token })
    const waiting = pool.find((order) => order.status === '待接单')
    expect(waiting).toBeTruthy()
    const pending = page.getByRole('main', { name: '打手端' }).getByRole('cell', { name: waiting!.id })
    expect(await pending.count()).toBe(0)

    await sandbox.call(`/api/dev/orders/${waiting!.id}/dispatch`, { body: { workerId: String(user.id) } })
    const notice = page.getByRole('status').filter({ hasText: '收到新派单，请到打手端接单大厅查看。' })
    // One poll is 3.5 s after the last ended; allow it and its answer.
    await notice.waitFor({ timeout: 6_000 })
    expect(await page.evaluate(() => (window as unknown as AlertWindow).__plays)).toEqual(['派单提示音播放器'])
    await pending.waitFor({ timeout: 5_000 })
    await expectAccessible(page, 'worker workbench with a dispatch notice')
    await page.getByRole('button', { name: '关闭派单提醒' }).click()
    await notice.waitFor({ state: 'detached' })
    expect(journey.problems).toEqual([])
  })

  it('a gift from a player announces itself once, and not again after a reload', async () => {
    const { page } = journey
    const token = (await page.evaluate(() => sessionStorage.getItem('orvex:session:user')))!
    const { user: worker } = await sandbox.call<{ user: { name: string } }>('/api/auth/identities', { token })
    const player = await devLogin(sandbox, 'user')
    const store = await sandbox.call<{ gifts: Array<{ id: string | number; price: number }> }>('/api/gifts', {
      token: player.token,
    })
    const gift = store.gifts[0]
    const record = await sandbox.call<{ id: string | number }>('/api/gift-records', {
      token: player.token,
      body: {
        requestId: `journey-gift-${Date.now()}`,
        giftId: gift.id,
        recipient: worker.name,
        quantity: 2,
        message: '辛苦了',
        payment: '账户余额',
        expectedPrice: gift.price,
      },
    })
    expect(record.id).toBeTruthy()

    await page.evaluate(() => ((window as unknown as AlertWindow).__plays = []))
    const notice = page.getByRole('status').filter({ hasText: /收到礼物：.+ ×2/ })
    await notice.waitFor({ timeout: 6_000 })
    expect(await page.evaluate(() => (window as unknown as AlertWindow).__plays)).toEqual(['收礼提示音播放器'])
    await expectAccessible(page, 'worker workbench with a gift notice')

    // The gift is remembered per account in the local store: a reload and two more polls stay silent.
    await page.reload()
    await page.getByRole('main', { name: '打手端' }).getByRole('heading', { name: /^你好，/ }).waitFor({ timeout: 20_000 })
    const polls: number[] = []
    const counted = new Promise<void>((resolve) => {
      page.on('response', (response) => {
        if (response.url().includes('/api/worker-order-alerts') && polls.push(response.status()) >= 2) resolve()
      })
    })
    await counted
    expect(polls.every((status) => status === 200)).toBe(true)
    expect(await page.getByText(/收到礼物：/).count()).toBe(0)
    expect(await page.evaluate(() => (window as unknown as AlertWindow).__plays)).toEqual([])
    expect(journey.problems).toEqual([])
  })

  it('shows the account hub at 760 px', async () => {
    const { page } = journey
    await page.setViewportSize({ width: 760, height: 900 })
    await page.getByRole('navigation', { name: '打手端底部导航' }).getByRole('link', { name: '我的' }).click()
    const hub = page.getByRole('region', { name: '我的功能中心' })
    await hub.waitFor({ timeout: 10_000 })
    for (const group of ['接单工作', '资金中心', '成长与设置']) await hub.getByRole('heading', { name: group }).waitFor()
    expect(await hub.getByText('已实名认证').count()).toBe(1)
    await expectAccessible(page, 'worker account hub, mobile layout')
    await hub.getByRole('link', { name: '收入明细' }).click()
    await page.waitForURL(`${E2E.uiOrigin}/worker/income/`)
    expect(journey.problems).toEqual([])
  })

  it('a revoked identity stops the alerts with the identity message', async () => {
    const { page } = journey
    await page.setViewportSize({ width: 1440, height: 900 })
    // The other reads would notice the loss first and leave the page; they wait until the
    // alerts have shown what they do.
    let release: () => void = () => {}
    const held = new Promise<void>((resolve) => (release = resolve))
    for (const path of ['**/api/auth/identities', '**/api/orders', '**/api/workspace', '**/api/worker/realname']) {
      await page.route(path, async (route) => {
        await held
        await route.continue()
      })
    }
    const accounts = await sandbox.call<Array<{ username: string; role: string }>>('/api/dev/accounts')
    const worker = accounts.find((account) => account.role === 'worker')!
    await sandbox.call('/api/dev/worker-identity', { body: { username: worker.username, action: 'revoke' } })
    const control = page.getByRole('button', { name: '当前打手身份已变更，派单提醒已暂停' })
    await control.waitFor({ timeout: 6_000 })
    await expectAccessible(page, 'worker workbench with paused alerts')
    release()
    await page.unrouteAll({ behavior: 'wait' })
    await page.waitForURL(`${E2E.uiOrigin}/user/hall/`, { timeout: 20_000 })
    await page.getByRole('main', { name: '用户端' }).waitFor({ timeout: 20_000 })
    // The account no longer holds the worker workspace: nothing polls the alerts any more.
    const polls: string[] = []
    page.on('request', (request) => {
      if (request.url().includes('/api/worker-order-alerts')) polls.push(request.url())
    })
    await page.waitForTimeout(4_000)
    expect(polls).toEqual([])
  })
})
