import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { expectAccessible } from './support/axe'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { seedTokenScript, useJourney } from './support/journey'

// A player composes an order on the real sandbox and pays it: by balance, by a WeChat QR the
// back office confirms, after a reload, after a lost answer, and against a price that moved.

interface Order {
  id: string
  status: string
  amount: number
}

const BOOKING = JSON.stringify({ service: { id: 'practice-aim' }, server: 'PC端 · QQ区', packageName: '单人陪练' })

describe('composing an order and paying it exactly once', () => {
  const journey = useJourney({ tabPerJourney: true })
  const { sandbox } = journey
  let token = ''
  let playerId = ''

  const api = <T>(path: string, init: { method?: string; body?: unknown } = {}) =>
    sandbox.call<T>(path, { ...init, token })
  const orders = () => api<Order[]>('/api/orders')
  const balance = async () => (await api<{ balanceCents: number }>('/api/wallet/balance')).balanceCents
  const ledgerOk = async () => (await sandbox.call<{ ok: boolean }>('/api/dev/ledger/check')).ok

  async function open(page: Page) {
    await sandbox.call('/api/dev/reset', { method: 'POST', body: {} })
    const login = await devLogin(sandbox, 'user')
    token = login.token
    playerId = String(login.user.id)
    await page.addInitScript({ content: seedTokenScript(token) })
    await page.addInitScript({ content: `sessionStorage.setItem('orvex:booking:${playerId}', ${JSON.stringify(BOOKING)})` })
    await page.goto(`${E2E.uiOrigin}/user/checkout/`)
    await page.getByRole('heading', { name: '确认订单' }).waitFor({ timeout: 20_000 })
    await expect.poll(() => total(page), { timeout: 20_000 }).toMatch(/^¥\d/)
  }
  const total = (page: Page) => page.locator('.checkout__total dd').innerText()

  async function submit(page: Page) {
    const agree = page.getByRole('checkbox', { name: '我已阅读并同意' })
    if (!(await agree.isChecked())) await agree.check()
    await page.getByRole('button', { name: '提交订单并支付' }).click()
  }

  it('composes and pays from the balance: one order, charged exactly the quoted amount', async () => {
    const { page } = journey
    await open(page)
    await expectAccessible(page, 'checkout, desktop layout')
    await page.setViewportSize({ width: 760, height: 900 })
    await expectAccessible(page, 'checkout, mobile layout')
    await page.setViewportSize({ width: 1280, height: 900 })

    await page.getByRole('spinbutton', { name: '购买时长（小时）' }).fill('2')
    await expect.poll(() => total(page), { timeout: 20_000 }).toBe('¥90.00')
    const before = await balance()
    const countBefore = (await orders()).length
    await submit(page)
    const dialog = page.getByRole('dialog', { name: '订单支付' })
    await dialog.waitFor({ timeout: 20_000 })
    const wallet = dialog.getByRole('radio', { name: /^账户余额 ¥/ })
    await expect.poll(() => wallet.isEnabled(), { timeout: 20_000 }).toBe(true)
    await expectAccessible(page, 'payment dialog, choosing a channel')
    await wallet.check()
    await dialog.getByRole('button', { name: '确认余额支付' }).click()
    await page.waitForURL(/\/user\/payment\//, { timeout: 20_000 })

    const list = await orders()
    expect(list.length).toBe(countBefore + 1)
    expect(list[0].status).toBe('待接单')
    expect(list[0].amount).toBe(90)
    expect(before - (await balance())).toBe(9000)
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })

  it('pays by a WeChat QR the back office confirms, finds the attempt again after a reload, and sees an expiry', async () => {
    const { page } = journey
    await open(page)
    await submit(page)
    const dialog = page.getByRole('dialog', { name: '订单支付' })
    await dialog.waitFor({ timeout: 20_000 })
    await dialog.getByRole('radio', { name: '微信支付' }).check()
    await dialog.getByRole('button', { name: /生成(测试)?支付(二维)?码/ }).click()
    await dialog.getByRole('img', { name: '支付二维码' }).waitFor({ timeout: 20_000 })
    await expect.poll(() => dialog.getByText(/^请在 \d\d:\d\d 内完成付款$/).count()).toBe(1)
    await expectAccessible(page, 'payment dialog, WeChat QR pending')
    const orderId = (await orders())[0].id
    const [pending] = await api<Array<{ id: string }>>(`/api/channels/pending?kind=order&target=${orderId}`)

    // A reload while the attempt is open finds the same attempt, not the channel choice.
    await page.reload()
    await dialog.waitFor({ timeout: 20_000 })
    await dialog.getByText('微信支付扫码支付').waitFor({ timeout: 20_000 })
    await dialog.getByText('付款单信息').click()
    await dialog.getByText(pending.id).waitFor()
    expect(await dialog.getByRole('group', { name: '支付方式' }).count()).toBe(0)

    await sandbox.call(`/api/dev/payments/${pending.id}/pay`, { method: 'POST', body: {} })
    await page.waitForURL(/\/user\/payment\//, { timeout: 20_000 })
    expect((await orders())[0].status).toBe('待接单')
    expect(await ledgerOk()).toBe(true)

    // A second order whose attempt the provider lets run out.
    await page.goto(`${E2E.uiOrigin}/user/checkout/`)
    await expect.poll(() => total(page), { timeout: 20_000 }).toMatch(/^¥\d/)
    await submit(page)
    await dialog.waitFor({ timeout: 20_000 })
    await dialog.getByRole('radio', { name: '支付宝' }).check()
    await dialog.getByRole('button', { name: /生成(测试)?支付(二维)?码/ }).click()
    await dialog.getByText('支付宝扫码支付').waitFor({ timeout: 20_000 })
    const second = (await orders())[0].id
    const [open2] = await api<Array<{ id: string }>>(`/api/channels/pending?kind=order&target=${second}`)
    await sandbox.call(`/api/dev/payments/${open2.id}/expire`, { method: 'POST', body: {} })
    await dialog.getByText('本次支付已结束').waitFor({ timeout: 20_000 })
    await dialog.getByText('付款单已过期，可重新发起付款。').waitFor()
    await expectAccessible(page, 'payment dialog, attempt expired')
    expect((await orders())[0].status).toBe('待付款')
    expect(journey.problems).toEqual([])
  })

  it('makes no second order when the answer of the creation is lost after commit', async () => {
    const { page } = journey
    await open(page)
    const countBefore = (await orders()).length
    await sandbox.call('/api/dev/faults', { body: { method: 'POST', path: '/api/orders', kind: 'drop-after', times: 1 } })
    await submit(page)
    const dialog = page.getByRole('dialog', { name: '订单支付' })
    // Chromium may resend on the dropped keep-alive connection by itself; otherwise the player
    // presses again. Either way the same requestId comes back and gets the first answer.
    const opened = await dialog.waitFor({ timeout: 8_000 }).then(() => true, () => false)
    if (!opened) {
      await page.getByRole('button', { name: '提交订单并支付' }).click()
      await dialog.waitFor({ timeout: 20_000 })
    }
    const [fault] = await sandbox.call<Array<{ hits: number; remaining: number }>>('/api/dev/faults')
    expect(fault).toMatchObject({ hits: 1, remaining: 0 })
    expect((await orders()).length).toBe(countBefore + 1)
    await dialog.getByText(/^订单 OD/).waitFor({ timeout: 20_000 })
    expect(journey.problems).toEqual([])
  })

  it('refuses a price that moved between quote and submit, and a screenshot that is not a small image', async () => {
    const { page } = journey
    await open(page)
    const countBefore = (await orders()).length
    const shown = await total(page)
    await sandbox.call('/api/dev/price-rule', { method: 'PUT', body: { name: '晚高峰', bps: 1000 } })
    await submit(page)
    await expect.poll(() => total(page), { timeout: 20_000 }).not.toBe(shown)
    expect((await orders()).length).toBe(countBefore)
    await page.getByText('时段与等级调价 · 晚高峰').waitFor()

    const input = page.getByLabel('选择需求截图')
    await input.setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not an image') })
    await page.getByText('请选择 2 MB 以内的 PNG、JPG 或 WebP 图片').waitFor()
    await input.setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(3 * 1024 * 1024, 1) })
    await page.getByText('请选择 2 MB 以内的 PNG、JPG 或 WebP 图片').waitFor()
    await expectAccessible(page, 'checkout with a refused screenshot')
    expect(journey.problems).toEqual([])
  })
})
