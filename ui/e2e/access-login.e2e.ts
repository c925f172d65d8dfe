import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { expectInFrame, openAccess } from './access-support'
import { expectAccessible } from './support/axe'
import { useJourney } from './support/journey'

// The seeded sandbox accounts (public test credentials of the sandbox).
const PLAYER = { username: 'player01', password: 'Player-2026', phone: '13800000001' }
const ADMIN = { username: 'admin01', password: 'Admin-2026' }

async function passwordLogin(page: Page, username: string, password: string) {
  await page.getByPlaceholder('输入账号').fill(username)
  await page.getByPlaceholder('输入密码').fill(password)
  await page.getByRole('button', { name: '登录', exact: true }).click()
}

describe('logging in from the access view', () => {
  const journey = useJourney({ tabPerJourney: true })
  const { sandbox } = journey

  it('by password lands in the player frame', async () => {
    const { page } = journey
    await openAccess(page)
    await expectAccessible(page, 'access view, login form')
    await passwordLogin(page, PLAYER.username, PLAYER.password)
    await expectInFrame(page)
    await expectAccessible(page, 'player frame after login')
    expect(journey.problems).toEqual([])
  })

  it('with a wrong password shows the service text as it is and stays', async () => {
    const { page } = journey
    await openAccess(page)
    await passwordLogin(page, PLAYER.username, 'not-the-password')
    await expect.poll(() => page.getByRole('alert').textContent(), { timeout: 20_000 }).toBe('账号或密码错误')
    expect(await page.getByRole('main', { name: '登录与注册' }).count()).toBe(1)
    expect(await page.evaluate(() => sessionStorage.getItem('orvex:session:user'))).toBeNull()
    await expectAccessible(page, 'access view with a login error')
  })

  it('as the back-office account is refused', async () => {
    const { page } = journey
    await openAccess(page)
    await passwordLogin(page, ADMIN.username, ADMIN.password)
    await expect.poll(() => page.getByText('当前账号不能使用客户端，请使用管理后台。').count(), { timeout: 20_000 }).toBeGreaterThan(0)
    expect(await page.getByRole('main', { name: '用户端' }).count()).toBe(0)
    await expectAccessible(page, 'access view refusing a back-office account')
  })

  it('by SMS code for a phone with an account lands in the player frame (mobile layout)', async () => {
    const { page } = journey
    await page.setViewportSize({ width: 760, height: 900 })
    await openAccess(page)
    await expectAccessible(page, 'access view, mobile layout')
    await page.getByRole('button', { name: '手机验证码登录' }).click()
    const dialog = page.getByRole('dialog', { name: '手机验证码登录' })
    await dialog.getByRole('textbox', { name: /^手机号码/ }).fill(PLAYER.phone)
    await dialog.getByRole('button', { name: '获取验证码' }).click()
    // The code as the SMS gateway would deliver it.
    await expect.poll(() => dialog.getByText(/^本机测试码 \d{6}$/).count(), { timeout: 20_000 }).toBe(1)
    const sms = await sandbox.call<{ code: string }>(`/api/dev/sms/last?phone=${PLAYER.phone}`)
    expect(await dialog.getByText(/^本机测试码/).textContent()).toBe(`本机测试码 ${sms.code}`)
    await expectAccessible(page, 'SMS login dialog with a code sent, mobile layout')
    // The frame is checked in the wide layout, where its sidebar shows.
    await page.setViewportSize({ width: 1280, height: 720 })
    await dialog.getByPlaceholder('6位验证码').fill(sms.code)
    await dialog.getByRole('button', { name: '验证并继续' }).click()
    await expectInFrame(page)
    expect(journey.problems).toEqual([])
  })

  it('with a sandbox test account from the strip lands in the player frame', async () => {
    const { page } = journey
    await openAccess(page)
    const strip = page.getByRole('region', { name: '本机联调账号 · 测试支付' })
    await expect.poll(() => strip.getByRole('button').allTextContents(), { timeout: 20_000 }).toEqual([
      '测试玩家 · 进入用户端',
      '测试打手 · 进入用户端',
      '新入驻打手 · 进入用户端',
    ])
    await strip.getByRole('button', { name: '测试玩家 · 进入用户端' }).click()
    await expectInFrame(page)
  })
})
