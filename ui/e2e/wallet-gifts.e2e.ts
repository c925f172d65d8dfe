import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { expectAccessible } from './support/axe'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { seedTokenScript, useJourney } from './support/journey'

// The player's money beyond orders on the real sandbox: a recharge with its bonus, a balance
// payment that spends the bonus first, a membership and its discount, a coupon used once and
// given back by a cancelled order, and a gift sent once although its answer was lost.

interface Entry {
  kind: string
  principalCents: number
  bonusCents: number
  reference: string
}
interface Wallet {
  balanceCents: number
  principalCents: number
  bonusCents: number
  entries: Entry[]
}
interface Coupon {
  id: string
  state: string
  usable: boolean
  usedOrderId: string | null
}
interface GiftRecord {
  id: string
  recipient: string
  unitPrice: number
  total: number
}

const BOOKING = JSON.stringify({ service: { id: 'practice-aim' }, server: 'PC端 · QQ区', packageName: '单人陪练' })
const QUOTE = {
  serviceId: 'practice-aim', packageName: '单人陪练', desired: '平台推荐 · 更快接单', urgent: false, quantity: 1, requiredWorkers: 1,
  when: '立即开始 · 支付后匹配', coupon: false, couponId: '',
}

describe('wallet, membership, coupons and gifts', () => {
  const journey = useJourney({ tabPerJourney: true })
  const { sandbox } = journey
  let token = ''
  let playerId = ''

  const api = <T>(path: string, init: { method?: string; body?: unknown } = {}) => sandbox.call<T>(path, { ...init, token })
  const wallet = () => api<Wallet>('/api/wallet')
  const ledgerOk = async () => (await sandbox.call<{ ok: boolean }>('/api/dev/ledger/check')).ok
  const coupon = async (id: string) =>
    (await api<{ coupons: Coupon[] }>('/api/promotions?includeFirstOrder=true&explainUnavailable=true')).coupons.find((c) => c.id === id)

  async function start(page: Page, path: string) {
    await sandbox.call('/api/dev/reset', { method: 'POST', body: {} })
    const login = await devLogin(sandbox, 'user')
    token = login.token
    playerId = String(login.user.id)
    await page.addInitScript({ content: seedTokenScript(token) })
    await page.addInitScript({ content: `sessionStorage.setItem('orvex:booking:${playerId}', ${JSON.stringify(BOOKING)})` })
    await page.goto(`${E2E.uiOrigin}${path}`)
  }

  async function rechargeByApi(cents: number, bonus: number) {
    const attempt = await api<{ id: string }>('/api/channels/payments', {
      body: { kind: 'recharge', channel: 'alipay', amountCents: cents, expectedBonusCents: bonus, requestId: crypto.randomUUID() },
    })
    await sandbox.call(`/api/dev/payments/${attempt.id}/pay`, { method: 'POST', body: {} })
  }

  it('recharges a tier by QR and shows principal, bonus and the given membership', async () => {
    const { page } = journey
    await start(page, '/user/profile/?overlay=buyer-wallet')
    const dialog = page.getByRole('dialog', { name: '账户余额' })
    await dialog.getByText('可用余额').waitFor({ timeout: 20_000 })
    const before = await wallet()
    await expectAccessible(page, 'wallet dialog')

    const amount = dialog.getByRole('textbox', { name: '充值金额（元）' })
    await amount.fill('1.234')
    await dialog.getByText('请输入有效金额，最多两位小数。').waitFor()
    expect(await dialog.getByRole('button', { name: '去充值' }).isDisabled()).toBe(true)
    await dialog.getByRole('button', { name: /^充 ¥600\.00/ }).click()
    await dialog.getByText('实付 ¥600.00，赠送 ¥80.00，合计到账 ¥680.00，赠送一级会员 7 天').waitFor()
    await amount.fill('600.01')
    await dialog.getByText('实付 ¥600.01，赠送 ¥0.00，合计到账 ¥600.01').waitFor()
    await dialog.getByRole('button', { name: /^充 ¥600\.00/ }).click()
    await dialog.getByRole('button', { name: '去充值' }).click()

    await dialog.getByText('赠送 ¥80.00， 合计到账 ¥680.00。赠送一级会员 7 天').waitFor({ timeout: 20_000 })
    await dialog.getByRole('radio', { name: '微信支付' }).check()
    await dialog.getByRole('button', { name: /生成(测试)?支付(二维)?码/ }).click()
    await dialog.getByRole('img', { name: '支付二维码' }).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'wallet dialog, recharge QR pending')
    const [open] = await api<Array<{ id: string }>>(`/api/channels/pending?kind=recharge&target=${playerId}`)
    await sandbox.call(`/api/dev/payments/${open.id}/pay`, { method: 'POST', body: {} })

    await dialog.getByText('充值到账 ¥680.00，其中赠送 ¥80.00。赠送一级会员 7 天').waitFor({ timeout: 20_000 })
    await dialog.getByText(`充值本金 ¥${((before.principalCents + 60000) / 100).toFixed(2)}`).waitFor({ timeout: 20_000 })
    await dialog.getByText(`赠送余额 ¥${((before.bonusCents + 8000) / 100).toFixed(2)}`).waitFor()
    const first = dialog.locator('.wallet__entry').first()
    expect(await first.innerText()).toContain('账户充值')
    expect(await first.innerText()).toContain('+¥680.00')
    await expectAccessible(page, 'wallet dialog after the recharge')
    const promotions = await api<{ membership: { level: number; source: string } | null }>('/api/promotions')
    expect(promotions.membership).toMatchObject({ level: 1, source: 'recharge' })
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })

  it('pays an order from a balance holding both parts and shows that the bonus went first', async () => {
    const { page } = journey
    await start(page, '/user/checkout/')
    await rechargeByApi(20000, 1000)
    await page.getByRole('heading', { name: '确认订单' }).waitFor({ timeout: 20_000 })
    await expect.poll(() => page.locator('.checkout__total dd').innerText(), { timeout: 20_000 }).toBe('¥45.00')
    await page.getByRole('checkbox', { name: '我已阅读并同意' }).check()
    await page.getByRole('button', { name: '提交订单并支付' }).click()
    const pay = page.getByRole('dialog', { name: '订单支付' })
    const balance = pay.getByRole('radio', { name: /^账户余额 ¥/ })
    await expect.poll(() => balance.isEnabled(), { timeout: 20_000 }).toBe(true)
    await balance.check()
    await pay.getByText('优先使用赠送余额，剩余金额使用充值本金。').waitFor()
    await pay.getByRole('button', { name: '确认余额支付' }).click()
    await page.waitForURL(/\/user\/payment\//, { timeout: 20_000 })

    await page.goto(`${E2E.uiOrigin}/user/profile/?overlay=buyer-wallet`)
    const dialog = page.getByRole('dialog', { name: '账户余额' })
    const entry = dialog.locator('.wallet__entry').first()
    await entry.waitFor({ timeout: 20_000 })
    expect(await entry.innerText()).toContain('订单支付')
    expect(await entry.innerText()).toContain('−¥45.00')
    expect(await entry.innerText()).toContain('本金 ¥35.00 · 赠送 ¥10.00')
    const now = await wallet()
    expect(now.bonusCents).toBe(0)
    expect(now.entries[0]).toMatchObject({ kind: 'order', principalCents: -3500, bonusCents: -1000 })
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })

  it('buys a membership and the next quote carries its discount', async () => {
    const { page } = journey
    await start(page, '/user/benefits/')
    await page.getByRole('heading', { name: '活动中心' }).waitFor({ timeout: 20_000 })
    await page.getByText('银翼会员').waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'activity centre')
    const before = await api<{ memberDiscountCents: number }>('/api/catalog/quote', { body: QUOTE })
    expect(before.memberDiscountCents).toBe(0)
    await page.getByRole('button', { name: '开通会员' }).first().click()
    const dialog = page.getByRole('dialog', { name: '开通会员' })
    await dialog.getByText('¥19.00').waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'membership dialog')
    await dialog.getByRole('button', { name: '确认测试开通' }).click()
    await page.getByText('会员已开通').waitFor({ timeout: 20_000 })
    await page.getByText(/^有效期至 /).waitFor({ timeout: 20_000 })
    const after = await api<{ memberDiscountPercent: number; memberDiscountCents: number; amountCents: number }>('/api/catalog/quote', { body: QUOTE })
    expect(after).toMatchObject({ memberDiscountPercent: 5, memberDiscountCents: 225, amountCents: 4275 })
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })

  it('claims a coupon, uses it once at checkout and gets it back when that order is cancelled', async () => {
    const { page } = journey
    await start(page, '/user/benefits/')
    await page.getByRole('heading', { name: '活动中心' }).waitFor({ timeout: 20_000 })
    await page.getByRole('button', { name: '可领取', exact: true }).click()
    const card = page.locator('.activity-coupon', { hasText: '陪练体验券' })
    await card.getByRole('button', { name: '领取优惠券' }).click()
    await page.getByText('已领取，可在下单时选择使用').waitFor({ timeout: 20_000 })
    await page.getByRole('button', { name: '可使用', exact: true }).click()
    await card.getByRole('button', { name: '去使用' }).click()

    await page.getByRole('heading', { name: '确认订单' }).waitFor({ timeout: 20_000 })
    await page.getByText('陪练体验券').first().waitFor({ timeout: 20_000 })
    await expect.poll(() => page.locator('.checkout__total dd').innerText(), { timeout: 20_000 }).toBe('¥35.00')
    await page.getByRole('checkbox', { name: '我已阅读并同意' }).check()
    await page.getByRole('button', { name: '提交订单并支付' }).click()
    await page.getByRole('dialog', { name: '订单支付' }).waitFor({ timeout: 20_000 })
    const used = await coupon('cp-practice-10')
    expect(used).toMatchObject({ state: '已使用', usable: false })
    const orderId = String(used?.usedOrderId)

    // Used once only: the checkout's choice no longer offers it.
    await page.goto(`${E2E.uiOrigin}/user/checkout/?overlay=coupon`)
    const choice = page.getByRole('dialog', { name: '选择优惠券' })
    await choice.getByRole('radio', { name: '本单不使用优惠券' }).waitFor({ timeout: 20_000 })
    expect(await choice.getByRole('radio', { name: /陪练体验券/ }).count()).toBe(0)
    await expectAccessible(page, 'coupon choice without the used coupon')

    await api(`/api/orders/${orderId}/actions/cancel-order`, {
      body: { expectedKind: 'automatic', reason: '选错服务', 取消原因: '选错服务', 补充说明: '', files: [], requestId: crypto.randomUUID() },
    })
    expect(await coupon('cp-practice-10')).toMatchObject({ state: '可使用', usable: true, usedOrderId: null })
    await page.reload()
    await choice.getByRole('radio', { name: /陪练体验券/ }).check({ timeout: 20_000 })
    await choice.getByRole('button', { name: '使用优惠券' }).click()
    await choice.waitFor({ state: 'detached', timeout: 20_000 })
    await expect.poll(() => page.locator('.checkout__total dd').innerText(), { timeout: 20_000 }).toBe('¥35.00')
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })

  it('sends one gift for one charge although the answer was lost, and keeps the record as it was sent', async () => {
    const { page } = journey
    await start(page, `/user/worker/?name=${encodeURIComponent('测试打手')}`)
    await page.getByRole('button', { name: '送礼物' }).click({ timeout: 20_000 })
    const dialog = page.getByRole('dialog', { name: '送礼物' })
    await dialog.getByRole('button', { name: '玫瑰，5.2元' }).click({ timeout: 20_000 })
    await expect.poll(() => dialog.getByRole('radio', { name: /账户余额/ }).isChecked(), { timeout: 20_000 }).toBe(true)
    await dialog.getByRole('textbox', { name: '数量' }).fill('2')
    await dialog.getByText('合计 ¥10.40').waitFor()
    await dialog.getByRole('textbox', { name: '送一句祝福' }).fill('稳稳带飞')
    await expectAccessible(page, 'gift dialog')
    const before = await wallet()
    const sent = async () => (await api<{ records: GiftRecord[] }>('/api/gifts')).records.filter((r) => r.recipient === '测试打手')
    const countBefore = (await sent()).length

    await sandbox.call('/api/dev/faults', { body: { method: 'POST', path: '/api/gift-records', kind: 'drop-after', times: 1 } })
    await dialog.getByRole('button', { name: '确认赠送' }).click()
    const success = dialog.getByText('心意已送达')
    const done = await success.waitFor({ timeout: 8_000 }).then(() => true, () => false)
    if (!done) {
      await dialog.getByRole('button', { name: '确认赠送' }).click()
      await success.waitFor({ timeout: 20_000 })
    }
    await dialog.getByText('已送给 测试打手 玫瑰 × 2').waitFor()
    await expectAccessible(page, 'gift sent')
    const records = await sent()
    expect(records.length).toBe(countBefore + 1)
    expect(before.balanceCents - (await wallet()).balanceCents).toBe(1040)
    const record = records[0]
    expect(record).toMatchObject({ unitPrice: 5.2, total: 10.4 })

    const ranking = await api<{ rows: Array<{ id: string | number; giftCents: number }> }>('/api/rankings/spending?avatars=true')
    expect(ranking.rows.find((r) => String(r.id) === playerId)?.giftCents).toBeGreaterThanOrEqual(1040)
    const worker = await devLogin(sandbox, 'worker')
    // The worker's income, read in the worker workspace.
    await sandbox.call('/api/auth/switch', { body: { role: 'worker' }, token: worker.token })
    const answer = await fetch(`${sandbox.origin}/api/finance`, { headers: { Authorization: `Bearer ${worker.token}`, 'X-Orvex-Workspace': 'worker' } })
    expect(answer.status).toBe(200)
    const finance = (await answer.json()) as { giftIncome: Array<{ id: string; netCents: number | null; status: string }> }
    expect(finance.giftIncome.find((g) => g.id === record.id)).toMatchObject({ netCents: 832, status: '结算期内' })

    // A later price change leaves the record as it was sent.
    await sandbox.call('/api/dev/gifts/gift-rose', { method: 'PUT', body: { priceCents: 600 } })
    await dialog.getByRole('button', { name: '查看打赏详情' }).click()
    const detail = page.getByRole('dialog', { name: '打赏详情' })
    await detail.getByText('此处展示赠送时的礼物与价格快照，不受后续改价、下架或删除影响。').waitFor({ timeout: 20_000 })
    await page.reload()
    await detail.getByText(record.id).waitFor({ timeout: 20_000 })
    expect(await detail.getByText('¥5.20').count()).toBeGreaterThan(0)
    await detail.getByText('“稳稳带飞”').waitFor()
    await expectAccessible(page, 'gift record detail')
    expect((await sent())[0]).toMatchObject({ unitPrice: 5.2, total: 10.4 })
    expect(await ledgerOk()).toBe(true)
    expect(journey.problems).toEqual([])
  })
})
