import { describe, expect, it } from 'vitest'
import { seedTokenScript, useJourney } from './support/journey'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { expectAccessible } from './support/axe'

describe('the session gate follows the workspace the service holds', () => {
  const journey = useJourney()
  const { sandbox } = journey

  it('an account whose current workspace is worker opening "/user/" lands on the worker workbench', async () => {
    const { page } = journey
    const { token } = await devLogin(sandbox, 'worker')
    const switched = await sandbox.call<{ currentRole: string }>('/api/auth/switch', { body: { role: 'worker' }, token })
    expect(switched.currentRole).toBe('worker')
    await page.addInitScript({ content: seedTokenScript(token) })

    await page.goto(`${E2E.uiOrigin}/user/`)
    await page.waitForURL(`${E2E.uiOrigin}/worker/workbench/`, { timeout: 20_000 })
    await expect.poll(() => page.getByRole('main', { name: '打手端' }).count(), { timeout: 20_000 }).toBe(1)
    // The move replaced the player page instead of adding an entry: the tab holds only its
    // blank start page and this one.
    expect(await page.evaluate(() => history.length)).toBe(2)
    expect(journey.problems).toEqual([])
  })

  it('a workspace change made elsewhere moves the open page back to the player hall', async () => {
    const { page } = journey
    // Another window of the same session switches; this window hears of it as the API client
    // reports a changed identity, and follows.
    const token = await page.evaluate(() => sessionStorage.getItem('orvex:session:user'))
    expect(token).toBeTruthy()
    await sandbox.call('/api/auth/switch', { body: { role: 'user' }, token: token! })
    await page.evaluate(() => window.dispatchEvent(new Event('orvex:identity')))
    await page.waitForURL(`${E2E.uiOrigin}/user/hall/`, { timeout: 20_000 })
    await expect.poll(() => page.getByRole('main', { name: '用户端' }).count(), { timeout: 20_000 }).toBe(1)
    await expectAccessible(page, 'player hall of an account with both workspaces')
    expect(journey.problems).toEqual([])
  })
})
