import { afterAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { expectAccessible } from './support/axe'
import { openBrowser, watchPageProblems, type BrowserSession } from './support/browser'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { seedTokenScript, useJourney } from './support/journey'

// Two workers on one order (a fixed teammate who confirms, declines or lets the lock run
// out), the requests a worker files while serving and the back office decides, and answers
// lost on taking and completing that must never apply twice.

interface Order {
  id: string
  status: string
  participants: Array<{ name: string; status: string }>
  requests: Array<{ id: number; type: string; resolution: string | null }>
  completion: { files: unknown[] } | null
  previousCompletions: unknown[]
}

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64')
const LEADER = '测试打手'
const MATE = '新入驻打手'

describe('workers in pairs, requests and lost answers', { timeout: 240_000 }, () => {
  const journey = useJourney({ tabPerJourney: true })
  const { sandbox } = journey
  let playerToken = ''
  let other: BrowserSession | undefined
  afterAll(async () => {
    await other?.close()
  })

  const ledgerOk = async () => (await sandbox.call<{ ok: boolean }>('/api/dev/ledger/check')).ok
  const officeView = (id: string) => sandbox.call<Order>(`/api/dev/orders/${id}`)
  const dialogOf = (page: Page, name: string) => page.getByRole('dialog', { name })
  const mainOf = (page: Page) => page.getByRole('main', { name: '打手端' })

  async function start() {
    await other?.close()
    other = undefined
    await sandbox.call('/api/dev/reset', { method: 'POST', body: {} })
    playerToken = (await devLogin(sandbox, 'user')).token
  }

  /** A paid order from the seeded player, composed and paid from the balance as the checkout does. */
  async function paidOrder(requiredWorkers: 1 | 2): Promise<string> {
    const body = {
      serviceId: 'practice-aim', packageName: '单人陪练', nick: '双排', gameUid: 'UID7', server: 'PC端 · QQ区', quantity: 1,
      requiredWorkers, urgent: false, coupon: false, desired: '平台推荐 · 更快接单', when: '立即开始 · 支付后匹配', note: '',
    }
    const quote = await sandbox.call<{ amountCents: number }>('/api/catalog/quote', { body, token: playerToken })
    const order = await sandbox.call<Order>('/api/orders', {
      body: { ...body, expectedAmount: quote.amountCents / 100, requestId: crypto.randomUUID() }, token: playerToken,
    })
    const paid = await sandbox.call<Order>(`/api/orders/${order.id}/actions/payment`, {
      body: { channel: 'wallet', expectedCents: quote.amountCents, files: [], requestId: crypto.randomUUID() }, token: playerToken,
    })
    expect(paid.status).toBe('待接单')
    return order.id
  }

  /** Signs a worker into `page` (the seeded one, or `username` made able to take this service). */
  async function signInWorker(page: Page, username?: string): Promise<string> {
    const login = username
      ? await sandbox.call<{ token: string; user: { id: string } }>('/api/dev/login', { body: { username, role: 'worker' } })
      : await devLogin(sandbox, 'worker')
    await sandbox.call('/api/auth/switch', { body: { role: 'worker' }, token: login.token })
    if (username) await sandbox.call(`/api/dev/workers/${login.user.id}/qualification`, { method: 'PUT', body: { certifiedServices: ['组队陪练'] } })
    await page.addInitScript({ content: seedTokenScript(login.token) })
    return login.token
  }

  /** From the pool: takes `orderId` and locks the second seat for the mate. */
  async function takeWithMate(page: Page, orderId: string, check = false) {
    const main = mainOf(page)
    await page.goto(`${E2E.uiOrigin}/worker/pool/`)
    const row = main.getByRole('row').filter({ hasText: orderId })
    await row.getByRole('button', { name: '立即接单' }).click({ timeout: 20_000 })
    const taking = dialogOf(page, '确认接单')
    await taking.getByRole('radio', { name: /邀请固定队友/ }).check()
    await taking.getByRole('button', { name: '确认接单' }).click()
    await taking.getByText('请先选择一位固定队友').waitFor()
    await taking.getByRole('textbox', { name: '搜索队友名称' }).fill('新入驻')
    await taking.getByRole('radio', { name: new RegExp(MATE) }).check({ timeout: 20_000 })
    await taking.getByText(`已选择：${MATE}`).waitFor()
    if (check) await expectAccessible(page, 'taking dialog with a fixed teammate chosen')
    await taking.getByRole('button', { name: '确认接单' }).click()
    await page.waitForURL(new RegExp(`worker/order.*order=${orderId}`), { timeout: 20_000 })
    await main.getByText(`${LEADER} 已邀请 ${MATE}，名额已锁定。`, { exact: false }).waitFor({ timeout: 20_000 })
  }

  async function openAsMate(page: Page, orderId: string) {
    await page.goto(`${E2E.uiOrigin}/worker/order/?order=${orderId}`)
    await mainOf(page).getByRole('button', { name: '处理队友邀请' }).click({ timeout: 20_000 })
    const dialog = dialogOf(page, '处理派单邀请')
    await dialog.getByRole('button', { name: '拒绝派单' }).waitFor({ timeout: 20_000 })
    return dialog
  }

  it('locks a seat for a fixed teammate who confirms, declines, or lets it run out', async () => {
    await start()
    const confirmed = await paidOrder(2)
    const declined = await paidOrder(2)
    const lapsed = await paidOrder(2)

    other = await openBrowser()
    const leader = other.page
    const leaderProblems = watchPageProblems(leader)
    await signInWorker(leader)
    const mate = journey.page
    await signInWorker(mate, 'worker02')
    const leaderMain = mainOf(leader)

    // Declined: the seat stays locked for the leader, who may invite again or open it.
    await takeWithMate(leader, declined, true)
    await expectAccessible(leader, 'order view, teammate seat locked')
    let dialog = await openAsMate(mate, declined)
    await expectAccessible(mate, 'teammate invitation dialog')
    await dialog.getByRole('button', { name: '拒绝派单' }).click()
    const refusal = dialogOf(mate, '拒绝派单')
    await refusal.getByText(`平台会记录 ${MATE} 的拒单原因。`).waitFor({ timeout: 20_000 })
    await expectAccessible(mate, 'refusing the invitation')
    await refusal.getByRole('button', { name: '确认拒绝' }).click()
    await mate.waitForURL(/worker\/pool/, { timeout: 20_000 })
    await leaderMain.getByText('队友已拒绝邀请，名额继续保留。', { exact: false }).waitFor({ timeout: 20_000 })
    await leaderMain.getByRole('button', { name: '邀请固定队友' }).waitFor()
    await expectAccessible(leader, 'order view, teammate declined')
    expect((await officeView(declined)).participants.map((p) => p.name)).toEqual([LEADER])

    // Lapsed: five minutes pass; the leader opens the seat to the pool, where the mate may take it.
    await takeWithMate(leader, lapsed)
    await sandbox.call('/api/dev/clock/advance', { body: { seconds: 5 * 60 + 1 } })
    await leaderMain.getByText('队友邀请已超时，名额继续保留。', { exact: false }).waitFor({ timeout: 20_000 })
    await expectAccessible(leader, 'order view, invitation expired')
    await leaderMain.getByRole('button', { name: '开放给大厅' }).click()
    const open = leader.getByRole('alertdialog', { name: '开放队友名额' })
    await open.getByRole('button', { name: '开放到大厅' }).click()
    await leaderMain.getByText('剩余名额已开放到接单大厅。').waitFor({ timeout: 20_000 })
    await mate.goto(`${E2E.uiOrigin}/worker/pool/`)
    const seat = mainOf(mate).getByRole('row').filter({ hasText: lapsed })
    await seat.getByRole('button', { name: '立即接单' }).waitFor({ timeout: 20_000 })
    expect(await seat.getByRole('button', { name: '立即接单' }).isEnabled()).toBe(true)
    await expectAccessible(mate, 'pool with the opened seat')

    // Confirmed (last: the seeded worker already serves one order, and two at once is the limit).
    await takeWithMate(leader, confirmed)
    dialog = await openAsMate(mate, confirmed)
    await dialog.getByRole('button', { name: '接受派单' }).click()
    await mainOf(mate).getByText('固定队友已确认。人数齐后即可开始服务。').waitFor({ timeout: 20_000 })
    await leaderMain.getByText('固定队友已确认。人数齐后即可开始服务。').waitFor({ timeout: 20_000 })
    await leaderMain.getByRole('button', { name: '开始服务' }).waitFor({ timeout: 20_000 })
    await expectAccessible(leader, 'order view, teammate confirmed')
    const both = await officeView(confirmed)
    expect(both.status).toBe('已接单')
    expect(both.participants.map((p) => [p.name, p.status])).toEqual([[LEADER, 'accepted'], [MATE, 'accepted']])

    expect(await ledgerOk()).toBe(true)
    expect(leaderProblems).toEqual([])
    expect(journey.problems).toEqual([])
  })

  it('files a transfer and an exception while serving, and shows what the back office decided', async () => {
    await start()
    const orderId = await paidOrder(1)
    const page = journey.page
    const token = await signInWorker(page)
    for (const action of ['accept', 'start'])
      await sandbox.call(`/api/orders/${orderId}/actions/${action}`, { body: { files: [], requestId: crypto.randomUUID() }, token })
    await page.goto(`${E2E.uiOrigin}/worker/order/?order=${orderId}`)
    const main = mainOf(page)
    await main.getByRole('heading', { name: '服务正在进行中' }).waitFor({ timeout: 20_000 })

    await main.getByRole('button', { name: '申请转单 / 退出' }).click()
    const transfer = dialogOf(page, '申请退出或转单')
    await transfer.getByRole('button', { name: '提交申请' }).click()
    await transfer.getByText('请填写申请原因').waitFor()
    await transfer.getByRole('combobox', { name: /申请类型/ }).click()
    await page.getByRole('option', { name: '申请退出' }).click()
    await transfer.getByRole('textbox', { name: '申请原因' }).fill('家中临时有事，无法继续')
    await expectAccessible(page, 'transfer request dialog')
    await transfer.getByRole('button', { name: '提交申请' }).click()
    await transfer.waitFor({ state: 'detached', timeout: 20_000 })
    await main.getByText(`申请退出 · ${LEADER} · 待处理`).waitFor({ timeout: 20_000 })

    await main.getByRole('button', { name: '上报异常' }).click()
    const exception = dialogOf(page, '上报服务异常')
    await exception.getByRole('combobox', { name: /异常类型/ }).click()
    await page.getByRole('option', { name: '网络异常' }).click()
    await exception.getByRole('textbox', { name: '情况说明' }).fill('客户掉线三次')
    await expectAccessible(page, 'exception report dialog')
    await exception.getByRole('button', { name: '上报异常' }).click()
    await exception.waitFor({ state: 'detached', timeout: 20_000 })
    await main.getByText(`服务异常 · 网络异常 · ${LEADER} · 待处理`).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'order view with two open requests')

    // The back office decides both; the worker sees the outcome and the reply.
    const { requests } = await officeView(orderId)
    expect(requests.map((r) => r.type)).toEqual(['申请退出', '服务异常 · 网络异常'])
    await sandbox.call(`/api/dev/orders/${orderId}/requests/${requests[0].id}`, { body: { resolution: '同意退出', reply: '已安排接替打手' } })
    await sandbox.call(`/api/dev/orders/${orderId}/requests/${requests[1].id}`, { body: { resolution: '已核实', reply: '服务时间顺延' } })
    await main.getByText(`申请退出 · ${LEADER} · 同意退出`).waitFor({ timeout: 20_000 })
    await main.getByText('平台客服：服务时间顺延').waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'order view with decided requests')
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })

  it('takes once and completes once when answers are lost', async () => {
    await start()
    const orderId = await paidOrder(1)
    const page = journey.page
    await signInWorker(page)
    const main = mainOf(page)

    // The taking lands but is answered with a failure: the worker sees it and tries again.
    await sandbox.call('/api/dev/faults', { body: { method: 'POST', path: `/api/orders/${orderId}/actions/accept`, kind: 'error-after' } })
    await page.goto(`${E2E.uiOrigin}/worker/pool/`)
    await main.getByRole('row').filter({ hasText: orderId }).getByRole('button', { name: '立即接单' }).click({ timeout: 20_000 })
    const taking = dialogOf(page, '确认接单')
    await taking.getByRole('button', { name: '确认接单' }).click()
    await page.getByText('服务暂不可用，请稍后重试（模拟故障）').waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'taking after a failed answer')
    await taking.getByRole('button', { name: '确认接单' }).click()
    await page.waitForURL(new RegExp(`worker/order.*order=${orderId}`), { timeout: 20_000 })
    await main.getByRole('button', { name: '开始服务' }).click({ timeout: 20_000 })
    await page.getByRole('alertdialog', { name: '开始服务' }).getByRole('button', { name: '确认开始' }).click()
    await main.getByRole('heading', { name: '服务正在进行中' }).waitFor({ timeout: 20_000 })
    let seen = await officeView(orderId)
    expect(seen.participants.map((p) => p.name)).toEqual([LEADER])
    expect(await ledgerOk()).toBe(true)

    // The completion is stored but its answer is cut off. The browser may send it again by
    // itself; otherwise the worker is told the connection was lost and sends it again.
    await sandbox.call('/api/dev/faults', { body: { method: 'POST', path: `/api/orders/${orderId}/actions/completion`, kind: 'drop-after' } })
    await main.getByRole('button', { name: '提交结单' }).click()
    const completion = dialogOf(page, '提交结单')
    await completion.getByRole('textbox', { name: '结单说明' }).fill('三局全部完成')
    await completion.locator('input[type="file"]').setInputFiles({ name: 'result.png', mimeType: 'image/png', buffer: PNG })
    await completion.getByText('已选 1 / 3 份').waitFor({ timeout: 10_000 })
    await completion.getByRole('button', { name: '提交验收' }).click()
    const submitted = main.getByRole('heading', { name: '服务已提交，请查看结单凭证' })
    const lost = page.getByText('无法连接服务，请检查网络后重新连接')
    await submitted.or(lost).first().waitFor({ timeout: 20_000 })
    if (await lost.isVisible()) {
      await completion.getByText('已选 1 / 3 份').waitFor()
      await expectAccessible(page, 'completion after a lost answer')
      await completion.getByRole('button', { name: '提交验收' }).click()
    }
    await submitted.waitFor({ timeout: 20_000 })
    seen = await officeView(orderId)
    expect(seen.status).toBe('待验收')
    expect(seen.completion?.files).toHaveLength(1)
    expect(seen.previousCompletions).toEqual([])
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })
})
