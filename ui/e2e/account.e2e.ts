import { beforeEach, describe, expect, it } from 'vitest'
import type { Locator, Page } from 'playwright-core'
import { expectAccessible } from './support/axe'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { seedTokenScript, useJourney } from './support/journey'
import type { Sandbox } from './support/sandbox'

// The seeded player (public sandbox credentials).
const PLAYER = { username: 'player01', password: 'Player-2026', phone: '13800000001' }
// A real 3 × 2 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEElEQVR4nGM4oaEBQQxwFgBFdAaR8TH9JAAAAABJRU5ErkJggg==', 'base64')

/** A dialog by its title; confirmations are alert dialogs. */
const dialogNamed = (page: Page, name: string) => page.getByRole('dialog', { name }).or(page.getByRole('alertdialog', { name }))

async function signIn(sandbox: Sandbox, page: Page, path = 'user/profile/', width = 1440): Promise<{ token: string; main: Locator }> {
  const { token } = await devLogin(sandbox, 'user')
  await page.addInitScript({ content: seedTokenScript(token) })
  await page.setViewportSize({ width, height: 900 })
  await page.goto(`${E2E.uiOrigin}/${path}`)
  const main = page.getByRole('main', { name: '用户端' })
  await main.waitFor({ timeout: 20_000 })
  return { token, main }
}

/** Asks for a code in a dialog and types what the SMS gateway would have delivered. */
async function enterCode(sandbox: Sandbox, dialog: Locator, label: string, phone: string) {
  const input = dialog.getByRole('textbox', { name: new RegExp(`^${label}`) })
  const before = await sandbox.call<{ challengeId: string }>(`/api/dev/sms/last?phone=${phone}`).catch(() => null)
  await input.locator('xpath=..').getByRole('button', { name: '获取验证码' }).click()
  let code = ''
  await expect
    .poll(async () => {
      const last = await sandbox.call<{ challengeId: string; code: string }>(`/api/dev/sms/last?phone=${phone}`).catch(() => null)
      if (last && last.challengeId !== before?.challengeId) code = last.code
      return code
    }, { timeout: 15_000 })
    .toMatch(/^\d{6}$/)
  await input.fill(code)
}

