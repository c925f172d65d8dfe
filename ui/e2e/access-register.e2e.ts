import { describe, expect, it } from 'vitest'
import { expectInFrame, openAccess } from './access-support'
import { expectAccessible } from './support/axe'
import { useJourney } from './support/journey'

describe('registering from the access view', () => {
  const journey = useJourney({ tabPerJourney: true })
  const { sandbox } = journey

  const lastCode = async (phone: string) => (await sandbox.call<{ code: string }>(`/api/dev/sms/last?phone=${phone}`)).code

  it('with the form and an SMS code lands in the player frame, and the new account logs in by password', async () => {
    const { page } = journey
    await openAccess(page)
    await page.getByRole('button', { name: '注册新账号' }).click()
    const form = page.getByRole('form', { name: '注册新账号' })
    await form.getByPlaceholder('输入昵称').fill('新来的玩家')
    await form.getByPlaceholder('3–40位字母、数字或 _ . @ -').fill('fresh.player')
    await form.getByPlaceholder('输入密码').fill('Fresh-2026')
    await form.getByPlaceholder('输入中国大陆手机号').fill('13912340001')
    const submit = form.getByRole('button', { name: '验证并注册' })
    expect(await submit.isDisabled()).toBe(true)
    await form.getByRole('button', { name: '获取验证码' }).click()
    await expect.poll(() => form.getByText(/^本机测试码 \d{6}$/).count(), { timeout: 20_000 }).toBe(1)
    await form.getByPlaceholder('6位验证码').fill(await lastCode('13912340001'))
    await expectAccessible(page, 'registration form, filled in')
    await submit.click()
    await expectInFrame(page)

    const login = await sandbox.call<{ token?: string; user: { name: string } }>('/api/auth/login', {
      body: { username: 'fresh.player', password: 'Fresh-2026', role: 'user' },
    })
    expect(login.user.name).toBe('新来的玩家')
    expect(journey.problems).toEqual([])
  })

  it('by SMS code for an unknown phone sets up the account and lands in the player frame', async () => {
    const { page } = journey
    await openAccess(page)
    await page.getByRole('button', { name: '手机验证码登录' }).click()
    let dialog = page.getByRole('dialog', { name: '手机验证码登录' })
    await dialog.getByRole('textbox', { name: /^手机号码/ }).fill('13912345678')
    await dialog.getByRole('button', { name: '获取验证码' }).click()
    await expect.poll(() => dialog.getByText(/^本机测试码 \d{6}$/).count(), { timeout: 20_000 }).toBe(1)
    await dialog.getByPlaceholder('6位验证码').fill(await lastCode('13912345678'))
    await dialog.getByRole('button', { name: '验证并继续' }).click()

    dialog = page.getByRole('dialog', { name: '设置登录账号和密码' })
    await expect.poll(() => dialog.count(), { timeout: 20_000 }).toBe(1)
    expect(await dialog.getByRole('textbox', { name: /^昵称/ }).inputValue()).toBe('玩家5678')
    await expectAccessible(page, 'SMS registration dialog')
    await dialog.getByRole('textbox', { name: /^登录账号/ }).fill('sms.player')
    await dialog.getByPlaceholder('至少8位').fill('Sms-Player-1')
    await dialog.getByPlaceholder('再输入一次密码').fill('Sms-Player-1')
    await dialog.getByRole('button', { name: '创建账号并登录' }).click()
    await expectInFrame(page)

    const login = await sandbox.call<{ user: { name: string } }>('/api/auth/login', {
      body: { username: 'sms.player', password: 'Sms-Player-1', role: 'user' },
    })
    expect(login.user.name).toBe('玩家5678')
    expect(journey.problems).toEqual([])
  })
})
