// @vitest-environment node
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { JSDOM } from 'jsdom'
import { build } from 'vite'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'

// The shell's navigation allow-list: every view page the build must produce.
const ALLOWED = [
  '/user', '/user/hall', '/user/chat', '/user/order', '/user/login', '/user/worker', '/user/orders', '/user/service',
  '/user/payment', '/user/workers', '/user/profile', '/user/checkout', '/user/benefits', '/user/favorites',
  '/user/play-menu', '/user/aftersales', '/user/application', '/user/notifications', '/worker', '/worker/pool',
  '/worker/chat', '/worker/order', '/worker/gifts', '/worker/orders', '/worker/income', '/worker/profile',
  '/worker/ratings', '/worker/deposit', '/worker/workbench', '/worker/withdrawals', '/worker/notifications',
]
const NOT_FOUND = ['404.html', '404/index.html', '_not-found/index.html']

function htmlFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return htmlFiles(path)
    return name.endsWith('.html') ? [path] : []
  })
}

describe('static pages of the UI build', () => {
  let out: string
  const page = (file: string) => new JSDOM(readFileSync(join(out, file), 'utf8')).window.document

  beforeAll(async () => {
    out = mkdtempSync(join(tmpdir(), 'orvex-pages-'))
    await build({
      configFile: fileURLToPath(new URL('../vite.config.ts', import.meta.url)),
      logLevel: 'silent',
      build: { outDir: out, emptyOutDir: true },
    })
  }, 60_000)
  afterAll(() => rmSync(out, { recursive: true, force: true }))

  it('writes exactly the allow-listed view pages, the root page and the not-found pages', () => {
    const expected = [...ALLOWED.map((path) => `${path.slice(1)}/index.html`), 'index.html', ...NOT_FOUND].sort()
    expect(htmlFiles(out).map((file) => relative(out, file)).sort()).toEqual(expected)
  })

  it.each([
    ['index.html', '正在打开用户端…'],
    ['user/index.html', '正在打开用户端…'],
    ['user/play-menu/index.html', '正在打开用户端…'],
    ['worker/index.html', '正在打开打手端…'],
    ['worker/withdrawals/index.html', '正在打开打手端…'],
  ])('%s carries the page attributes and shows %s', (file, message) => {
    const document = page(file)
    expect(document.documentElement.lang).toBe('zh-CN')
    expect(document.title).toBe('澜岳电竞')
    expect(document.querySelector('meta[name=viewport]')?.getAttribute('content')).toBe(
      'width=device-width, initial-scale=1, viewport-fit=cover',
    )
    expect(document.querySelector('meta[name=description]')?.getAttribute('content')).toBe('澜岳电竞服务平台')
    expect(document.querySelector('link[rel=icon]')?.getAttribute('href')).toBe('/favicon.ico?v=20261124')
    expect(document.querySelector('link[rel=preload][as=image]')?.getAttribute('href')).toBe('/assets/club-brand.webp')
    const status = document.querySelector('[role=status]')
    expect(status?.textContent).toContain(message)
    expect(status?.closest('[aria-busy=true]')).not.toBeNull()
    const scripts = [...document.querySelectorAll('script')]
    expect(scripts.length).toBeGreaterThan(0)
    for (const script of scripts) {
      expect(script.getAttribute('src')).toMatch(/^\/static\/.+\.js$/)
      expect(script.textContent).toBe('')
    }
  })

  it('the not-found pages are plain, with the style nonce placeholder and no script', () => {
    for (const file of NOT_FOUND) {
      const document = page(file)
      expect(document.body.textContent).toContain('This page could not be found.')
      expect(document.querySelectorAll('script')).toHaveLength(0)
      const styles = [...document.querySelectorAll('style')]
      expect(styles.length).toBeGreaterThan(0)
      for (const style of styles) expect(style.getAttribute('nonce')).toBe('__ORVEX_STYLE_NONCE__')
    }
  })

  it('copies the artwork, icon and sounds', () => {
    for (const file of ['assets/club-brand.webp', 'assets/club-newcomer-live.png', 'favicon.ico', 'audio/dispatch.wav', 'audio/customer-message.wav']) {
      expect(statSync(join(out, file)).size).toBeGreaterThan(0)
    }
  })
})
