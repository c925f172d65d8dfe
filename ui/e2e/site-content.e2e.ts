import { describe, expect, it } from 'vitest'
import { useJourney } from './support/journey'
import { E2E } from './support/env'
import { publishSiteContent } from './support/control'
import { expectAccessible } from './support/axe'

describe('site content from the sandbox', () => {
  const journey = useJourney()
  const { sandbox } = journey

  it('every static page shows its loading screen before any code runs', async () => {
    const { page } = journey
    await page.route('**/*.js', (route) => route.abort())
    for (const [path, message] of [
      ['/', '正在打开用户端…'],
      ['/user/hall/', '正在打开用户端…'],
      ['/worker/pool/', '正在打开打手端…'],
    ]) {
      await page.goto(E2E.uiOrigin + path)
      await expect.poll(() => page.getByRole('status').textContent()).toContain(message)
      expect(await page.title()).toBe('澜岳电竞')
      await expectAccessible(page, `static loading screen of ${path}`)
    }
    await page.unroute('**/*.js')
  })

  it('a content change on the service shows up in the document title', async () => {
    const { page } = journey
    await page.goto(`${E2E.uiOrigin}/user/`)
    await expect.poll(() => page.title()).toBe('澜岳电竞')

    await publishSiteContent(sandbox, { brand: { name: '星河电竞' } })
    // The provider fetches again when asked to (and on focus or every 30 s).
    await page.evaluate(() => window.dispatchEvent(new Event('orvex:site-content')))
    await expect.poll(() => page.title(), { timeout: 10_000 }).toBe('星河电竞')

    await page.reload()
    await expect.poll(() => page.title(), { timeout: 10_000 }).toBe('星河电竞')
    expect(journey.problems).toEqual([])
  })

  it('the payment sandbox runtime shows its banner, and another runtime hides it', async () => {
    const { page } = journey
    const banner = page.getByText('支付宝官方沙箱 · 虚拟资金 · 独立测试库')
    await sandbox.call('/api/dev/site-content', { method: 'PUT', body: { runtime: 'alipay_sandbox' } })
    await page.goto(`${E2E.uiOrigin}/user/hall/`)
    await expect.poll(() => banner.isVisible(), { timeout: 10_000 }).toBe(true)
    await expectAccessible(page, 'player hall with the payment sandbox banner')
    await sandbox.call('/api/dev/site-content', { method: 'PUT', body: { runtime: 'production' } })
    await page.evaluate(() => window.dispatchEvent(new Event('orvex:site-content')))
    await expect.poll(() => banner.count(), { timeout: 10_000 }).toBe(0)
    expect(journey.problems).toEqual([])
  })
})
