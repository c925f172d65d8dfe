import { describe, expect, it } from 'vitest'
import { useJourney } from './support/journey'
import { E2E } from './support/env'
import { expectAccessible } from './support/axe'

describe('the player frame at the mobile width', () => {
  const journey = useJourney({ signedInAs: 'user' })

  it('at 760 px shows the bottom navigation and the mobile header instead of the sidebar', async () => {
    const { page } = journey
    await page.setViewportSize({ width: 760, height: 900 })
    await page.goto(`${E2E.uiOrigin}/user/hall/`)
    const bar = page.getByRole('navigation', { name: '用户端底部导航' })
    await bar.waitFor({ timeout: 20_000 })
    // Tab labels without the unread badge (the seeded account has unseen notices).
    expect(await bar.locator('a > span:not(.orvex-nav-badge)').allInnerTexts()).toEqual(['首页', '大厅', '订单', '消息', '我的'])
    expect(await bar.getByRole('link', { name: '首页' }).getAttribute('aria-current')).toBe('page')
    expect(await page.getByRole('navigation', { name: '主导航' }).isVisible()).toBe(false)
    expect(await page.getByRole('button', { name: '联系平台客服' }).isVisible()).toBe(true)
    await expectAccessible(page, 'player hall, mobile layout')

    // A tab moves within the page: no new document is loaded.
    await page.evaluate(() => ((window as unknown as { e2eMarker: number }).e2eMarker = 1))
    await bar.getByRole('link', { name: '订单' }).click()
    await page.getByRole('main', { name: '用户端' }).getByRole('heading', { name: '我的订单', level: 1 }).waitFor({ timeout: 10_000 })
    // The mobile header names the page too.
    await page.getByRole('banner').getByRole('heading', { name: '我的订单' }).waitFor()
    expect(new URL(page.url()).pathname).toBe('/user/orders/')
    expect(await page.evaluate(() => (window as unknown as { e2eMarker?: number }).e2eMarker)).toBe(1)
    expect(await bar.getByRole('link', { name: '订单' }).getAttribute('aria-current')).toBe('page')
    expect(await page.title()).toBe('我的订单 · 用户端 · 澜岳电竞')
    await expectAccessible(page, 'player orders, mobile layout')
    expect(journey.problems).toEqual([])
  })

  it('one pixel wider shows the sidebar and no bottom navigation', async () => {
    const { page } = journey
    await page.setViewportSize({ width: 761, height: 900 })
    await page.getByRole('navigation', { name: '主导航' }).waitFor({ state: 'visible', timeout: 10_000 })
    expect(await page.getByRole('navigation', { name: '用户端底部导航' }).count()).toBe(0)
    await expectAccessible(page, 'player orders, wide layout')
    expect(journey.problems).toEqual([])
  })

  it('shows the route dialogs as sheets at 760 px, each passing the audit', async () => {
    const { page } = journey
    await page.setViewportSize({ width: 760, height: 900 })
    for (const [overlay, role, name] of [
      ['edit-profile', 'dialog', '编辑个人资料'],
      ['logout', 'alertdialog', '退出登录'],
    ] as const) {
      await page.goto(`${E2E.uiOrigin}/user/profile/?overlay=${overlay}`)
      await page.getByRole(role, { name }).waitFor({ timeout: 20_000 })
      await expectAccessible(page, `${name} dialog, mobile layout`)
    }
    expect(journey.problems).toEqual([])
  })
})
