import { describe, expect, it } from 'vitest'
import { openAccess, expectInFrame } from './access-support'
import { expectAccessible } from './support/axe'
import { E2E } from './support/env'
import { useJourney } from './support/journey'
import { focusRingProblem, isFocused, tabTo } from './support/keyboard'

const PLAYER = { username: 'player01', password: 'Player-2026' }

describe('the player client without a mouse', () => {
  const journey = useJourney()

  it('opens and closes a dialog, signs in, moves through the sidebar and searches by keyboard alone', async () => {
    const { page } = journey
    await page.setViewportSize({ width: 1440, height: 900 })
    await openAccess(page)
    const rings: string[] = []

    // A dialog: opened with Enter, focus held inside, the page behind out of reach, Escape closes.
    const smsButton = page.getByRole('button', { name: '手机验证码登录' })
    rings.push(...(await tabTo(page, smsButton)))
    await page.keyboard.press('Enter')
    const dialog = page.getByRole('dialog', { name: '手机验证码登录' })
    await dialog.waitFor()
    const phone = dialog.getByRole('textbox', { name: /^手机号码/ })
    await expect.poll(() => isFocused(phone)).toBe(true)
    expect(await page.getByRole('main', { name: '登录与注册' }).evaluate((main) => main.closest('[inert]') !== null)).toBe(true)
    await expectAccessible(page, 'SMS login dialog, wide layout')
    for (let presses = 0; presses < 8; presses++) {
      await page.keyboard.press('Tab')
      expect(await dialog.evaluate((panel) => panel.contains(document.activeElement))).toBe(true)
      const problem = await focusRingProblem(page)
      if (problem) rings.push(problem)
    }
    await page.keyboard.press('Escape')
    await expect.poll(() => dialog.count()).toBe(0)
    await expect.poll(() => isFocused(smsButton)).toBe(true)
    expect(await page.locator('[inert]').count()).toBe(0)

    // The login form, submitted with Enter.
    rings.push(...(await tabTo(page, page.getByRole('textbox', { name: /^账号/ }), { backwards: true })))
    await page.keyboard.type(PLAYER.username)
    await page.keyboard.press('Tab')
    expect(await isFocused(page.getByPlaceholder('输入密码'))).toBe(true)
    await page.keyboard.type(PLAYER.password)
    await page.keyboard.press('Enter')
    await expectInFrame(page)

    // Through the sidebar to a page of the workspace.
    const sidebar = page.getByRole('navigation', { name: '主导航' })
    rings.push(...(await tabTo(page, sidebar.getByRole('link', { name: '我的订单' }))))
    await page.keyboard.press('Enter')
    await page.getByRole('main', { name: '用户端' }).getByRole('heading', { name: '我的订单', level: 1 }).waitFor()
    expect(new URL(page.url()).pathname).toBe('/user/orders/')
    expect(await sidebar.getByRole('link', { name: '我的订单' }).getAttribute('aria-current')).toBe('page')

    // The whole sidebar fits the 900 px window: its navigation needs no scrolling, and the
    // footer's actions are in view and take the focus.
    expect(await sidebar.evaluate((nav) => nav.scrollHeight <= nav.clientHeight)).toBe(true)
    const logout = page.getByRole('button', { name: '退出当前账号' })
    rings.push(...(await tabTo(page, logout)))
    const box = await logout.boundingBox()
    expect(box!.y + box!.height).toBeLessThanOrEqual(900)
    await page.keyboard.press('Enter')
    const confirm = page.getByRole('alertdialog', { name: '退出登录' })
    await confirm.waitFor()
    expect(await confirm.evaluate((panel) => panel.contains(document.activeElement))).toBe(true)
    await page.keyboard.press('Escape')
    await expect.poll(() => confirm.count()).toBe(0)
    await expect.poll(() => isFocused(logout)).toBe(true)

    // The top bar's search form, submitted with Enter.
    const search = page.getByRole('searchbox', { name: '搜索服务 / 打手' })
    rings.push(...(await tabTo(page, search)))
    await page.keyboard.type('护航')
    await page.keyboard.press('Enter')
    await page.waitForURL((url) => url.pathname === '/user/hall/' && url.searchParams.get('q') === '护航')

    expect(rings).toEqual([])
    expect(journey.problems).toEqual([])
  })

  it('reaches every tab of the bottom navigation with a ring inside the window', async () => {
    const { page } = journey
    await page.setViewportSize({ width: 760, height: 900 })
    await page.goto(`${E2E.uiOrigin}/user/orders/`)
    const bar = page.getByRole('navigation', { name: '用户端底部导航' })
    await bar.waitFor({ timeout: 20_000 })
    const rings: string[] = []
    for (const tab of ['首页', '大厅', '订单', /^消息/, '我的']) {
      rings.push(...(await tabTo(page, bar.getByRole('link', { name: tab }))))
    }
    expect(rings).toEqual([])
    expect(journey.problems).toEqual([])
  })
})
