import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest'
import type { Page } from 'playwright-core'
import { openBrowser, watchPageProblems, type BrowserSession } from './browser'
import { devLogin } from './control'
import { Sandbox, type SandboxOptions } from './sandbox'

/**
 * Puts the token into the window's session store once, before the page's own code runs, as the
 * login view would have; later page loads in the same tab keep whatever the UI left there.
 */
export function seedTokenScript(token: string): string {
  return `if (!sessionStorage.getItem('e2e:seeded')) {
  sessionStorage.setItem('e2e:seeded', '1');
  sessionStorage.setItem('orvex:session:user', ${JSON.stringify(token)});
}`
}

export interface JourneyOptions {
  sandbox?: SandboxOptions
  /** A fresh tab per journey: the session store (and so the session) is per tab. */
  tabPerJourney?: boolean
  /** Seed a token of this seeded account into the browser's first page before anything runs. */
  signedInAs?: 'user' | 'worker'
}

export interface Journey {
  readonly sandbox: Sandbox
  readonly browser: BrowserSession
  /** The page of the running journey. */
  readonly page: Page
  /** Policy violations and page errors seen on that page so far. */
  readonly problems: string[]
}

/**
 * Registers the hooks of a describe block: a fresh sandbox and a browser for its journeys,
 * both gone once the block ends.
 */
export function useJourney(options: JourneyOptions = {}): Journey {
  const sandbox = new Sandbox(options.sandbox)
  let browser: BrowserSession | undefined
  let page: Page | undefined
  let problems: string[] = []

  beforeAll(async () => {
    await sandbox.start()
    browser = await openBrowser()
    if (!options.tabPerJourney) {
      page = browser.page
      problems = watchPageProblems(page)
    }
    if (options.signedInAs) {
      const { token } = await devLogin(sandbox, options.signedInAs)
      await browser.page.addInitScript({ content: seedTokenScript(token) })
    }
  })
  afterAll(async () => {
    await browser?.close()
    await sandbox.stop()
  })
  if (options.tabPerJourney) {
    beforeEach(async () => {
      page = await browser!.context.newPage()
      problems = watchPageProblems(page)
    })
    afterEach(async () => {
      await page?.close()
    })
  }

  const started = <T>(value: T | undefined): T => {
    if (value === undefined) throw new Error('the journey has not started')
    return value
  }
  return {
    sandbox,
    get browser() {
      return started(browser)
    },
    get page() {
      return started(page)
    },
    get problems() {
      return problems
    },
  }
}
