import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { openBrowser, watchPageProblems, type BrowserSession } from './support/browser'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { seedTokenScript } from './support/journey'
import { Sandbox } from './support/sandbox'
import { expectAccessible } from './support/axe'

describe('hall to a chosen package', () => {
  const sandbox = new Sandbox()
  const sessions: BrowserSession[] = []

  async function signedIn(width = 1280): Promise<{ page: Page; problems: string[] }> {
    const { token } = await devLogin(sandbox, 'user')
    const session = await openBrowser()
    sessions.push(session)
    await session.page.setViewportSize({ width, height: 900 })
    await session.page.addInitScript({ content: seedTokenScript(token) })
    return { page: session.page, problems: watchPageProblems(session.page) }
  }
  const directory = (page: Page) => page.getByRole('region', { name: '服务目录' })
  const serviceNames = (page: Page) => directory(page).getByRole('heading', { level: 3 }).allTextContents()

  beforeAll(async () => {
    await sandbox.start()
  })
  afterAll(async () => {
    for (const session of sessions) await session.close()
    await sandbox.stop()
  })

  it('searches, sorts, opens a service and books a package into the composer', async () => {
    const { page, problems } = await signedIn()
    await page.goto(`${E2E.uiOrigin}/user/hall/`)
    await directory(page).getByRole('heading', { name: '零号大坝 · 战术护航' }).waitFor({ timeout: 20_000 })
    await page.getByRole('region', { name: '排行榜' }).getByRole('tab', { name: '人气榜' }).waitFor()
    await expectAccessible(page, 'hall, wide')

    // Sorting by rating and pressing it again returns to the catalog order.
    const catalogOrder = await serviceNames(page)
    const sorts = directory(page).getByRole('group', { name: '排序' })
    await sorts.getByRole('button', { name: '高分好评' }).click()
    expect((await serviceNames(page))[0]).toBe('零号大坝 · 战术护航')
    await sorts.getByRole('button', { name: '新人推荐' }).click()
    expect((await serviceNames(page))[0]).toBe('枪法特训 · 组队陪练')
    await sorts.getByRole('button', { name: '新人推荐' }).click()
    expect(await serviceNames(page)).toEqual(catalogOrder)

    // A term only a worker's certified tag carries: workers, and no empty-directory message.
    await page.getByRole('searchbox', { name: '搜索服务 / 打手' }).fill('撤离率高')
    await page.getByRole('searchbox', { name: '搜索服务 / 打手' }).press('Enter')
    const matching = directory(page).getByRole('region', { name: '匹配的打手' })
    await matching.getByRole('article', { name: '夜枭' }).waitFor({ timeout: 10_000 })
    await directory(page).getByText('“撤离率高” 的搜索结果 · 0 项服务 · 1 位打手').waitFor()
    expect(await directory(page).getByText('暂未找到匹配的服务').count()).toBe(0)
    await expectAccessible(page, 'hall, search matching only workers')
    await directory(page).getByRole('button', { name: '清除搜索' }).click()

    // Choose a service, then a package.
    const card = directory(page).getByRole('article', { name: '零号大坝 · 战术护航' })
    await card.getByRole('button', { name: '立即下单' }).click()
    await page.waitForURL(/\/user\/service\//, { timeout: 10_000 })
    const side = page.getByRole('complementary', { name: '选择你的套餐' })
    await side.waitFor({ timeout: 20_000 })
    await page.getByRole('heading', { name: '战术护航 · 和靠谱队友一起出发' }).waitFor()
    await page.getByRole('region', { name: '最近评价' }).getByText('两位打手配合默契，撤离很稳，下次还约。').waitFor({ timeout: 10_000 })
    await expectAccessible(page, 'service page')
    await side.getByRole('button', { name: /夜间畅玩/ }).click()
    await side.getByRole('button', { name: '立即下单' }).click()
    await page.waitForURL(/\/user\/checkout\//, { timeout: 10_000 })
    await page.getByRole('heading', { name: '确认订单' }).first().waitFor({ timeout: 20_000 })
    const booking = await page.evaluate(() => {
      const key = Object.keys(sessionStorage).find((k) => k.startsWith('orvex:booking:'))
      return key ? JSON.parse(sessionStorage.getItem(key)!) : null
    })
    expect(booking).toMatchObject({ service: { id: 'escort-dam' }, packageName: '夜间畅玩' })
    expect(problems).toEqual([])
  })

  it('keeps a worker favourited from the hall after signing in again', async () => {
    const first = await signedIn()
    await first.page.goto(`${E2E.uiOrigin}/user/hall/?q=${encodeURIComponent('北辰')}`)
    const card = first.page.getByRole('region', { name: '匹配的打手' }).getByRole('article', { name: '北辰' })
    await card.waitFor({ timeout: 20_000 })
    await card.getByRole('button', { name: '收藏北辰' }).click()
    await first.page.getByText('已收藏打手', { exact: true }).waitFor({ timeout: 10_000 })
    await card.getByRole('button', { name: '取消收藏北辰' }).waitFor()
    await expectAccessible(first.page, 'hall, worker favourited')

    const second = await signedIn()
    await second.page.goto(`${E2E.uiOrigin}/user/favorites/`)
    await second.page.getByRole('heading', { name: '我的收藏' }).waitFor({ timeout: 20_000 })
    await second.page.getByText('北辰', { exact: true }).first().waitFor({ timeout: 10_000 })
    expect(first.problems).toEqual([])
    expect(second.problems).toEqual([])
  })

  it('shows a payment in the spending list within one refresh and opens the full list', async () => {
    const { page, problems } = await signedIn()
    await page.goto(`${E2E.uiOrigin}/user/hall/?ranking=spending`)
    const ranking = page.getByRole('region', { name: '排行榜' })
    await ranking.getByRole('tab', { name: '消费榜', selected: true }).waitFor({ timeout: 20_000 })
    await ranking.getByText(/老板日榜/).waitFor()
    const before = await ranking.getByRole('tabpanel').textContent()
    await expectAccessible(page, 'hall, spending ranking')

    // The back office confirms a new order payment of 测试玩家.
    const { token } = await devLogin(sandbox, 'user')
    const order = await sandbox.call<{ id: string }>('/api/orders', {
      token,
      body: {
        serviceId: 'escort-dam', packageName: '夜间畅玩', nick: '夜行的猫', gameUid: 'DF1', server: 'PC端 · QQ区', quantity: 1,
        requiredWorkers: 1, urgent: false, coupon: false, desired: '平台推荐 · 更快接单', when: '立即开始 · 支付后匹配', note: '',
        expectedAmount: 198, requestId: 'e2e-hall-order',
      },
    })
    const attempt = await sandbox.call<{ id: string }>('/api/channels/payments', {
      token,
      body: { kind: 'order', channel: 'alipay', orderId: order.id, expectedCents: 19800, requestId: 'e2e-hall-pay' },
    })
    await sandbox.call(`/api/dev/payments/${attempt.id}/pay`, { method: 'POST' })
    const rows = await sandbox.call<{ rows: Array<{ name: string; totalCents: number }> }>('/api/rankings/spending?avatars=true', { token })
    const total = rows.rows.find((row) => row.name === '测试玩家')!.totalCents
    const shown = `¥${(total / 100).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`
    expect(before).not.toContain(shown)
    // One refresh interval is 10 s.
    await ranking.getByText(shown, { exact: true }).waitFor({ timeout: 11_000 })

    await ranking.getByRole('button', { name: '全部' }).click()
    const dialog = page.getByRole('dialog', { name: '老板消费日榜' })
    await dialog.getByText('TODAY / TOP 10').waitFor({ timeout: 10_000 })
    await dialog.getByText(shown, { exact: true }).waitFor()
    await expectAccessible(page, 'spending ranking dialog')
    await dialog.getByRole('button', { name: '知道了' }).click()
    await expect.poll(() => dialog.count()).toBe(0)
    expect(problems).toEqual([])
  })

  it('serves the compact layout at 760 px', async () => {
    const { page, problems } = await signedIn(760)
    await page.goto(`${E2E.uiOrigin}/user/hall/`)
    const search = page.getByRole('searchbox', { name: '搜索玩法、套餐或打手' })
    await search.waitFor({ timeout: 20_000 })
    await page.getByRole('region', { name: '热门服务' }).getByRole('heading', { level: 3 }).first().waitFor({ timeout: 10_000 })
    await expectAccessible(page, 'hall, compact')
    await search.fill('护航')
    await search.press('Enter')
    await page.getByText(/搜索结果 · \d+项/).waitFor({ timeout: 10_000 })
    await page.getByRole('button', { name: '全部分类' }).click()
    const sheet = page.getByRole('dialog', { name: '全部服务分类' })
    await sheet.waitFor()
    await expectAccessible(page, 'hall, compact category sheet')
    await sheet.getByRole('button', { name: '战术护航' }).click()
    await expect.poll(() => sheet.count()).toBe(0)
    await expectAccessible(page, 'hall, compact directory')
    expect(problems).toEqual([])
  })
})
