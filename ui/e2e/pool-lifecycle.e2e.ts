import { afterEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { expectAccessible } from './support/axe'
import { openBrowser, watchPageProblems, type BrowserSession } from './support/browser'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { seedTokenScript, useJourney } from './support/journey'

// The marketplace between two people: a player pays in one browser, a worker elsewhere takes
// the order from the pool and carries it to settled income; then the race for a seat and a
// worker who may not take orders yet.

interface Order {
  id: string
  status: string
  amount: number
}

const BOOKING = JSON.stringify({ service: { id: 'practice-aim' }, server: 'PC端 · QQ区', packageName: '单人陪练' })
// A 1×1 PNG and a second, different one.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64')
const PNG2 = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')
const png = (name: string, buffer = PNG) => ({ name, mimeType: 'image/png', buffer })

describe('an order between a player and a worker', { timeout: 240_000 }, () => {
  const journey = useJourney({ tabPerJourney: true })
  const { sandbox } = journey
  let playerToken = ''
  let workerToken = ''
  let workerBrowser: BrowserSession | undefined
  afterEach(async () => {
    await workerBrowser?.close()
    workerBrowser = undefined
  })

  const ledgerOk = async () => (await sandbox.call<{ ok: boolean }>('/api/dev/ledger/check')).ok
  const asPlayer = <T>(path: string, body?: unknown) => sandbox.call<T>(path, { body, method: body === undefined ? 'GET' : 'POST', token: playerToken })
  const asWorker = <T>(path: string) => sandbox.call<T>(path, { token: workerToken })

  async function signIn(page: Page, role: 'user' | 'worker', username?: string): Promise<string> {
    const login = username
      ? await sandbox.call<{ token: string }>('/api/dev/login', { body: { username, role: 'worker' } })
      : await devLogin(sandbox, role)
    if (role === 'worker') await sandbox.call('/api/auth/switch', { body: { role: 'worker' }, token: login.token })
    await page.addInitScript({ content: seedTokenScript(login.token) })
    return login.token
  }

  async function payAnOrder(page: Page): Promise<string> {
    const before = (await asPlayer<Order[]>('/api/orders')).map((order) => order.id)
    const { user } = await asPlayer<{ user: { id: string } }>('/api/auth/identities')
    await page.addInitScript({ content: `sessionStorage.setItem('orvex:booking:${user.id}', ${JSON.stringify(BOOKING)})` })
    await page.goto(`${E2E.uiOrigin}/user/checkout/`)
    await page.getByRole('heading', { name: '确认订单' }).waitFor({ timeout: 20_000 })
    await expect.poll(() => page.locator('.checkout__total dd').innerText(), { timeout: 20_000 }).toMatch(/^¥\d/)
    await page.getByRole('checkbox', { name: '我已阅读并同意' }).check()
    await page.getByRole('button', { name: '提交订单并支付' }).click()
    const dialog = page.getByRole('dialog', { name: '订单支付' })
    const wallet = dialog.getByRole('radio', { name: /^账户余额 ¥/ })
    await expect.poll(() => wallet.isEnabled(), { timeout: 20_000 }).toBe(true)
    await wallet.check()
    await dialog.getByRole('button', { name: '确认余额支付' }).click()
    await page.waitForURL(/\/user\/payment\//, { timeout: 20_000 })
    const created = (await asPlayer<Order[]>('/api/orders')).find((order) => !before.includes(order.id))
    expect(created?.status).toBe('待接单')
    return created!.id
  }

  const dialogOf = (page: Page, name: string) => page.getByRole('dialog', { name })

  it('is paid, taken, carried out with evidence, accepted and settled', async () => {
    const playerPage = journey.page
    await sandbox.call('/api/dev/reset', { method: 'POST', body: {} })
    playerToken = await signIn(playerPage, 'user')
    const orderId = await payAnOrder(playerPage)
    expect(await ledgerOk()).toBe(true)

    workerBrowser = await openBrowser()
    const page = workerBrowser.page
    const problems = watchPageProblems(page)
    workerToken = await signIn(page, 'worker')
    await page.setViewportSize({ width: 1440, height: 900 })
    await page.goto(`${E2E.uiOrigin}/worker/pool/`)
    const main = page.getByRole('main', { name: '打手端' })
    await main.getByRole('heading', { name: '接单大厅' }).waitFor({ timeout: 20_000 })
    const row = main.getByRole('row').filter({ hasText: orderId })
    await row.waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'pool, wide layout')
    await row.getByRole('button', { name: '立即接单' }).click()
    const taking = dialogOf(page, '确认接单')
    await taking.getByText(`当前接单打手：测试打手。`, { exact: false }).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'taking dialog')
    await taking.getByRole('button', { name: '确认接单' }).click()
    await page.waitForURL(new RegExp(`worker/order.*order=${orderId}`), { timeout: 20_000 })
    await main.getByRole('heading', { name: '订单工作台 · 测试打手' }).waitFor({ timeout: 20_000 })
    expect(await ledgerOk()).toBe(true)

    await main.getByRole('button', { name: '开始服务' }).click()
    await page.getByRole('alertdialog', { name: '开始服务' }).getByRole('button', { name: '确认开始' }).click()
    await main.getByRole('heading', { name: '服务正在进行中' }).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'order workbench, service running')

    await main.getByRole('button', { name: '更新进度' }).click()
    const progress = dialogOf(page, '更新服务进度')
    await progress.getByRole('spinbutton', { name: '进度百分比' }).fill('60')
    await progress.getByRole('textbox', { name: '本次进展' }).fill('已完成两局')
    await progress.locator('input[type="file"]').setInputFiles(png('stage.png'))
    await progress.getByText('stage.png').waitFor()
    await progress.getByRole('button', { name: '发布进度' }).click()
    await main.getByRole('button', { name: '查看阶段凭证' }).waitFor({ timeout: 20_000 })
    expect(await ledgerOk()).toBe(true)

    await main.getByRole('button', { name: '提交结单' }).click()
    const completion = dialogOf(page, '提交结单')
    await completion.getByRole('textbox', { name: '结单说明' }).fill('三局全部完成')
    await completion.locator('input[type="file"]').setInputFiles([png('result1.png'), png('result2.png', PNG2)])
    await completion.getByText('已选 2 / 3 份').waitFor({ timeout: 10_000 })
    await expectAccessible(page, 'completion dialog with two files')
    await completion.getByRole('button', { name: '提交验收' }).click()
    await main.getByRole('heading', { name: '服务已提交，请查看结单凭证' }).waitFor({ timeout: 20_000 })
    await main.getByText('2份结单凭证').waitFor()
    await main.getByRole('button', { name: '查看大图' }).click()
    const gallery = dialogOf(page, '查看结单凭证')
    // The progress picture comes first; the list and the arrow keys move to the completion files.
    await gallery.getByRole('img', { name: 'stage.png' }).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'evidence gallery')
    await gallery.getByRole('button', { name: 'result1.png' }).click()
    await gallery.getByRole('img', { name: 'result1.png' }).waitFor({ timeout: 20_000 })
    await page.keyboard.press('ArrowRight')
    await gallery.getByRole('img', { name: 'result2.png' }).waitFor({ timeout: 20_000 })
    await gallery.getByText('3 / 3').waitFor()
    await gallery.getByRole('button', { name: '关闭弹窗' }).click()
    await gallery.waitFor({ state: 'detached' })

    // The player asks for more (through the service: the player's order page is built elsewhere).
    await asPlayer(`/api/orders/${orderId}/actions/reject-completion`, { 补充类型: '补交凭证', 补充要求: '请补一张结算截图', files: [], requestId: crypto.randomUUID() })
    await main.getByRole('button', { name: '补充凭证' }).waitFor({ timeout: 20_000 })
    await main.getByRole('button', { name: '补充凭证' }).click()
    const resubmit = dialogOf(page, '补充结单凭证')
    await resubmit.getByRole('textbox', { name: '补充说明' }).fill('补上结算截图')
    await resubmit.locator('input[type="file"]').setInputFiles(png('settle.png'))
    await resubmit.getByText('已选 1 / 3 份').waitFor({ timeout: 10_000 })
    await resubmit.getByRole('button', { name: '重新提交' }).click()
    await main.getByRole('heading', { name: '服务已提交，请查看结单凭证' }).waitFor({ timeout: 20_000 })
    expect(await ledgerOk()).toBe(true)

    await asPlayer(`/api/orders/${orderId}/actions/acceptance`, { files: [], requestId: crypto.randomUUID() })
    await main.getByRole('heading', { name: '本次服务已完成' }).waitFor({ timeout: 20_000 })
    expect(await ledgerOk()).toBe(true)

    // Past the holding period the income is the worker's to withdraw.
    const before = (await asWorker<{ balance: { netAvailable: number } }>('/api/finance')).balance.netAvailable
    await sandbox.call('/api/dev/clock/advance', { body: { seconds: 73 * 3600 } })
    const after = (await asWorker<{ balance: { netAvailable: number } }>('/api/finance')).balance.netAvailable
    const order = (await asWorker<Array<Order & { workerIncome: { netCents: number } }>>('/api/orders')).find((entry) => entry.id === orderId)!
    expect(after - before).toBe(order.workerIncome.netCents)
    expect(await ledgerOk()).toBe(true)
    await page.goto(`${E2E.uiOrigin}/worker/workbench/`)
    await main.getByText(`¥ ${(after / 100).toFixed(2)}`).first().waitFor({ timeout: 20_000 })
    expect(problems).toEqual([])
    expect(journey.problems).toEqual([])
  })

  it('gives a seat taken meanwhile to the first worker and shows the other the conflict', async () => {
    const playerPage = journey.page
    await sandbox.call('/api/dev/reset', { method: 'POST', body: {} })
    playerToken = await signIn(playerPage, 'user')
    const orderId = await payAnOrder(playerPage)
    // A second qualified worker, signed in elsewhere.
    const rival = await sandbox.call<{ token: string; user: { id: string } }>('/api/dev/login', { body: { username: 'worker02', role: 'worker' } })
    await sandbox.call('/api/auth/switch', { body: { role: 'worker' }, token: rival.token })
    await sandbox.call(`/api/dev/workers/${rival.user.id}/qualification`, { method: 'PUT', body: { certifiedServices: ['组队陪练'] } })

    workerBrowser = await openBrowser()
    const page = workerBrowser.page
    workerToken = await signIn(page, 'worker')
    await page.goto(`${E2E.uiOrigin}/worker/pool/`)
    const main = page.getByRole('main', { name: '打手端' })
    const row = main.getByRole('row').filter({ hasText: orderId })
    await row.waitFor({ timeout: 20_000 })
    await row.getByRole('button', { name: '立即接单' }).click()
    const taking = dialogOf(page, '确认接单')
    await taking.getByRole('button', { name: '确认接单' }).waitFor({ timeout: 20_000 })
    const won = await sandbox.call<Order>(`/api/orders/${orderId}/actions/accept`, { body: { files: [], requestId: crypto.randomUUID() }, token: rival.token })
    expect(won.status).toBe('已接单')
    await taking.getByRole('button', { name: '确认接单' }).click()
    const conflict = dialogOf(page, '订单已被接走')
    await conflict.getByText('这笔订单刚刚被其他打手接走。请刷新订单大厅选择其他订单。').waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'order conflict dialog')
    await conflict.getByRole('button', { name: '返回大厅' }).click()
    await row.waitFor({ state: 'detached', timeout: 20_000 })
    const seen = await sandbox.call<{ participants: Array<{ name: string }> }>(`/api/dev/orders/${orderId}`)
    expect(seen.participants.map((p) => p.name)).toEqual(['新入驻打手'])
    expect(await ledgerOk()).toBe(true)
  })

  it('shows a worker who may not take orders the next step instead of taking', async () => {
    const playerPage = journey.page
    await sandbox.call('/api/dev/reset', { method: 'POST', body: {} })
    playerToken = await signIn(playerPage, 'user')
    const orderId = await payAnOrder(playerPage)
    workerBrowser = await openBrowser()
    const page = workerBrowser.page
    workerToken = await signIn(page, 'worker', 'worker02')
    await page.goto(`${E2E.uiOrigin}/worker/pool/`)
    const main = page.getByRole('main', { name: '打手端' })
    await main.getByText('完成资格核验，开启接单').waitFor({ timeout: 20_000 })
    const row = main.getByRole('row').filter({ hasText: orderId })
    await row.waitFor({ timeout: 20_000 })
    expect(await row.getByRole('button', { name: '立即接单' }).isDisabled()).toBe(true)
    await row.getByRole('button', { name: '去实名认证' }).waitFor()
    await expectAccessible(page, 'pool for a worker who may not take orders')
    await page.setViewportSize({ width: 760, height: 900 })
    await main.getByText('接单规则与资格说明').waitFor({ timeout: 10_000 })
    await expectAccessible(page, 'pool, mobile layout, not qualified')
  })

  it('answers a dispatch invitation, and loses one that runs out', async () => {
    const playerPage = journey.page
    await sandbox.call('/api/dev/reset', { method: 'POST', body: {} })
    playerToken = await signIn(playerPage, 'user')
    const accepted = await payAnOrder(playerPage)
    const lapsed = await payAnOrder(playerPage)
    workerBrowser = await openBrowser()
    const page = workerBrowser.page
    workerToken = await signIn(page, 'worker')
    const { user } = await asWorker<{ user: { id: string } }>('/api/auth/identities')
    for (const id of [accepted, lapsed]) await sandbox.call(`/api/dev/orders/${id}/dispatch`, { body: { workerId: String(user.id) } })
    await page.goto(`${E2E.uiOrigin}/worker/orders/`)
    const main = page.getByRole('main', { name: '打手端' })
    await main.getByRole('heading', { name: '我的订单' }).waitFor({ timeout: 20_000 })
    const row = (id: string) => main.getByRole('row').filter({ hasText: id })
    await row(lapsed).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'my orders with two invitations')

    // The back office's invitation time passes for one of them.
    await sandbox.call('/api/dev/clock/advance', { body: { seconds: 10 * 60 + 1 } })
    await row(lapsed).waitFor({ state: 'detached', timeout: 20_000 })
    expect((await sandbox.call<Order>(`/api/dev/orders/${lapsed}`)).status).toBe('待接单')

    // The other was dispatched at the same moment, so it ran out too: dispatch it again and accept.
    await sandbox.call(`/api/dev/orders/${accepted}/dispatch`, { body: { workerId: String(user.id) } })
    await row(accepted).getByRole('button', { name: '处理派单' }).click({ timeout: 20_000 })
    const dialog = dialogOf(page, '处理派单邀请')
    await dialog.getByRole('button', { name: '拒绝派单' }).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'dispatch invitation dialog')
    await dialog.getByRole('button', { name: '接受派单' }).click()
    await page.waitForURL(new RegExp(`worker/order.*order=${accepted}`), { timeout: 20_000 })
    await main.getByRole('button', { name: '开始服务' }).waitFor({ timeout: 20_000 })
    expect((await sandbox.call<Order>(`/api/dev/orders/${accepted}`)).status).toBe('已接单')
    expect(await ledgerOk()).toBe(true)
  })
})
