import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { openBrowser, watchPageProblems, type BrowserSession } from './support/browser'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { seedTokenScript } from './support/journey'
import { Sandbox } from './support/sandbox'
import { expectAccessible } from './support/axe'

async function signedIn(sandbox: Sandbox): Promise<{ session: BrowserSession; problems: string[] }> {
  const { token } = await devLogin(sandbox, 'user')
  const session = await openBrowser()
  await session.page.setViewportSize({ width: 1280, height: 900 })
  await session.page.addInitScript({ content: seedTokenScript(token) })
  return { session, problems: watchPageProblems(session.page) }
}

describe('player preferences', () => {
  const sandbox = new Sandbox()
  const sessions: BrowserSession[] = []

  beforeAll(async () => {
    await sandbox.start()
  })

  afterAll(async () => {
    for (const session of sessions) await session.close()
    await sandbox.stop()
  })

  it('a profile saved in one session is restored after signing out and in again', async () => {
    const first = await signedIn(sandbox)
    sessions.push(first.session)
    const { page } = first.session
    await page.goto(`${E2E.uiOrigin}/user/profile/?overlay=edit-profile`)
    const dialog = page.getByRole('dialog', { name: '编辑个人资料' })
    await dialog.waitFor({ timeout: 20_000 })
    await expect.poll(() => page.title()).toBe('个人资料 · 用户端 · 澜岳电竞')
    await expectAccessible(page, 'edit-profile dialog')
    await dialog.getByRole('textbox', { name: '昵称' }).fill('夜航船长')
    await dialog.getByRole('textbox', { name: '个性签名' }).fill('稳住，我们能赢')
    await dialog.getByRole('button', { name: '保存修改' }).click()
    await page.getByText('已保存', { exact: true }).waitFor({ timeout: 10_000 })
    // The dialog leaves after its closing animation.
    await expect.poll(() => dialog.count()).toBe(0)
    expect(new URL(page.url()).search).toBe('')

    // Sign out through the frame: the sidebar button opens the confirmation.
    await page.getByRole('button', { name: '退出当前账号' }).click()
    const logout = page.getByRole('alertdialog', { name: '退出登录' })
    await logout.waitFor()
    await expectAccessible(page, 'logout confirmation')
    await logout.getByRole('button', { name: '确认退出' }).click()
    await page.waitForURL(`${E2E.uiOrigin}/user/`, { timeout: 20_000 })
    await expect.poll(() => page.evaluate(() => sessionStorage.getItem('orvex:session:user'))).toBe(null)
    await expect.poll(() => page.getByRole('main', { name: '用户端' }).count(), { timeout: 10_000 }).toBe(0)
    expect(first.problems).toEqual([])

    // A new session of the same account in a fresh window.
    const second = await signedIn(sandbox)
    sessions.push(second.session)
    const again = second.session.page
    await again.goto(`${E2E.uiOrigin}/user/profile/?overlay=edit-profile`)
    const reopened = again.getByRole('dialog', { name: '编辑个人资料' })
    await reopened.waitFor({ timeout: 20_000 })
    await reopened.getByText('已恢复上次保存的内容').waitFor()
    await expectAccessible(again, 'edit-profile dialog with restored input')
    expect(await reopened.getByRole('textbox', { name: '昵称' }).inputValue()).toBe('夜航船长')
    expect(await reopened.getByRole('textbox', { name: '个性签名' }).inputValue()).toBe('稳住，我们能赢')
    expect(second.problems).toEqual([])
  })

  it('a favourite removed on the favourites page stays removed', async () => {
    const { token } = await devLogin(sandbox, 'user')
    const workers = await sandbox.call<Array<{ name: string }>>('/api/workers', { token })
    const name = workers[0].name
    await sandbox.call('/api/preferences/favorite', { method: 'PUT', token, body: { name, enabled: true } })

    const session = await openBrowser()
    sessions.push(session)
    const problems = watchPageProblems(session.page)
    const { page } = session
    await page.setViewportSize({ width: 1280, height: 900 })
    await page.addInitScript({ content: seedTokenScript(token) })
    await page.goto(`${E2E.uiOrigin}/user/favorites/`)
    const saved = page.getByRole('heading', { name: '我的收藏' }).locator('xpath=ancestor::section[1]')
    await saved.getByText(name, { exact: true }).waitFor({ timeout: 20_000 })
    await saved.getByRole('listitem').filter({ hasText: name }).getByRole('button', { name: '取消收藏', exact: true }).click()
    const dialog = page.getByRole('alertdialog', { name: '取消收藏' })
    await dialog.getByText(`确定从我的收藏移除「${name}」？`).waitFor()
    await dialog.getByRole('button', { name: '取消收藏' }).click()
    await page.getByText('已取消收藏', { exact: true }).waitFor({ timeout: 10_000 })
    await expect.poll(() => saved.getByText(name, { exact: true }).count(), { timeout: 10_000 }).toBe(0)

    await page.reload()
    await page.getByRole('heading', { name: '我的评价' }).waitFor({ timeout: 20_000 })
    expect(await saved.getByText(name, { exact: true }).count()).toBe(0)
    expect(problems).toEqual([])
  })
})
