import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { openBrowser, type BrowserSession } from './support/browser'
import { expectAccessible } from './support/axe'
import { focusRingProblem } from './support/keyboard'

// The checks the journeys lean on must be able to fail: each meets a small page with the fault.
describe('the accessibility checks of the journeys', () => {
  let session: BrowserSession

  beforeAll(async () => {
    session = await openBrowser()
  })
  afterAll(async () => {
    await session?.close()
  })

  it('the audit names each serious violation and passes a sound page', async () => {
    const { page } = session
    await page.setContent(`<html lang="zh-CN"><head><title>t</title></head><body><main>
      <button style="background:#7c5cff;color:#fff;border:0">登录</button>
      <input type="text">
    </main></body></html>`)
    const failure = await expectAccessible(page, 'faulty page').then(() => null, (error: Error) => error.message)
    expect(failure).toContain('faulty page')
    expect(failure).toMatch(/\[serious\] color-contrast[\s\S]*登录[\s\S]*4\.3\d/)
    expect(failure).toMatch(/\[critical\] label/)

    await page.setContent(`<html lang="zh-CN"><head><title>t</title></head><body><main>
      <button style="background:#6c47ff;color:#fff;border:0">登录</button>
      <label>账号 <input type="text"></label>
    </main></body></html>`)
    await expectAccessible(page, 'sound page')
  })

  it('the ring check tells a hidden ring and one cut by a clipping box from a sound one', async () => {
    const { page } = session
    await page.setContent(`<style>
        :focus-visible { outline: 2px solid #a58fff; outline-offset: 2px; }
        .bare:focus-visible { outline: none; }
        .clip { overflow: hidden; width: 120px; }
        .clip button { width: 120px; }
      </style>
      <button class="bare">无框</button>
      <div class="clip"><button class="wide">贴边</button></div>
      <p style="padding: 8px"><button class="sound">正常</button></p>`)
    const cases: Array<[string, RegExp | null]> = [
      ['.bare', /shows no focus ring/],
      ['.wide', /cut by div\.clip/],
      ['.sound', null],
    ]
    // Tab, not a scripted focus: the ring is the one keyboard users see.
    for (const [selector, expected] of cases) {
      await page.keyboard.press('Tab')
      expect(await page.evaluate((wanted) => document.activeElement?.matches(wanted), selector)).toBe(true)
      const problem = await focusRingProblem(page)
      if (expected) expect(problem).toMatch(expected)
      else expect(problem).toBeNull()
    }
  })
})
