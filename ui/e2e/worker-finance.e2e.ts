import { beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { expectAccessible } from './support/axe'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { seedTokenScript, useJourney } from './support/journey'
import type { Sandbox } from './support/sandbox'

// Orders are completed through the API; the worker's money is followed in the finance views.
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='
let counter = 0
const rid = () => `e2e-fin-${Date.now().toString(36)}-${++counter}`

interface People {
  player: string
  worker: string
  workerId: string
}

async function signIn(sandbox: Sandbox): Promise<People> {
  const player = (await devLogin(sandbox, 'user')).token
  const login = await devLogin(sandbox, 'worker')
  await sandbox.call('/api/auth/switch', { body: { role: 'worker' }, token: login.token })
  return { player, worker: login.token, workerId: String(login.user.id) }
}

/** A practice order paid by a channel, taken, completed and accepted: ¥36.00 net for the worker. */
async function completedOrder(sandbox: Sandbox, people: People): Promise<string> {
  const body: Record<string, unknown> = {
    serviceId: 'practice-aim', packageName: '单人陪练', nick: '测试昵称', gameUid: 'UID1', server: 'PC端 · QQ区', quantity: 1,
    requiredWorkers: 1, urgent: false, coupon: false, desired: '平台推荐 · 更快接单', when: '立即开始 · 支付后匹配', note: '',
  }
  const quote = await sandbox.call<{ amountCents: number }>('/api/catalog/quote', { body, token: people.player })
  const order = await sandbox.call<{ id: string }>('/api/orders', { body: { ...body, expectedAmount: quote.amountCents / 100, requestId: rid() }, token: people.player })
  const attempt = await sandbox.call<{ id: string }>('/api/channels/payments', {
    body: { kind: 'order', channel: 'alipay', orderId: order.id, expectedCents: quote.amountCents, requestId: rid() }, token: people.player,
  })
  await sandbox.call(`/api/dev/payments/${attempt.id}/pay`, { body: {} })
  await act(sandbox, people.worker, order.id, 'accept')
  await act(sandbox, people.worker, order.id, 'start')
  await act(sandbox, people.worker, order.id, 'completion', { 结单说明: '已完成', files: [{ name: 'shot.png', data: PNG }] })
  await act(sandbox, people.player, order.id, 'acceptance')
  return order.id
}

function act(sandbox: Sandbox, token: string, orderId: string, action: string, body: Record<string, unknown> = {}) {
  return sandbox.call(`/api/orders/${orderId}/actions/${action}`, { body: { files: [], ...body, requestId: rid() }, token })
}

const advance = (sandbox: Sandbox, seconds: number) => sandbox.call('/api/dev/clock/advance', { body: { seconds } })
const ledgerGreen = async (sandbox: Sandbox) => expect((await sandbox.call<{ ok: boolean }>('/api/dev/ledger/check')).ok).toBe(true)
const saveAccount = (sandbox: Sandbox, token: string) =>
  sandbox.call('/api/finance/actions/payout-account', { body: { channel: '支付宝', holder: '测试打手', number: '13800000002', bank: '', requestId: rid() }, token })

async function openAs(page: Page, token: string, view: string) {
  await page.addInitScript({ content: seedTokenScript(token) })
  await page.setViewportSize({ width: 1440, height: 900 })
  await page.goto(`${E2E.uiOrigin}/worker/${view}/`)
}

describe('the worker finance views', () => {
  const journey = useJourney({ tabPerJourney: true })
  const { sandbox } = journey
  beforeEach(async () => {
    await sandbox.call('/api/dev/reset', { method: 'POST', body: {} })
  })

  it('income moves from settlement to withdrawable and out through approved, rejected and failed withdrawals', async () => {
    const { page } = journey
    const people = await signIn(sandbox)
    const orders: string[] = []
    for (let i = 0; i < 9; i += 1) orders.push(await completedOrder(sandbox, people))
    // One more is put under after-sales before it matures, and released again.
    const disputed = await completedOrder(sandbox, people)
    await act(sandbox, people.player, disputed, 'complaint', { 问题类型: '服务态度', 问题说明: '沟通不及时' })

    await openAs(page, people.worker, 'income')
    const main = page.getByRole('main', { name: '打手端' })
    await main.getByRole('heading', { name: '收入明细' }).waitFor({ timeout: 20_000 })
    const row = (id: string) => main.getByRole('row').filter({ hasText: id })
    await row(orders[0]).getByText('结算期内').waitFor({ timeout: 10_000 })
    await row(disputed).getByText('售后冻结').waitFor({ timeout: 10_000 })
    await expectAccessible(page, 'income view, income in settlement')
    await row(orders[0]).getByRole('button', { name: '查看明细' }).click()
    const detail = page.getByRole('dialog', { name: '结算明细' })
    await detail.getByText('验收后至少 3 天').waitFor()
    await expectAccessible(page, 'income detail dialog')
    await page.keyboard.press('Escape')
    await detail.waitFor({ state: 'detached' })

    await sandbox.call(`/api/dev/orders/${disputed}/aftersale`, { body: { decision: 'reject', reason: '服务正常' } })
    await row(disputed).getByText('结算期内').waitFor({ timeout: 10_000 })
    await advance(sandbox, 72 * 3600)
    await row(orders[0]).getByText('已结算').first().waitFor({ timeout: 10_000 })
    await main.getByText('¥ 360.00').first().waitFor({ timeout: 10_000 })

    // The payout account, then a withdrawal through the dialog.
    await main.getByRole('button', { name: '收款账户' }).click()
    const account = page.getByRole('dialog', { name: '设置收款账户' })
    await account.getByRole('textbox', { name: /收款人姓名/ }).fill('测试打手')
    await account.getByRole('textbox', { name: /支付宝账号/ }).fill('13800000002')
    await expectAccessible(page, 'payout account dialog')
    await account.getByRole('button', { name: '确认' }).click()
    await account.waitFor({ state: 'detached' })
    await main.getByRole('button', { name: '申请提现' }).click()
    const withdraw = page.getByRole('dialog', { name: '申请提现' })
    const amount = withdraw.getByRole('textbox', { name: '提现金额（元）' })
    await amount.fill('99.99')
    await withdraw.getByRole('button', { name: '提交提现申请' }).click()
    await withdraw.getByText('普通提现最低 100 元。').waitFor()
    await expectAccessible(page, 'withdrawal dialog with an amount error')
    await amount.fill('100')
    await withdraw.getByRole('button', { name: '提交提现申请' }).click()
    await page.waitForURL(`${E2E.uiOrigin}/worker/withdrawals/`, { timeout: 10_000 })
    for (let i = 0; i < 2; i += 1) await sandbox.call('/api/finance/actions/withdraw', { body: { amount: '100.00', requestId: rid() }, token: people.worker })
    const state = await sandbox.call<{ withdrawals: Array<{ id: string }>; balance: { available: number } }>('/api/finance', { token: people.worker })
    expect(state.balance.available).toBe(6000)
    const [failing, rejected, paid] = state.withdrawals.map((w) => w.id)
    await sandbox.call(`/api/dev/withdrawals/${paid}/approve`, { body: {} })
    await sandbox.call(`/api/dev/withdrawals/${paid}/pay`, { body: { reference: 'TR-2026-1', proof: { name: 'r.png', data: PNG } } })
    await sandbox.call(`/api/dev/withdrawals/${rejected}/reject`, { body: { note: '收款信息需核对' } })
    await sandbox.call(`/api/dev/withdrawals/${failing}/approve`, { body: { route: 'alipay_auto', failTransfer: true } })
    await advance(sandbox, 60)

    const wmain = page.getByRole('main', { name: '打手端' })
    const wrow = (id: string) => wmain.getByRole('row').filter({ hasText: id })
    await wrow(paid).getByText('已到账').waitFor({ timeout: 10_000 })
    await wrow(rejected).getByText('已驳回').waitFor()
    await wrow(failing).getByText('打款失败').waitFor()
    await wmain.getByText('¥ 160.00').first().waitFor()  // the rejected 100 is back
    await expectAccessible(page, 'withdrawals view')
    await wrow(failing).getByRole('button', { name: '详情' }).click()
    const failed = page.getByRole('dialog', { name: '提现申请详情' })
    await failed.getByText(/支付宝转账失败/).waitFor()
    await failed.getByRole('button', { name: '关闭', exact: true }).click()
    await wrow(paid).getByRole('button', { name: '详情' }).click()
    const receipt = page.getByRole('dialog', { name: '提现申请详情' })
    await receipt.getByText('TR-2026-1').waitFor()
    await receipt.getByRole('img', { name: '打款凭证' }).waitFor({ timeout: 10_000 })
    await expectAccessible(page, 'withdrawal detail with its proof')
    await receipt.getByRole('button', { name: '关闭', exact: true }).click()
    await receipt.waitFor({ state: 'detached' })
    await page.setViewportSize({ width: 760, height: 900 })
    await wmain.getByText(paid).first().waitFor()
    await expectAccessible(page, 'withdrawals view, mobile layout')
    await ledgerGreen(sandbox)
    expect(journey.problems).toEqual([])
  })

  it('a deduction is appealed and answered; a short deposit is topped up by commission and paid by QR', async () => {
    const { page } = journey
    const people = await signIn(sandbox)
    await completedOrder(sandbox, people)
    await advance(sandbox, 72 * 3600)
    const booked = await sandbox.call<{ id: string }>(`/api/dev/workers/${people.workerId}/adjustments`, { body: { kind: '扣款', amount: '10.00', reason: '超时未响应' } })

    await openAs(page, people.worker, 'income')
    const main = page.getByRole('main', { name: '打手端' })
    const list = main.locator('section').filter({ has: page.getByRole('heading', { name: '我的奖扣记录' }) })
    await list.getByText('超时未响应').waitFor({ timeout: 20_000 })
    await list.getByRole('button', { name: '奖扣详情' }).click()
    await list.getByRole('button', { name: '扣款申诉' }).click()
    const form = page.getByRole('form', { name: '扣款申诉' })
    await form.getByRole('textbox', { name: /扣款申诉说明/ }).fill('当时网络中断，已提前告知客户')
    await expectAccessible(page, 'deduction appeal form')
    await form.getByRole('button', { name: '提交扣款申诉' }).click()
    await list.getByText('申诉处理中').first().waitFor({ timeout: 10_000 })
    const requests = await sandbox.call<Array<{ id: string; target: string }>>('/api/requests', { token: people.worker })
    const appeal = requests.find((r) => r.target === booked.id)!
    await sandbox.call(`/api/dev/requests/${appeal.id}/reply`, { body: { reply: '已核实网络故障', decision: 'uphold' } })
    await list.getByText(/申诉成立/).first().waitFor({ timeout: 10_000 })
    await list.getByText(/已核实网络故障/).waitFor()

    // The requirement rises while an accepted order is held: its commission goes to the deposit first.
    await completedOrder(sandbox, people)
    await sandbox.call('/api/dev/deposit-requirement', { method: 'PUT', body: { cents: 30000 } })
    await advance(sandbox, 72 * 3600)
    await page.goto(`${E2E.uiOrigin}/worker/deposit/`)
    await main.getByRole('heading', { name: '打手押金管理' }).waitFor({ timeout: 20_000 })
    await main.getByText('佣金补缴').first().waitFor({ timeout: 10_000 })
    await main.getByText('还需补缴 ¥ 64.00').waitFor()
    await expectAccessible(page, 'deposit view, short')
    await main.getByRole('button', { name: '补缴保证金' }).click()
    const pay = page.getByRole('dialog', { name: '缴纳保证金' })
    await pay.getByRole('radio', { name: '支付宝' }).check()
    await pay.getByRole('button', { name: /生成(测试)?支付(二维)?码/ }).click()
    await pay.getByRole('img', { name: '支付二维码' }).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'deposit payment QR')
    const [pending] = await sandbox.call<Array<{ id: string }>>(`/api/channels/pending?kind=deposit&target=${people.workerId}`, { token: people.worker })
    await sandbox.call(`/api/dev/payments/${pending.id}/pay`, { body: {} })
    // The panel polls the attempt with a back-off up to 15 s.
    await pay.waitFor({ state: 'detached', timeout: 45_000 })
    await main.getByText('已达到缴纳标准').waitFor({ timeout: 15_000 })
    expect(await main.getByRole('button', { name: '补缴保证金' }).isDisabled()).toBe(true)
    await ledgerGreen(sandbox)
    expect(journey.problems).toEqual([])
  })

  it('an exit settlement whose answer is lost is recovered from its receipt without a second withdrawal', async () => {
    const { page } = journey
    const people = await signIn(sandbox)
    // The seeded running order of this worker is finished first.
    const running = (await sandbox.call<Array<{ id: string; status: string }>>('/api/orders', { token: people.player })).find((o) => o.status === '服务中')!
    await act(sandbox, people.worker, running.id, 'completion', { 结单说明: '已完成', files: [{ name: 'shot.png', data: PNG }] })
    await act(sandbox, people.player, running.id, 'acceptance')
    await completedOrder(sandbox, people)
    await advance(sandbox, 72 * 3600)
    await saveAccount(sandbox, people.worker)
    // The request is committed and its answer lost (a 5xx after the commit: Chromium would
    // resend a dropped connection by itself, which hides the loss from the page).
    await sandbox.call('/api/dev/faults', { body: { method: 'POST', path: '/api/finance/actions/withdraw-exit-settlement', kind: 'error-after', status: 502, times: 1 } })

    await openAs(page, people.worker, 'withdrawals')
    const main = page.getByRole('main', { name: '打手端' })
    await main.getByRole('button', { name: '注销结清' }).click({ timeout: 20_000 })
    const dialog = page.getByRole('dialog', { name: '注销结清收益' })
    await dialog.getByRole('textbox', { name: /注销结清说明/ }).waitFor({ timeout: 10_000 })
    await expectAccessible(page, 'exit settlement precheck')
    await dialog.getByRole('textbox', { name: /注销结清说明/ }).fill('计划注销打手，申请结清剩余收益')
    await dialog.getByRole('button', { name: '提交整笔结清申请' }).click()
    await dialog.getByText('结清申请结果待确认，请核对原请求。关闭弹窗不会撤销已提交的申请。').waitFor({ timeout: 30_000 })
    const stored = await page.evaluate((id) => sessionStorage.getItem(`orvex:exit-settlement:${id}`), people.workerId)
    expect(stored).not.toBeNull()
    await expectAccessible(page, 'exit settlement awaiting its receipt')
    await dialog.getByRole('button', { name: '关闭', exact: true }).click()
    await dialog.waitFor({ state: 'detached' })

    await main.getByRole('button', { name: '注销结清' }).click()
    await dialog.getByText('已核对本次结清申请').waitFor({ timeout: 15_000 })
    expect(await page.evaluate((id) => sessionStorage.getItem(`orvex:exit-settlement:${id}`), people.workerId)).toBeNull()
    await dialog.getByRole('button', { name: '完成' }).click()
    const state = await sandbox.call<{ withdrawals: Array<{ purpose: string; requestId?: string }> }>('/api/finance', { token: people.worker })
    expect(state.withdrawals.filter((w) => w.purpose === 'exit_settlement')).toHaveLength(1)
    await main.getByRole('row').filter({ hasText: '注销结清' }).waitFor({ timeout: 10_000 })
    await ledgerGreen(sandbox)
    expect(journey.problems).toEqual([])
  })
})
