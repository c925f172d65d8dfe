import { expect } from 'vitest'
import type { Page } from 'playwright-core'
import { E2E } from './support/env'

// Shared steps of the access journeys.

export async function openAccess(page: Page) {
  await page.goto(`${E2E.uiOrigin}/user/`)
  await expect.poll(() => page.getByRole('main', { name: '登录与注册' }).count(), { timeout: 20_000 }).toBe(1)
}

/** The gate left the login view for the player frame, with the token in this window's store. */
export async function expectInFrame(page: Page) {
  await expect.poll(() => page.getByRole('main', { name: '用户端' }).count(), { timeout: 20_000 }).toBe(1)
  expect(await page.getByRole('navigation', { name: '主导航' }).count()).toBe(1)
  expect(await page.getByRole('main', { name: '登录与注册' }).count()).toBe(0)
  expect(await page.evaluate(() => sessionStorage.getItem('orvex:session:user'))).toMatch(/.{20,}/)
}
