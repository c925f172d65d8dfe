import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { expectAccessible } from './support/axe'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { seedTokenScript, useJourney } from './support/journey'

// A player follows orders from payment to completion or refund on the real sandbox, while a
// worker is driven through the API and the back office decides through the control routes.
// After every journey the ledger check is green and the balance moved by exactly the amounts.

interface Order {
  id: string
  status: string
  amount: number
  quantity?: number
  cancellation?: { state: string; refundId?: string } | null
}

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='

describe('the player follows an order to completion or refund', () => {
  const journey = useJourney({ tabPerJourney: true })
  const { sandbox } = journey
  let player = ''
  let worker = ''
  let workerId = ''

  const as = <T>(token: string, path: string, body?: unknown) =>
    sandbox.call<T>(path, { token, ...(body === undefined ? {} : { method: 'POST', body }) })
  const balance = async () => (await as<{ balanceCents: number }>(player, '/api/wallet/balance')).balanceCents
  const ledgerOk = async () => (await sandbox.call<{ ok: boolean }>('/api/dev/ledger/check')).ok
  const order = (id: string) => sandbox.call<Order>(`/api/dev/orders/${id}`)
  const rid = () => crypto.randomUUID()

  async function recharge(cents: number) {
    const attempt = await as<{ id: string }>(player, '/api/channels/payments', { kind: 'recharge', channel: 'alipay', amountCents: cents, requestId: rid() })
    await sandbox.call(`/api/dev/payments/${attempt.id}/pay`, { method: 'POST' })
  }

  /** A new order of one practice hour, paid from the balance unless told otherwise. */
  async function placed(pay = true): Promise<string> {
    const body = {
      serviceId: 'practice-aim', packageName: '单人陪练', nick: '旅行者', gameUid: 'UID9', server: 'PC端 · QQ区', quantity: 1, requiredWorkers: 1,
      urgent: false, coupon: false, desired: '平台推荐 · 更快接单', when: '立即开始 · 支付后匹配', note: '',
    }
    const quote = await as<{ amountCents: number }>(player, '/api/catalog/quote', body)
    const created = await as<Order>(player, '/api/orders', { ...body, expectedAmount: quote.amountCents / 100, requestId: rid() })
    if (pay) await as(player, `/api/orders/${created.id}/actions/payment`, { channel: 'wallet', expectedCents: quote.amountCents, requestId: rid(), files: [] })
    return created.id
  }
  // The worker acts in the worker workspace, which the service reads from its header.
  async function workerAct(id: string, action: string, body: Record<string, unknown> = {}): Promise<Order> {
    const response = await fetch(`${sandbox.origin}/api/orders/${id}/actions/${action}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${worker}`, 'X-Orvex-Workspace': 'worker' },
      body: JSON.stringify({ files: [], ...body, requestId: rid() }),
    })
    const text = await response.text()
    if (!response.ok) throw new Error(`worker ${action} answered ${response.status}: ${text}`)
    return JSON.parse(text) as Order
  }
  async function taken(id: string) {
    await sandbox.call(`/api/dev/orders/${id}/dispatch`, { body: { workerId } })
    await workerAct(id, 'respond')
  }
  async function running(): Promise<string> {
    const id = await placed()
    await taken(id)
    await workerAct(id, 'start')
    return id
  }
  async function submitted(): Promise<string> {
    const id = await running()
    await workerAct(id, 'completion', { 结单说明: '三局全胜，已录屏', 结单凭证: '', files: [{ name: 'win.png', data: PNG }] })
    return id
  }

  async function open(page: Page, route = 'orders') {
    await sandbox.call('/api/dev/reset', { method: 'POST', body: {} })
    const p = await devLogin(sandbox, 'user')
    const w = await devLogin(sandbox, 'worker')
    player = p.token
    worker = w.token
    workerId = String(w.user.id)
    // The test login enters the player workspace; the worker acts from the worker one.
    await as(worker, '/api/auth/switch', { role: 'worker' })
    await recharge(50_000)
    await page.addInitScript({ content: seedTokenScript(player) })
    return async () => {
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

  it('accepts a completion after viewing its evidence, and reviews once', async () => {
    const { page } = journey
    const go = await open(page)
    const id = await submitted()
    await go()
    await expectAccessible(page, 'order list, desktop layout')
    await page.getByRole('group', { name: '订单状态' }).getByRole('button', { name: '待验收' }).click()
    await showOrder(page, id)
    await expectAccessible(page, 'order page awaiting acceptance')
    await page.getByRole('button', { name: '查看大图' }).click()
    const viewer = page.getByRole('dialog', { name: '查看结单凭证' })
    await viewer.getByRole('img', { name: 'win.png' }).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'evidence viewer')
    await viewer.getByRole('button', { name: '关闭', exact: true }).last().click()

    const before = await balance()
    await page.getByRole('button', { name: '确认验收' }).first().click()
    const confirm = page.getByRole('alertdialog', { name: '确认服务验收' })
    await expectAccessible(page, 'acceptance dialog')
    await confirm.getByRole('button', { name: '确认验收' }).click()
    await statusIs(page, '已完成')
    expect((await order(id)).status).toBe('已完成')

    await page.getByRole('button', { name: '评价服务' }).click()
    const review = page.getByRole('dialog', { name: '评价本次服务' })
    await review.getByRole('textbox').fill('配合默契')
    await expectAccessible(page, 'review dialog')
    await review.getByRole('button', { name: '发布评价' }).click()
    await page.getByRole('button', { name: '查看已发布评价' }).waitFor({ timeout: 20_000 })
    expect(await page.getByRole('button', { name: '评价服务' }).count()).toBe(0)
    expect(await balance()).toBe(before)
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })

  it('asks for more evidence and sees the worker resubmit', async () => {
    const { page } = journey
    const go = await open(page)
    const id = await submitted()
    await go()
    await showOrder(page, id)
    await page.getByRole('button', { name: '要求补充凭证' }).click()
    const ask = page.getByRole('dialog', { name: '要求补充凭证' })
    await ask.getByRole('textbox').fill('请补充结算截图')
    await ask.getByRole('button', { name: '退回补充' }).click()
    await statusIs(page, '待补充凭证')
    await workerAct(id, 'resubmit', { 补充说明: '已补充结算截图', 补充凭证: '', files: [{ name: 'settle.png', data: PNG }] })
    // The order page follows the worker without a reload.
    await statusIs(page, '待验收')
    await page.getByText('已补充结算截图').waitFor({ timeout: 20_000 })
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })

  it('requests a refund the back office refuses, then one it grants, and the money comes back', async () => {
    const { page } = journey
    const go = await open(page)
    const id = await running()
    await go()
    await showOrder(page, id)
    const before = await balance()
    const requestRefund = async (amount: string) => {
      await page.getByRole('button', { name: '申请退款' }).click()
      const dialog = page.getByRole('dialog', { name: '申请退款' })
      await dialog.getByRole('spinbutton').fill(amount)
      await dialog.getByRole('textbox').first().fill('打手中途离开')
      await expectAccessible(page, 'refund dialog')
      await dialog.getByRole('button', { name: '提交申请' }).click()
      await statusIs(page, '售后中')
    }
    await requestRefund('45')
    await sandbox.call(`/api/dev/orders/${id}/aftersale`, { body: { decision: 'reject', reason: '服务记录完整' } })
    await statusIs(page, '服务中')
    await requestRefund('20')
    await sandbox.call(`/api/dev/orders/${id}/aftersale`, { body: { decision: 'refund' } })
    await statusIs(page, '退款处理中')
    await sandbox.call('/api/dev/clock/advance', { body: { seconds: 120 } })
    await page.getByRole('button', { name: '查看售后处理记录' }).click()
    const detail = page.getByRole('dialog', { name: '退款进度' })
    await detail.getByText('同意退款', { exact: true }).waitFor({ timeout: 20_000 })
    await detail.getByText('历史售后记录').waitFor()
    await expectAccessible(page, 'refund progress with two records')
    expect((await balance()) - before).toBe(2000)
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })

  it('complains about a running order', async () => {
    const { page } = journey
    const go = await open(page)
    const id = await running()
    await go()
    await showOrder(page, id)
    await page.getByRole('button', { name: '申请平台介入' }).click()
    const dialog = page.getByRole('dialog', { name: '投诉与平台介入' })
    await dialog.getByRole('textbox').first().fill('态度敷衍')
    await dialog.getByRole('button', { name: '提交投诉' }).click()
    await statusIs(page, '售后中')
    expect(await ledgerOk()).toBe(true)
  })

  it('cancels an unpaid order, a paid one before acceptance, and one after acceptance', async () => {
    const { page } = journey
    const go = await open(page)
    const unpaid = await placed(false)
    const paid = await placed()
    const accepted = await placed()
    await taken(accepted)
    await go()
    const before = await balance()

    const cancel = async (id: string, button: string) => {
      await page.goto(`${E2E.uiOrigin}/user/orders/`)
      await page.getByRole('heading', { name: '我的订单' }).waitFor({ timeout: 20_000 })
      await showOrder(page, id)
      await page.getByRole('button', { name: '取消订单' }).click()
      const dialog = page.getByRole('dialog', { name: '取消订单' })
      await dialog.getByRole('button', { name: button }).waitFor({ timeout: 20_000 })
      await expectAccessible(page, `cancel dialog: ${button}`)
      await dialog.getByRole('button', { name: button }).click()
      return dialog
    }

    let dialog = await cancel(unpaid, '确认取消订单')
    await dialog.getByText('订单已取消').first().waitFor({ timeout: 20_000 })
    await dialog.getByRole('button', { name: '关闭', exact: true }).last().click()
    expect((await order(unpaid)).status).toBe('已取消')

    dialog = await cancel(paid, '取消并原路退款')
    await dialog.getByText('原路退款处理中').waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'cancel dialog: refund in progress')
    await sandbox.call('/api/dev/clock/advance', { body: { seconds: 120 } })
    await dialog.getByText('已原路退款').waitFor({ timeout: 20_000 })
    await dialog.getByRole('button', { name: '关闭', exact: true }).last().click()
    expect((await balance()) - before).toBe(4500)

    dialog = await cancel(accepted, '提交取消售后申请')
    await dialog.getByText('取消售后申请已提交').waitFor({ timeout: 20_000 })
    await dialog.getByRole('button', { name: '关闭', exact: true }).last().click()
    expect((await order(accepted)).status).toBe('售后中')
    await sandbox.call(`/api/dev/orders/${accepted}/aftersale`, { body: { decision: 'refund' } })
    await sandbox.call('/api/dev/clock/advance', { body: { seconds: 120 } })
    await expect.poll(async () => (await order(accepted)).status, { timeout: 20_000 }).toBe('已退款')
    expect((await balance()) - before).toBe(9000)
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })

  it('a refund the channel refuses is reconciled from the after-sales centre, once', async () => {
    const { page } = journey
    const go = await open(page, 'aftersales')
    const id = await placed()
    const cancelled = await as<Order>(player, `/api/orders/${id}/actions/cancel-order`, {
      requestId: rid(), expectedKind: 'automatic', reason: '选错服务', note: '', 取消原因: '选错服务', 补充说明: '',
    })
    await sandbox.call(`/api/dev/refunds/${cancelled.cancellation!.refundId}/fail`, { method: 'POST' })
    const before = await balance()
    await go()
    await expectAccessible(page, 'after-sales centre')
    await page.getByRole('row', { name: new RegExp(id) }).getByRole('button', { name: '查看进度' }).click()
    const detail = page.getByRole('dialog', { name: '退款进度' })
    await detail.getByText('退款结果需继续核查').waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'refund progress, refund failed')
    await detail.getByRole('button', { name: '核查原支付与退款' }).click()
    await detail.getByText('原路退款处理中').waitFor({ timeout: 20_000 })
    await sandbox.call('/api/dev/clock/advance', { body: { seconds: 120 } })
    await detail.getByText('已原路退款').waitFor({ timeout: 20_000 })
    expect((await balance()) - before).toBe(4500)
    const history = await as<Array<{ operation: string }>>(player, `/api/channels/orders/${id}/history`)
    expect(history.filter((entry) => entry.operation === 'refund')).toHaveLength(1)
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })

  it('extends a running order from the balance', async () => {
    const { page } = journey
    const go = await open(page)
    const id = await running()
    await go()
    await showOrder(page, id)
    const before = await balance()
    await page.getByRole('button', { name: '一键续单' }).click()
    const dialog = page.getByRole('dialog', { name: '一键续单' })
    const wallet = dialog.getByRole('radio', { name: /^账户余额 ¥/ })
    await expect.poll(() => wallet.isEnabled(), { timeout: 20_000 }).toBe(true)
    await wallet.check()
    await expectAccessible(page, 'extension dialog')
    await dialog.getByRole('button', { name: '确认余额支付' }).click()
    await page.getByText('续单成功，原订单已增加 1小时').waitFor({ timeout: 20_000 })
    expect(before - (await balance())).toBe(4500)
    expect((await order(id)).quantity).toBe(2)
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })
})
