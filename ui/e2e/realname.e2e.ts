import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { expectAccessible } from './support/axe'
import { E2E } from './support/env'
import { seedTokenScript, useJourney } from './support/journey'

// A new worker (not verified, no deposit) proves their identity: by scanning the QR code and
// passing the face check on the provider's page, through a failed, an expired and a restarted
// attempt, and after the answer to the creation was lost.

interface Attempt {
  attemptId: string
  status: string
  scanUrl: string | null
}

const NAME = '王小明'
const ID_NUMBER = '11010519491231002x'

describe('real-name verification', { timeout: 240_000 }, () => {
  const journey = useJourney({ tabPerJourney: true })
  const { sandbox } = journey
  let workerId = ''

  async function signInNewWorker(page: Page): Promise<void> {
    await sandbox.call('/api/dev/reset', { method: 'POST', body: {} })
    const login = await sandbox.call<{ token: string; user: { id: string } }>('/api/dev/login', { body: { username: 'worker02', role: 'worker' } })
    await sandbox.call('/api/auth/switch', { body: { role: 'worker' }, token: login.token })
    workerId = String(login.user.id)
    await page.addInitScript({ content: seedTokenScript(login.token) })
  }

  const attempts = () => sandbox.call<Attempt[]>(`/api/dev/realname?workerId=${workerId}`)

  async function openDialog(page: Page) {
    await page.goto(`${E2E.uiOrigin}/worker/pool/`)
    const main = page.getByRole('main', { name: '打手端' })
    await main.getByText('完成资格核验，开启接单').waitFor({ timeout: 20_000 })
    await main.getByRole('button', { name: '去实名认证' }).first().click()
    const dialog = page.getByRole('dialog', { name: '实名认证' })
    await dialog.getByRole('textbox', { name: /真实姓名/ }).waitFor({ timeout: 20_000 })
    return dialog
  }

  async function file(page: Page) {
    const dialog = page.getByRole('dialog', { name: '实名认证' })
    await dialog.getByRole('textbox', { name: /真实姓名/ }).fill(NAME)
    await dialog.locator('input[name="idNumber"]').fill(ID_NUMBER)
    await dialog.getByRole('checkbox', { name: /我确认使用本人身份/ }).check()
    await dialog.getByRole('button', { name: '生成支付宝认证二维码' }).click()
  }

  it('verifies by scanning the QR code, and the next step moves on to the deposit', async () => {
    const page = journey.page
    await signInNewWorker(page)
    const dialog = await openDialog(page)
    await expectAccessible(page, 'real-name form')

    // A number with a wrong check digit is caught before anything is sent.
    await dialog.locator('input[name="idNumber"]').fill('110105194912310021')
    await dialog.getByText(/校验位不正确/).waitFor()
    expect(await attempts()).toHaveLength(0)

    await file(page)
    await dialog.getByRole('img', { name: '支付宝实名认证二维码' }).waitFor({ timeout: 20_000 })
    await dialog.getByText('等待支付宝验证').waitFor()
    await expectAccessible(page, 'real-name QR code')

    // The phone: the QR code's address is the provider's page, where the face check passes.
    const [attempt] = await attempts()
    expect(attempt.status).toBe('pending')
    expect(attempt.scanUrl).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/realname\/scan\//)
    const phone = await journey.browser.context.newPage()
    await phone.goto(attempt.scanUrl!)
    await phone.getByText('认证姓名：王**').waitFor()
    await phone.getByRole('button', { name: '通过人脸验证' }).click()
    await phone.getByText('人脸验证已完成').waitFor()
    await phone.close()

    await dialog.getByText('实名认证已通过', { exact: true }).waitFor({ timeout: 20_000 })
    await dialog.getByText('110***********002X').waitFor()
    await expectAccessible(page, 'real-name verified')
    await dialog.getByRole('button', { name: '完成' }).click()
    await dialog.waitFor({ state: 'detached' })

    const main = page.getByRole('main', { name: '打手端' })
    await main.getByRole('button', { name: '缴纳保证金' }).first().waitFor({ timeout: 20_000 })
    expect(await main.getByRole('button', { name: '去实名认证' }).count()).toBe(0)
  })

  it('shows a failed and an expired attempt, then restarts a waiting one', async () => {
    const page = journey.page
    await signInNewWorker(page)
    const dialog = await openDialog(page)

    await file(page)
    await dialog.getByRole('img', { name: '支付宝实名认证二维码' }).waitFor({ timeout: 20_000 })
    const [first] = await attempts()
    await sandbox.call(`/api/dev/realname/${first.attemptId}/fail`, { body: {} })
    await dialog.getByRole('heading', { name: '认证未通过' }).waitFor({ timeout: 20_000 })
    await dialog.getByText('身份验证未通过，请核对本人资料后重新认证。').waitFor()
    await expectAccessible(page, 'real-name failed')

    await dialog.getByRole('button', { name: '重新填写认证' }).click()
    await file(page)
    await dialog.getByRole('img', { name: '支付宝实名认证二维码' }).waitFor({ timeout: 20_000 })
    await sandbox.call('/api/dev/clock/advance', { body: { seconds: 31 * 60 } })
    await dialog.getByRole('heading', { name: '认证已过期' }).waitFor({ timeout: 20_000 })
    await expectAccessible(page, 'real-name expired')

    await dialog.getByRole('button', { name: '重新填写认证' }).click()
    await file(page)
    await dialog.getByRole('img', { name: '支付宝实名认证二维码' }).waitFor({ timeout: 20_000 })
    await dialog.getByRole('button', { name: '资料填错了？重新填写认证' }).click()
    await dialog.getByText('重新填写认证资料？').waitFor()
    await expectAccessible(page, 'real-name restart question')
    await dialog.getByRole('button', { name: '确认重新填写' }).click()
    await dialog.getByRole('textbox', { name: /真实姓名/ }).waitFor({ timeout: 20_000 })

    expect((await attempts()).map((a) => a.status)).toEqual(['ended', 'expired', 'failed'])
  })

  it('queries the attempt when the answer to its creation is lost, and never files a second one', async () => {
    const page = journey.page
    await signInNewWorker(page)
    // The provider is slow to hand out the QR code, so the unconfirmed state stays in view.
    await sandbox.call('/api/dev/realname/provider', { method: 'PUT', body: { slowStart: true } })
    // Every creation answer is lost until cleared: Chromium resends a POST by itself when a
    // kept-alive connection drops, and each resend must meet the same fault.
    await sandbox.call('/api/dev/faults', { body: { method: 'POST', path: '/api/worker/realname', kind: 'drop-after', times: -1 } })
    const dialog = await openDialog(page)
    await file(page)

    await dialog.getByText('请求结果尚未确认，正在查询原认证记录。请勿重复提交。').waitFor({ timeout: 20_000 })
    await dialog.getByText('正在确认原认证请求').waitFor({ timeout: 20_000 })
    await dialog.getByText('查询会继续使用原认证记录。').waitFor()
    await expectAccessible(page, 'real-name creation unconfirmed')
    await sandbox.call('/api/dev/faults', { method: 'DELETE' })

    // The next status query finds the same attempt and its QR code.
    await dialog.getByRole('img', { name: '支付宝实名认证二维码' }).waitFor({ timeout: 20_000 })
    await dialog.getByText('请求结果尚未确认，正在查询原认证记录。请勿重复提交。').waitFor({ state: 'detached' })
    const all = await attempts()
    expect(all).toHaveLength(1)
    expect(all[0].status).toBe('pending')
  })
})
