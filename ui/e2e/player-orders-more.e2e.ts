import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { expectAccessible } from './support/axe'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { seedTokenScript, useJourney } from './support/journey'

// More of the player's orders on the real sandbox: an extension paid by QR, a repeat order
// through the composer, every status of the vocabulary in the list filter and on the order
// page, and an old cancellation continued as the automatic refund it should have been. The
// worker acts through the API and the back office through the control routes.

interface Order {
  id: string
  status: string
  amount: number
  quantity?: number
  cancellation?: { state: string; refundId?: string } | null
}

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='

describe('more of the player orders', () => {
  const journey = useJourney({ tabPerJourney: true })
  const { sandbox } = journey
  let player = ''
  let worker = ''
  let workerId = ''
  let second = { token: '', id: '' }

  const as = <T>(token: string, path: string, body?: unknown) =>
    sandbox.call<T>(path, { token, ...(body === undefined ? {} : { method: 'POST', body }) })
  const balance = async () => (await as<{ balanceCents: number }>(player, '/api/wallet/balance')).balanceCents
  const ledgerOk = async () => (await sandbox.call<{ ok: boolean }>('/api/dev/ledger/check')).ok
  const order = (id: string) => sandbox.call<Order>(`/api/dev/orders/${id}`)
  const rid = () => crypto.randomUUID()
  const refunds = async (id: string) =>
    (await as<Array<{ operation: string }>>(player, `/api/channels/orders/${id}/history`)).filter((entry) => entry.operation === 'refund').length

  async function recharge(cents: number) {
    const attempt = await as<{ id: string }>(player, '/api/channels/payments', { kind: 'recharge', channel: 'alipay', amountCents: cents, requestId: rid() })
    await sandbox.call(`/api/dev/payments/${attempt.id}/pay`, { method: 'POST' })
  }

  /** A new practice order, paid from the balance unless told otherwise. */
  async function placed(pay = true, extra: Record<string, unknown> = {}): Promise<string> {
    const body = {
      serviceId: 'practice-aim', packageName: '单人陪练', nick: '旅行者', gameUid: 'UID9', server: 'PC端 · QQ区', quantity: 1, requiredWorkers: 1,
      urgent: false, coupon: false, desired: '平台推荐 · 更快接单', when: '立即开始 · 支付后匹配', note: '', ...extra,
    }
    const quote = await as<{ amountCents: number }>(player, '/api/catalog/quote', body)
    const created = await as<Order>(player, '/api/orders', { ...body, expectedAmount: quote.amountCents / 100, requestId: rid() })
    if (pay) await as(player, `/api/orders/${created.id}/actions/payment`, { channel: 'wallet', expectedCents: quote.amountCents, requestId: rid(), files: [] })
    return created.id
  }
  const playerAct = (id: string, action: string, body: Record<string, unknown> = {}) =>
    as<Order>(player, `/api/orders/${id}/actions/${action}`, { files: [], ...body, requestId: rid() })
  // The worker acts in the worker workspace, which the service reads from its header.
  async function workerAct(id: string, action: string, body: Record<string, unknown> = {}, token = worker): Promise<Order> {
    const response = await fetch(`${sandbox.origin}/api/orders/${id}/actions/${action}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, 'X-Orvex-Workspace': 'worker' },
      body: JSON.stringify({ files: [], ...body, requestId: rid() }),
    })
    const text = await response.text()
    if (!response.ok) throw new Error(`worker ${action} answered ${response.status}: ${text}`)
    return JSON.parse(text) as Order
  }
  const dispatched = async (id: string, to = workerId) => {
    await sandbox.call(`/api/dev/orders/${id}/dispatch`, { body: { workerId: to } })
  }
  async function taken(id: string, by = { token: worker, id: workerId }) {
    await dispatched(id, by.id)
    await workerAct(id, 'respond', {}, by.token)
  }
  async function running(extra: Record<string, unknown> = {}, by = { token: worker, id: workerId }): Promise<string> {
    const id = await placed(true, extra)
    await taken(id, by)
    await workerAct(id, 'start', {}, by.token)
    return id
  }
  async function submitted(extra: Record<string, unknown> = {}): Promise<string> {
    const id = await running(extra)
    await workerAct(id, 'completion', { 结单说明: '三局全胜，已录屏', 结单凭证: '', files: [{ name: 'win.png', data: PNG }] })
    return id
  }
  const cancelBody = (kind: 'automatic' | 'aftersale') => ({
    expectedKind: kind, reason: '选错服务', note: '', 取消原因: '选错服务', 补充说明: '',
  })

  async function open(page: Page) {
    await sandbox.call('/api/dev/reset', { method: 'POST', body: {} })
    const p = await devLogin(sandbox, 'user')
    const w = await devLogin(sandbox, 'worker')
    player = p.token
    worker = w.token
    workerId = String(w.user.id)
    await as(worker, '/api/auth/switch', { role: 'worker' })
    await recharge(90_000)
    await page.addInitScript({ content: seedTokenScript(player) })
    return async (route = 'orders') => {
      await page.goto(`${E2E.uiOrigin}/user/${route}/`)
      await page.getByRole('heading', { name: route === 'aftersales' ? '售后中心' : '我的订单' }).waitFor({ timeout: 20_000 })
    }
  }

  async function showOrder(page: Page, id: string) {
    await page.getByRole('button', { name: `查看详情 ${id}` }).click()
    await page.getByRole('heading', { name: '订单详情' }).waitFor({ timeout: 20_000 })
    await page.getByText(`ORDER / ${id}`).waitFor()
  }
  const statusIs = async (page: Page, status: string) => {
    await page.locator('.order-page .ui-badge').filter({ hasText: status }).first().waitFor({ timeout: 20_000 })
  }

  it('extends a running order by a WeChat QR the back office confirms', async () => {
    const { page } = journey
    const go = await open(page)
    const id = await running()
    await go()
    await showOrder(page, id)
    const before = await balance()
    await page.getByRole('button', { name: '一键续单' }).click()
    const dialog = page.getByRole('dialog', { name: '一键续单' })
    await dialog.getByText('本次续单新增 1小时').waitFor({ timeout: 20_000 })
    await dialog.getByRole('radio', { name: '微信支付' }).check()
    await dialog.getByRole('button', { name: /生成(测试)?支付(二维)?码/ }).click()
    await dialog.getByRole('img', { name: '支付二维码' }).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'extension dialog, WeChat QR pending')
    const [attempt] = await as<Array<{ id: string; amountCents: number }>>(player, '/api/channels/pending?kind=renewal')
    expect(attempt.amountCents).toBe(4500)

    await sandbox.call(`/api/dev/payments/${attempt.id}/pay`, { method: 'POST', body: {} })
    // The panel follows the provider without a reload.
    await page.getByText('续单成功，原订单已增加 1小时').waitFor({ timeout: 20_000 })
    const extended = await order(id)
    expect(extended.quantity).toBe(2)
    expect(extended.amount).toBe(90)
    expect(await balance()).toBe(before)
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  }, 120_000)

  it('repeats a finished order through the composer, prefilled, and pays it', async () => {
    const { page } = journey
    const go = await open(page)
    const id = await submitted({ quantity: 2, note: '多练压枪' })
    await playerAct(id, 'acceptance')
    await go()
    await showOrder(page, id)
    await statusIs(page, '已完成')
    await page.getByRole('button', { name: '再次下单' }).click()
    await page.getByRole('heading', { name: '确认订单' }).waitFor({ timeout: 20_000 })
    await expect.poll(() => page.getByRole('textbox', { name: /^游戏昵称/ }).inputValue(), { timeout: 20_000 }).toBe('旅行者')
    expect(await page.getByRole('textbox', { name: /^游戏 UID/ }).inputValue()).toBe('UID9')
    expect(await page.getByRole('textbox', { name: /^需求备注/ }).inputValue()).toBe('多练压枪')
    expect(await page.getByRole('spinbutton', { name: '购买时长（小时）' }).inputValue()).toBe('2')
    await expect.poll(() => page.locator('.checkout__total dd').innerText(), { timeout: 20_000 }).toBe('¥90.00')
    await expectAccessible(page, 'composer prefilled from a finished order')

    const before = await balance()
    const countBefore = (await as<Order[]>(player, '/api/orders')).length
    await page.getByRole('checkbox', { name: '我已阅读并同意' }).check()
    await page.getByRole('button', { name: '提交订单并支付' }).click()
    const pay = page.getByRole('dialog', { name: '订单支付' })
    const wallet = pay.getByRole('radio', { name: /^账户余额 ¥/ })
    await expect.poll(() => wallet.isEnabled(), { timeout: 20_000 }).toBe(true)
    await wallet.check()
    await pay.getByRole('button', { name: '确认余额支付' }).click()
    await page.waitForURL(/\/user\/payment\//, { timeout: 20_000 })

    const list = await as<Order[]>(player, '/api/orders')
    expect(list.length).toBe(countBefore + 1)
    const repeated = list.find((entry) => entry.id !== id && entry.status === '待接单' && entry.quantity === 2)
    expect(repeated?.amount).toBe(90)
    expect(before - (await balance())).toBe(9000)
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  }, 120_000)

  it('shows every status of the vocabulary in the list filter and on the order page', async () => {
    const { page } = journey
    const go = await open(page)
    // A worker carries at most two running orders (the seeded one has one already): a second
    // worker takes the last ones.
    const login = await sandbox.call<{ token: string; user: { id: string | number } }>('/api/dev/login', { body: { username: 'worker02', role: 'worker' } })
    second = { token: login.token, id: String(login.user.id) }
    await as(second.token, '/api/auth/switch', { role: 'worker' })
    await sandbox.call(`/api/dev/workers/${second.id}/qualification`, { method: 'PUT', body: { certifiedServices: ['组队陪练'] } })
    const at: Record<string, string> = {}
    at['待付款'] = await placed(false)
    at['待接单'] = await placed()
    at['待验收'] = await submitted()
    at['已完成'] = await submitted()
    await playerAct(at['已完成'], 'acceptance')
    at['售后中'] = await running()
    await playerAct(at['售后中'], 'refund', { 退款原因: '服务中断', 问题描述: '打手掉线', 补充凭证: '' })
    at['待补充凭证'] = await submitted()
    await playerAct(at['待补充凭证'], 'reject-completion', { 补充类型: '补交凭证', 补充要求: '请补结算截图' })
    at['服务中'] = await running({}, second)
    at['待打手确认'] = await placed()
    await dispatched(at['待打手确认'], second.id)
    at['已接单'] = await placed()
    await taken(at['已接单'], second)
    at['退款失败'] = await placed()
    const failing = await playerAct(at['退款失败'], 'cancel-order', cancelBody('automatic'))
    await sandbox.call(`/api/dev/refunds/${failing.cancellation!.refundId}/fail`, { method: 'POST' })
    at['已退款'] = await placed()
    await playerAct(at['已退款'], 'cancel-order', cancelBody('automatic'))
    await sandbox.call('/api/dev/clock/advance', { body: { seconds: 120 } })
    at['已取消'] = await placed(false)
    await playerAct(at['已取消'], 'cancel-order', cancelBody('automatic'))
    // Made last: the channel confirms a refund a minute after it starts.
    at['退款处理中'] = await placed()
    await playerAct(at['退款处理中'], 'cancel-order', cancelBody('automatic'))

    const statuses = ['退款处理中', '待付款', '待接单', '待打手确认', '已接单', '服务中', '待验收', '已完成', '售后中', '待补充凭证', '退款失败', '已退款', '已取消']
    for (const status of statuses) expect((await order(at[status])).status, status).toBe(status)
    await go()
    const chips = page.getByRole('group', { name: '订单状态' })
    expect(await chips.getByRole('button').allInnerTexts()).toEqual(['全部', '待付款', '待接单', '待打手确认', '已接单', '服务中', '待验收', '已完成', '售后中', '待补充凭证', '退款处理中', '退款失败', '已退款', '已取消'])
    for (const status of statuses) {
      const id = at[status]
      await chips.getByRole('button', { name: status, exact: true }).click()
      await page.getByRole('button', { name: `查看详情 ${id}` }).waitFor({ timeout: 20_000 })
      // Only orders of this status are listed.
      const shown = await page.locator('table .ui-badge').allInnerTexts()
      expect(new Set(shown), status).toEqual(new Set([status]))
      await expectAccessible(page, `order list filtered by ${status}`)
      await showOrder(page, id)
      await statusIs(page, status)
      await expectAccessible(page, `order page in ${status}`)
      await page.goto(`${E2E.uiOrigin}/user/orders/`)
      await page.getByRole('heading', { name: '我的订单' }).waitFor({ timeout: 20_000 })
    }
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  }, 400_000)

  it('continues an old cancellation as the automatic refund, once, without review', async () => {
    const { page } = journey
    const go = await open(page)
    const id = await placed()
    // The cancellation an earlier service put in the review queue before anyone took the order.
    await sandbox.call(`/api/dev/orders/${id}/legacy-cancel`, { body: { reason: '时间安排有变' } })
    const before = await balance()
    await go('aftersales')
    await page.getByRole('row', { name: new RegExp(id) }).getByRole('button', { name: '查看进度' }).click()
    const detail = page.getByRole('dialog', { name: '退款进度' })
    await detail.getByText('未接单取消可继续原路退款').waitFor({ timeout: 20_000 })
    await detail.getByText('这是之前取消、尚未完成退款的未接单订单。点击继续后，将核对原支付和原退款记录，无需再等后台审核。').waitFor()
    await expectAccessible(page, 'refund progress of an old cancellation')
    await detail.getByRole('button', { name: '继续原路退款（无需审核）' }).click()
    await detail.getByText('原路退款处理中').waitFor({ timeout: 20_000 })
    await detail.getByText(/^退款编号：/).waitFor()
    await expectAccessible(page, 'refund progress, old cancellation refunding')
    await sandbox.call('/api/dev/clock/advance', { body: { seconds: 120 } })
    await detail.getByText('已原路退款').waitFor({ timeout: 20_000 })
    expect((await order(id)).status).toBe('已退款')
    expect((await balance()) - before).toBe(4500)
    expect(await refunds(id)).toBe(1)
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  }, 120_000)
})
