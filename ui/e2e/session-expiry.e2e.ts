import { describe, expect, it } from 'vitest'
import { seedTokenScript, useJourney } from './support/journey'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { expectAccessible } from './support/axe'

const RECOVERY_NOTICE =
  '当前打手登录或资格已失效，已退出打手端。请在用户端重新登录；若打手身份已注销，再次入驻需要重新申请。未保存的打手页面填写已结束，已提交操作请以业务记录为准。'

describe('an expired session on a worker page', () => {
  const journey = useJourney()
  const { sandbox } = journey

  it('lands on "/user/" with the recovery notice, which stays gone once dismissed', async () => {
    const { page } = journey
    const { token } = await devLogin(sandbox, 'worker')
    await sandbox.call('/api/auth/switch', { body: { role: 'worker' }, token })
    // Seed the token once; later loads of the tab keep what the UI left in the store.
    await page.addInitScript({ content: seedTokenScript(token) })

    await page.goto(`${E2E.uiOrigin}/worker/workbench/`)
    await expect.poll(() => page.getByRole('main', { name: '打手端' }).count(), { timeout: 20_000 }).toBe(1)
    await expectAccessible(page, 'worker workbench')

    await sandbox.call('/api/dev/sessions/expire', { body: { token } })
    // The next identity check (every 5 s) meets the expired session.
    await page.waitForURL(`${E2E.uiOrigin}/user/`, { timeout: 20_000 })
    const notice = page.getByRole('status').filter({ hasText: RECOVERY_NOTICE })
    await expect.poll(() => notice.count(), { timeout: 20_000 }).toBe(1)
    expect(await page.evaluate(() => sessionStorage.getItem('orvex:session:user'))).toBeNull()
    await expect.poll(() => page.getByRole('main', { name: '登录与注册' }).count(), { timeout: 20_000 }).toBe(1)
    await expectAccessible(page, 'access view with the recovery notice')

    await page.getByRole('button', { name: '知道了' }).click()
    await expect.poll(() => notice.count()).toBe(0)
    await page.reload()
    await expect.poll(() => page.getByRole('main', { name: '登录与注册' }).count(), { timeout: 20_000 }).toBe(1)
    expect(await page.getByText(RECOVERY_NOTICE).count()).toBe(0)
    expect(journey.problems).toEqual([])
  })
})
