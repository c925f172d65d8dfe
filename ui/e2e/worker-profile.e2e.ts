import { beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { expectAccessible } from './support/axe'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { seedTokenScript, useJourney } from './support/journey'
import type { Sandbox } from './support/sandbox'

// The worker's public profile as players see it, a review appeal answered by the back office,
// a gift received and a qualification proof filed, on the real sandbox.

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='
const PNG_BYTES = Buffer.from(PNG.split(',')[1], 'base64')
let counter = 0
const rid = () => `e2e-wp-${Date.now().toString(36)}-${++counter}`

interface People {
  player: string
  worker: string
  workerId: string
  workerName: string
}
interface Request {
  id: string
  kind: string
  status: string
  reply: string
}

async function signIn(sandbox: Sandbox): Promise<People> {
  const player = (await devLogin(sandbox, 'user')).token
  const login = await devLogin(sandbox, 'worker')
  await sandbox.call('/api/auth/switch', { body: { role: 'worker' }, token: login.token })
  return { player, worker: login.token, workerId: String(login.user.id), workerName: String(login.user.name ?? '') }
}

function act(sandbox: Sandbox, token: string, orderId: string, action: string, body: Record<string, unknown> = {}) {
  return sandbox.call(`/api/orders/${orderId}/actions/${action}`, { body: { files: [], ...body, requestId: rid() }, token })
}

/** A practice order paid, served, accepted and reviewed by the player. */
async function reviewedOrder(sandbox: Sandbox, people: People, score: number, comment: string): Promise<string> {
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
  await sandbox.call(`/api/reviews/${order.id}`, { body: { 服务评价: score, 评价内容: comment }, token: people.player })
  return order.id
}

async function openAs(page: Page, token: string, path: string, width = 1440) {
  await page.addInitScript({ content: seedTokenScript(token) })
  await page.setViewportSize({ width, height: 900 })
  await page.goto(`${E2E.uiOrigin}${path}`)
}

describe('the worker profile, ratings and gifts', () => {
  const journey = useJourney({ tabPerJourney: true })
  const { sandbox } = journey
  beforeEach(async () => {
    await sandbox.call('/api/dev/reset', { method: 'POST', body: {} })
  })

  it('a profile edit shows on the player’s worker page, in both layouts', async () => {
    const { page } = journey
    const people = await signIn(sandbox)
    await openAs(page, people.worker, '/worker/profile/')
    const main = page.getByRole('main', { name: '打手端' })
    await main.getByRole('heading', { name: '服务资料', level: 1 }).waitFor({ timeout: 20_000 })
    const panel = main.locator('section').filter({ has: page.getByRole('heading', { name: '公开服务资料' }) })
    await panel.getByRole('button', { name: '编辑公开资料' }).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'service profile')

    await panel.getByRole('button', { name: '编辑公开资料' }).click()
    const bio = panel.getByRole('textbox', { name: '公开简介' })
    await bio.fill('')
    await panel.getByRole('button', { name: '保存公开资料' }).click()
    await panel.getByText('请填写公开简介').waitFor()
    await expectAccessible(page, 'public profile form with an error')
    await bio.fill('夜间护航，沟通耐心，擅长带新人')
    await panel.getByRole('checkbox', { name: 'PC端 · 微信区' }).check()
    await panel.getByRole('spinbutton', { name: '个人并行上限' }).fill('1')
    await panel.getByRole('button', { name: '保存公开资料' }).click()
    await page.getByText('公开资料已保存').waitFor({ timeout: 20_000 })
    await panel.getByText('1 单').waitFor()

    await main.getByRole('button', { name: '编辑服务时段' }).click()
    const hours = page.getByRole('dialog', { name: '设置服务时段' })
    await hours.waitFor()
    await expectAccessible(page, 'service hours dialog')
    await hours.getByRole('button', { name: '保存时段' }).click()
    await page.getByText('已保存', { exact: true }).waitFor({ timeout: 20_000 })
    await panel.getByText('工作日 09:00–18:00').waitFor({ timeout: 20_000 })

    // The compact layout leads with the account hub; the details keep their back button.
    await page.setViewportSize({ width: 760, height: 900 })
    await page.goto(`${E2E.uiOrigin}/worker/profile/?section=details`)
    await main.getByRole('heading', { name: '公开服务资料' }).waitFor({ timeout: 20_000 })
    await main.getByText('夜间护航，沟通耐心，擅长带新人').first().waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'service profile, compact layout')

    const player = await journey.browser.context.newPage()
    try {
      await player.addInitScript({ content: `sessionStorage.setItem('orvex:session:user', ${JSON.stringify(people.player)})` })
      await player.setViewportSize({ width: 1440, height: 900 })
      await player.goto(`${E2E.uiOrigin}/user/worker/?name=${encodeURIComponent(people.workerName)}`)
      const intro = player.getByRole('region', { name: '个人介绍' })
      await intro.getByText('夜间护航，沟通耐心，擅长带新人').waitFor({ timeout: 20_000 })
      await intro.getByText('PC端 · 微信区').waitFor()
      await intro.getByText('工作日 09:00–18:00').waitFor()
      await expectAccessible(player, 'player worker page after the edit')
    } finally {
      await player.close()
    }
    expect(journey.problems).toEqual([])
  })

  it('a review is appealed and the back office upholds it', async () => {
    const { page } = journey
    const people = await signIn(sandbox)
    const orderId = await reviewedOrder(sandbox, people, 1, '打得太差了')
    await openAs(page, people.worker, '/worker/ratings/')
    const main = page.getByRole('main', { name: '打手端' })
    await main.getByRole('heading', { name: '客户评价', level: 1 }).waitFor({ timeout: 20_000 })
    const row = main.getByRole('row').filter({ hasText: orderId }).filter({ hasText: '打得太差了' })
    await row.waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'ratings')

    await row.getByRole('button', { name: /^申诉/ }).click()
    const dialog = page.getByRole('dialog', { name: '提交申诉' })
    await dialog.waitFor()
    await dialog.getByRole('textbox', { name: '申诉原因' }).fill('客户在服务中途离线，差评与服务无关')
    await expectAccessible(page, 'appeal dialog')
    await dialog.getByRole('button', { name: '提交申诉' }).click()
    await page.getByText(/^记录已提交 · RQ/).waitFor({ timeout: 20_000 })
    const appeals = main.locator('section').filter({ has: page.getByRole('heading', { name: '评价申诉' }) })
    await appeals.getByRole('row').filter({ hasText: '待处理' }).waitFor({ timeout: 20_000 })

    const requests = await sandbox.call<Request[]>(`/api/dev/requests?accountId=${people.workerId}`)
    const appeal = requests.find((request) => request.kind === '评价申诉')!
    expect(appeal).toBeTruthy()
    await sandbox.call(`/api/dev/requests/${appeal.id}/reply`, { body: { reply: '核实客户离线，差评已隐藏', decision: 'uphold' } })

    await appeals.getByRole('row').filter({ hasText: '已解决' }).waitFor({ timeout: 30_000 })
    await appeals.getByRole('button', { name: '查看记录' }).click()
    await appeals.getByText('平台客服 · 核实客户离线，差评已隐藏').waitFor()
    await main.getByText(/申诉成立，评价已隐藏/).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'ratings after the answer')
    const shown = await sandbox.call<Array<{ comment: string }>>(`/api/public-reviews?worker=${people.workerId}`, { token: people.player })
    expect(shown.map((review) => review.comment)).not.toContain('打得太差了')
    expect(journey.problems).toEqual([])
  })

  it('a gift sent by a player appears under the received gifts with its record', async () => {
    const { page } = journey
    const people = await signIn(sandbox)
    const attempt = await sandbox.call<{ id: string }>('/api/channels/payments', {
      body: { kind: 'recharge', channel: 'alipay', amountCents: 10000, expectedBonusCents: 0, requestId: rid() }, token: people.player,
    })
    await sandbox.call(`/api/dev/payments/${attempt.id}/pay`, { method: 'POST', body: {} })
    const gift = await sandbox.call<{ id: string }>('/api/gift-records', {
      body: { giftId: 'gift-candy', recipient: people.workerName, quantity: 3, message: '谢谢带飞', payment: '账户余额', expectedPrice: '1.00', requestId: rid() },
      token: people.player,
    })
    for (const width of [1440, 760]) {
      await openAs(page, people.worker, '/worker/gifts/', width)
      const main = page.getByRole('main', { name: '打手端' })
      await main.getByRole('heading', { name: '收到的礼物', level: 1 }).waitFor({ timeout: 20_000 })
      const entry = width > 760 ? main.getByRole('row').filter({ hasText: gift.id }) : main.getByRole('listitem').filter({ hasText: gift.id })
      await entry.first().waitFor({ timeout: 20_000 })
      await main.getByText('¥3.00').first().waitFor()
      await expectAccessible(page, `received gifts at ${width}px`)
      await entry.first().getByRole('button', { name: '查看详情' }).click()
      const dialog = page.getByRole('dialog', { name: '打赏详情' })
      await dialog.getByText('“谢谢带飞”').waitFor({ timeout: 20_000 })
      await dialog.getByText(gift.id).waitFor()
      await expectAccessible(page, `gift record dialog at ${width}px`)
      await dialog.getByRole('button', { name: '关闭详情' }).click()
      await dialog.waitFor({ state: 'detached' })
    }
    expect(journey.problems).toEqual([])
  })

  it('a qualification proof is filed and appears in the requests', async () => {
    const { page } = journey
    const people = await signIn(sandbox)
    await openAs(page, people.worker, '/worker/profile/')
    const main = page.getByRole('main', { name: '打手端' })
    const proofs = main.locator('section').filter({ has: page.getByRole('heading', { name: '资质审核' }) })
    await proofs.getByRole('button', { name: '上传资质证明' }).click({ timeout: 20_000 })
    const dialog = page.getByRole('dialog', { name: '上传资质证明' })
    await dialog.waitFor()
    await dialog.getByRole('button', { name: '提交审核' }).click()
    await dialog.getByText('请添加至少一份凭证').waitFor()
    const input = dialog.locator('input[type="file"]')
    await input.setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not an image') })
    await dialog.getByText('请选择 2 MB 以内的 PNG、JPG 或 WebP 图片').waitFor()
    await input.setInputFiles({ name: 'rank.png', mimeType: 'image/png', buffer: PNG_BYTES })
    await dialog.getByText('rank.png').waitFor()
    await expectAccessible(page, 'qualification dialog with a proof')
    await dialog.getByRole('button', { name: '提交审核' }).click()
    await page.getByText(/^记录已提交 · RQ/).waitFor({ timeout: 20_000 })
    const filed = proofs.getByRole('row').filter({ hasText: '待处理' })
    await filed.waitFor({ timeout: 20_000 })
    await filed.getByRole('button', { name: '查看记录' }).click()
    await proofs.getByText('资质类型：游戏段位').waitFor()
    await proofs.getByRole('img', { name: '记录附件' }).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'qualification request opened')
    const requests = await sandbox.call<Request[]>(`/api/dev/requests?accountId=${people.workerId}`)
    expect(requests.filter((request) => request.kind === '资质审核')).toHaveLength(1)
    expect(journey.problems).toEqual([])
  })
})
