#!/usr/bin/env node
// The hall with a large catalog (500 generated services, 300 workers): the first render once
// the catalog and workers have arrived, the directory's re-render for each keystroke of a
// search term, and the bytes the hall fetches when it opens. Prints p50/p95; never passes or
// fails on them.
//
//   node bench/ui/hall.mjs [rounds]      (environment: see support.mjs)
import { signedIn } from './support.mjs'

const rounds = Number(process.argv[2] ?? 5)
const SERVICES = 500
const WORKERS = 300
const TERM = '零号大坝稳健'

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
}
const line = (label, ms) =>
  console.log(`${label.padEnd(40)} n=${String(ms.length).padStart(3)}  p50 ${quantile(ms, 0.5).toFixed(1).padStart(6)} ms  p95 ${quantile(ms, 0.95).toFixed(1).padStart(6)} ms  max ${Math.max(...ms).toFixed(1).padStart(6)} ms`)

const { page, uiOrigin, serviceOrigin, close } = await signedIn('hall', 'user', {
  sandboxArgs: ['--seed-services', String(SERVICES), '--seed-workers', String(WORKERS)],
})
try {
  // Bytes of everything the page fetched while opening the hall, by kind.
  const bytes = { static: 0, api: 0, files: 0 }
  let counting = false
  page.on('requestfinished', async (request) => {
    if (!counting) return
    const sizes = await request.sizes().catch(() => null)
    if (!sizes) return
    const total = sizes.responseBodySize + sizes.responseHeadersSize
    const url = request.url()
    if (!url.startsWith(serviceOrigin)) bytes.static += total
    else if (url.includes('/covers/') || url.includes('/banner-images/')) bytes.files += total
    else bytes.api += total
  })

  // Time from the later of the catalog's and workers' answers to the first frame painted with
  // every card of the directory on screen.
  const firstRender = []
  for (let round = 0; round < rounds; round += 1) {
    counting = round === 0
    await page.goto(`${uiOrigin}/user/hall/`)
    const ms = await page.evaluate(async (expected) => {
      const painted = await new Promise((done) => {
        const check = () => {
          const cards = document.querySelectorAll('section[aria-label="服务目录"] article.hall-service').length
          if (cards >= expected) requestAnimationFrame(() => done(performance.now()))
          else requestAnimationFrame(check)
        }
        check()
      })
      const arrived = performance.getEntriesByType('resource')
        .filter((entry) => /\/api\/(catalog|workers)$/.test(new URL(entry.name).pathname))
        .reduce((latest, entry) => Math.max(latest, entry.responseEnd), 0)
      return painted - arrived
    }, SERVICES + 4)
    firstRender.push(ms)
    if (round === 0) {
      await page.waitForLoadState('networkidle')
      counting = false
    }
  }

  // Each keystroke of the term as the search sends it: the route's q changes, the directory
  // filters the whole catalog and the workers again.
  const keystrokes = []
  for (let round = 0; round < rounds; round += 1) {
    for (let n = 1; n <= TERM.length; n += 1) {
      const ms = await page.evaluate(async (q) => {
        const started = performance.now()
        history.pushState(null, '', `/user/hall/?q=${encodeURIComponent(q)}`)
        window.dispatchEvent(new Event('orvex:navigate'))
        await new Promise((done) => {
          const check = () => {
            const result = document.querySelector('.hall-directory__result')
            if (result && result.textContent.includes(`“${q}”`)) requestAnimationFrame(() => done())
            else requestAnimationFrame(check)
          }
          check()
        })
        return performance.now() - started
      }, TERM.slice(0, n))
      keystrokes.push(ms)
    }
    await page.evaluate(() => {
      history.pushState(null, '', '/user/hall/')
      window.dispatchEvent(new Event('orvex:navigate'))
    })
  }

  console.log(`hall with ${SERVICES + 4} services and about ${WORKERS + 7} workers (headless Chromium)`)
  line('first render after data', firstRender)
  line(`directory per keystroke ("${TERM}")`, keystrokes)
  const kb = (n) => `${(n / 1024).toFixed(1)} KB`
  console.log(`bytes on open: ${kb(bytes.static + bytes.api + bytes.files)} (static ${kb(bytes.static)}, service data ${kb(bytes.api)}, image files ${kb(bytes.files)})`)
} finally {
  await close()
}
