import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { openBrowser, type BrowserSession } from './support/browser'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { Sandbox } from './support/sandbox'
import { expectAccessible } from './support/axe'

describe('service unreachable at boot', () => {
  // A database file, so the session survives the service going away and coming back.
  const folder = mkdtempSync(join(tmpdir(), 'orvex-e2e-db-'))
  const sandbox = new Sandbox({ db: join(folder, 'sandbox.db') })
  let session: BrowserSession

  beforeAll(async () => {
    await sandbox.start()
    session = await openBrowser()
  })

  afterAll(async () => {
    await session?.close()
    await sandbox.stop()
    rmSync(folder, { recursive: true, force: true })
  })

  it('shows the error screen with diagnostics, and "重新连接" recovers once the service is back', async () => {
    const { page } = session
    const { token } = await devLogin(sandbox)
    await page.goto(`${E2E.uiOrigin}/user/`)
    await page.evaluate((value) => sessionStorage.setItem('orvex:session:user', value), token)
    await sandbox.stop()

    await page.reload()
    const alert = page.getByRole('alert')
    await expect.poll(() => alert.textContent(), { timeout: 20_000 }).toContain('暂时无法确认账号身份，请检查网络和设备时间后重试。')
    await page.getByText('查看连接信息').click()
    const diagnostics = page.locator('details')
    await expect.poll(() => diagnostics.textContent()).toContain('SESSION_CONNECTION')
    expect(await diagnostics.textContent()).toContain(E2E.serviceOrigin)
    expect(await diagnostics.textContent()).toContain('0.3.65')
    await expectAccessible(page, 'error screen with connection details')
    // Long values wrap between words; a word is split only when it is wider than its cell.
    const splitWords = await diagnostics.locator('dd').evaluateAll((cells) => cells.flatMap((cell) => {
      const text = cell.firstChild
      if (!text || text.nodeType !== Node.TEXT_NODE) return []
      let start = 0
      return (text.textContent ?? '').split(' ').filter((word) => {
        const range = document.createRange()
        range.setStart(text, start)
        range.setEnd(text, start + word.length)
        start += word.length + 1
        const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)))
        return lines.size > 1 && range.getBoundingClientRect().width < cell.clientWidth
      })
    }))
    expect(splitWords).toEqual([])
    // The failed check keeps the session.
    expect(await page.evaluate(() => sessionStorage.getItem('orvex:session:user'))).toBe(token)

    await sandbox.start()
    await page.getByRole('button', { name: '重新连接' }).click()
    await expect.poll(() => page.getByRole('alert').count(), { timeout: 20_000 }).toBe(0)
    await expect.poll(() => page.getByRole('main', { name: '用户端' }).count(), { timeout: 20_000 }).toBe(1)
  })
})