describe('account, worker application and avatar', () => {
  const journey = useJourney({ tabPerJourney: true })
  const { sandbox } = journey

  beforeEach(async () => {
    await sandbox.call('/api/dev/reset', { method: 'POST', body: {} })
  })

  it('changes the password with an SMS code, then logs out and in with the new one', async () => {
    const { page } = journey
    const { main } = await signIn(sandbox, page)
    await main.getByRole('heading', { name: '个人资料' }).waitFor({ timeout: 20_000 })
    await main.getByText('138****0001').waitFor({ timeout: 10_000 })
    await expectAccessible(page, 'profile details, wide layout')
    await main.getByRole('button', { name: '修改账号和密码' }).click()
    const dialog = page.getByRole('dialog', { name: '账号和密码' })
    await dialog.getByText('验证绑定手机 138****0001 后即可保存。保存后其他设备需重新登录。').waitFor({ timeout: 10_000 })
    await dialog.getByRole('textbox', { name: /^登录账号/ }).fill('player.new')
    await dialog.locator('input[name="password"]').fill('New-Secret-2027')
    await dialog.locator('input[name="confirm"]').fill('New-Secret-2027')
    await enterCode(sandbox, dialog, '短信验证码', PLAYER.phone)
    await expectAccessible(page, 'credentials dialog with a code')
    await dialog.getByRole('button', { name: '保存账号和密码' }).click()
    await page.getByText('账号和密码已保存，下次可用新账号密码登录。').waitFor({ timeout: 15_000 })

    await main.getByRole('button', { name: '退出登录' }).click()
    await dialogNamed(page, '退出登录').getByRole('button', { name: '确认退出' }).click()
    await page.getByRole('main', { name: '登录与注册' }).waitFor({ timeout: 20_000 })
    await page.getByPlaceholder('输入账号').fill(PLAYER.username)
    await page.getByPlaceholder('输入密码').fill(PLAYER.password)
    await page.getByRole('button', { name: '登录', exact: true }).click()
    await expect.poll(() => page.getByRole('alert').textContent(), { timeout: 20_000 }).toBe('账号或密码错误')
    await page.getByPlaceholder('输入账号').fill('player.new')
    await page.getByPlaceholder('输入密码').fill('New-Secret-2027')
    await page.getByRole('button', { name: '登录', exact: true }).click()
    await page.getByRole('main', { name: '用户端' }).waitFor({ timeout: 20_000 })
    expect(journey.problems).toEqual([])
  })

  it('changes the phone with codes to both numbers', async () => {
    const { page } = journey
    const { main } = await signIn(sandbox, page)
    await main.getByText('138****0001').waitFor({ timeout: 20_000 })
    await main.getByRole('button', { name: '绑定或更换手机号' }).click()
    const dialog = page.getByRole('dialog', { name: '更换手机号码' })
    await dialog.getByText('当前绑定 138****0001').waitFor({ timeout: 10_000 })
    await enterCode(sandbox, dialog, '原手机验证码', PLAYER.phone)
    await dialog.getByRole('textbox', { name: /^新手机号码/ }).fill('13912345678')
    expect(await dialog.getByRole('button', { name: '确认绑定' }).isDisabled()).toBe(true)
    await enterCode(sandbox, dialog, '新手机验证码', '13912345678')
    await expectAccessible(page, 'phone dialog with both codes')
    await dialog.getByRole('button', { name: '确认绑定' }).click()
    await page.getByText('已绑定 139****5678').waitFor({ timeout: 15_000 })
    await main.getByText('139****5678').waitFor({ timeout: 10_000 })
    expect(journey.problems).toEqual([])
  })

  it('adds a game profile and finds it in the composer', async () => {
    const { page } = journey
    const { main } = await signIn(sandbox, page)
    const panel = main.getByRole('region', { name: '游戏档案' }).or(main.locator('section', { has: page.getByRole('heading', { name: '游戏档案' }) })).first()
    await panel.getByRole('button', { name: '新增角色' }).click()
    await panel.getByRole('textbox', { name: /^角色昵称/ }).fill('夜行者')
    await panel.getByRole('textbox', { name: /^角色 UID/ }).fill('uid 1')
    await panel.getByRole('button', { name: '保存角色' }).click()
    await expect.poll(() => panel.getByText(/UID 需为/).count()).toBeGreaterThan(0)
    await panel.getByRole('textbox', { name: /^角色 UID/ }).fill('UID-2026')
    await expectAccessible(page, 'game profile form')
    await panel.getByRole('button', { name: '保存角色' }).click()
    await page.getByText('游戏档案已保存').waitFor({ timeout: 15_000 })
    await panel.getByText('PC端 · QQ区 · UID UID-2026').waitFor()
    await panel.getByText('默认档案').waitFor()

    await page.goto(`${E2E.uiOrigin}/user/checkout/`)
    const choice = page.getByRole('combobox', { name: /^选择游戏档案/ })
    await expect.poll(() => choice.locator('option').allTextContents(), { timeout: 20_000 }).toContain('已保存 · 夜行者')
    expect(journey.problems).toEqual([])
  })

  it('applies, is sent back, revises, is approved and switches to the worker workspace', async () => {
    const { page } = journey
    const { main, token } = await signIn(sandbox, page, 'user/application/')
    await main.getByRole('button', { name: '提交入驻申请' }).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'application form')
    await main.getByRole('textbox', { name: /^联系电话/ }).fill('12345')
    await main.getByRole('textbox', { name: /^服务介绍/ }).fill('稳定上分，擅长带新人')
    await main.getByRole('button', { name: '提交入驻申请' }).click()
    await main.getByText('请填写有效的联系电话').waitFor()
    await main.getByRole('textbox', { name: /^联系电话/ }).fill('13800000123')
    await main.getByLabel('证明材料文件').setInputFiles({ name: 'rank.png', mimeType: 'image/png', buffer: PNG })
    await main.getByText('rank.png').waitFor()
    await main.getByRole('checkbox', { name: '我已阅读并同意入驻服务约定' }).check()
    await main.getByRole('button', { name: '提交入驻申请' }).click()
    const confirm = dialogNamed(page, '提交入驻资料')
    await confirm.getByText('rank.png').waitFor({ timeout: 10_000 })
    await expectAccessible(page, 'application confirmation')
    await confirm.getByRole('button', { name: '确认提交' }).click()
    const status = page.getByRole('dialog', { name: '入驻审核进度' })
    await status.getByText('申请已提交，等待平台审核。').waitFor({ timeout: 15_000 })
    await expectAccessible(page, 'application status')
    await status.getByRole('button', { name: '关闭' }).last().click()

    const [application] = await sandbox.call<Array<{ id: string; revision: number }>>('/api/applications', { token })
    await sandbox.call(`/api/dev/applications/${application.id}/return`, { body: { reason: '请补充战绩截图', revision: application.revision } })
    await page.reload()
    await main.getByText('请补充资料后重新提交。 说明：请补充战绩截图').waitFor({ timeout: 20_000 })
    await main.getByRole('textbox', { name: /^服务介绍/ }).fill('稳定上分，附战绩截图')
    await main.getByRole('checkbox', { name: '我已阅读并同意入驻服务约定' }).check()
    await main.getByRole('button', { name: '重新提交申请' }).click()
    await dialogNamed(page, '提交入驻资料').getByRole('button', { name: '确认提交' }).click()
    await status.getByText('申请已提交，等待平台审核。').waitFor({ timeout: 15_000 })
    await status.getByRole('button', { name: '关闭' }).last().click()

    await sandbox.call(`/api/dev/applications/${application.id}/approve`, { body: {} })
    await page.reload()
    await main.getByText(/你的账号已拥有打手身份/).waitFor({ timeout: 20_000 })
    await page.getByRole('button', { name: '切换到打手端' }).first().click()
    await page.waitForURL(/\/worker\//, { timeout: 20_000 })
    await page.getByRole('main', { name: '打手端' }).waitFor({ timeout: 20_000 })
    expect(journey.problems).toEqual([])
  })

  it('refuses a resubmission based on an outdated revision with the service message', async () => {
    const { page } = journey
    const { main, token } = await signIn(sandbox, page, 'user/application/')
    const draft = { name: '夜行者', phone: '13800000123', game: '三角洲行动', server: 'PC端 · QQ区', service: '组队陪练', schedule: '18:00 – 24:00', intro: '稳定上分', proofType: '游戏段位', proof: '', agreed: true, proofContent: null }
    const sent = await sandbox.call<{ id: string }>('/api/applications', { body: { ...draft, revision: 0 }, token })
    await sandbox.call(`/api/dev/applications/${sent.id}/return`, { body: { reason: '补充段位' } })
    await page.reload()
    await main.getByRole('button', { name: '重新提交申请' }).waitFor({ timeout: 20_000 })
    await main.getByRole('checkbox', { name: '我已阅读并同意入驻服务约定' }).check()
    await main.getByRole('button', { name: '重新提交申请' }).click()
    const confirm = dialogNamed(page, '提交入驻资料')
    await confirm.getByRole('button', { name: '确认提交' }).waitFor()
    // Another device resubmits and withdraws meanwhile: the revision moves on twice.
    await sandbox.call('/api/applications', { body: { ...draft, revision: 2 }, token })
    await sandbox.call(`/api/applications/${sent.id}/withdraw`, { body: { revision: 3, note: '换个时段' }, token })
    await confirm.getByRole('button', { name: '确认提交' }).click()
    await confirm.getByText('申请状态已更新，请刷新后核对再提交。').waitFor({ timeout: 15_000 })
    await expectAccessible(page, 'application confirmation with a stale revision')
    const [stored] = await sandbox.call<Array<{ status: string; revision: number }>>('/api/applications', { token })
    expect(stored).toMatchObject({ status: '已撤回', revision: 4 })
    expect(journey.problems).toEqual([])
  })

  it('changes the avatar, loses the answer and asks instead of saving twice; refuses a file that is not an image', async () => {
    const { page } = journey
    const { main } = await signIn(sandbox, page)
    await main.getByRole('button', { name: '更换头像' }).click()
    const dialog = page.getByRole('dialog', { name: '更换用户头像' })
    await dialog.getByRole('button', { name: '选择图片' }).waitFor({ timeout: 10_000 })
    await expect.poll(() => dialog.getByRole('button', { name: '选择图片' }).isEnabled(), { timeout: 10_000 }).toBe(true)
    await dialog.getByLabel('头像图片文件').setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a picture') })
    await dialog.getByRole('alert').filter({ hasText: '请选择 2 MB 以内的 PNG、JPG 或 WebP 图片。' }).waitFor()
    await expectAccessible(page, 'avatar dialog refusing a text file')

    await dialog.getByLabel('头像图片文件').setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: PNG })
    await dialog.getByText('3 × 2 像素 · 1 KB').waitFor({ timeout: 10_000 })
    // The save commits and its answer is lost (a gateway error after the commit; a cut connection
    // would let the browser resend the PUT by itself, which the editor then proves by the digest).
    await sandbox.call('/api/dev/faults', { body: { method: 'PUT', path: '/api/profiles/avatar', kind: 'error-after', status: 502 } })
    await dialog.getByRole('button', { name: '保存头像' }).click()
    await dialog.getByText('保存结果待确认。请先查询当前头像；关闭窗口不会撤销已经提交的保存。').waitFor({ timeout: 20_000 })
    expect(await dialog.getByRole('button', { name: '保存头像' }).count()).toBe(0)
    await expectAccessible(page, 'avatar dialog with an unknown outcome')
    await dialog.getByRole('button', { name: '查询保存结果' }).click()
    await dialog.getByText('已核对，当前头像与所选图片一致，保存已生效。').waitFor({ timeout: 15_000 })
    await dialog.getByRole('button', { name: '完成' }).waitFor()
    const [fault] = await sandbox.call<Array<{ hits: number }>>('/api/dev/faults')
    expect(fault.hits).toBeGreaterThanOrEqual(1)
    await sandbox.call('/api/dev/faults', { method: 'DELETE' })
    const state = await sandbox.call<{ version: number }>('/api/profiles/avatar', { token: (await page.evaluate(() => sessionStorage.getItem('orvex:session:user')))! })
    expect(state.version).toBe(1)
    await dialog.getByRole('button', { name: '完成' }).click()
    expect(journey.problems).toEqual([])
  })

  it('shows the account hub first in the compact layout and the details with "返回我的"', async () => {
    const { page } = journey
    const { main } = await signIn(sandbox, page, 'user/profile/', 760)
    const hub = main.getByRole('region', { name: '我的功能中心' })
    await hub.waitFor({ timeout: 20_000 })
    for (const group of ['服务与活动', '订单与服务', '账号设置']) await hub.getByRole('heading', { name: group }).waitFor()
    await expectAccessible(page, 'player account hub, compact layout')
    await hub.getByRole('link', { name: '个人资料' }).click()
    await main.getByRole('button', { name: '返回我的' }).waitFor({ timeout: 10_000 })
    await main.getByRole('heading', { name: '个人资料' }).waitFor()
    await expectAccessible(page, 'profile details, compact layout')
    await main.getByRole('button', { name: '返回我的' }).click()
    await hub.waitFor()
    expect(journey.problems).toEqual([])
  })
})
