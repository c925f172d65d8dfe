import AxeBuilder from '@axe-core/playwright'
import type { NodeResult, Result } from 'axe-core'
import type { Page } from 'playwright-core'

// WCAG 2.1 levels A and AA; a serious or critical finding fails the journey.
const WCAG_AA_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']
const BLOCKING = new Set(['serious', 'critical'])

function describeNode(node: NodeResult): string {
  const where = node.target.map(String).join(' ')
  const why = (node.failureSummary ?? '')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line && !/^Fix (any|all) of the following:$/.test(line))
    .join(' / ')
  const html = node.html.length > 140 ? `${node.html.slice(0, 137)}...` : node.html
  return `    - ${where}\n      ${html}\n      ${why}`
}

/** One block per rule: its impact, id and help text, then every offending element. */
export function describeViolations(violations: Result[]): string {
  return violations
    .map((violation) => [
      `  [${violation.impact}] ${violation.id}: ${violation.help}`,
      ...violation.nodes.map(describeNode),
    ].join('\n'))
    .join('\n')
}

/**
 * Lets finite animations (a dialog sliding in, a view fading in) end, so colours are measured
 * as the user finally sees them; endless ones (spinners) are left running.
 */
async function settle(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const finite = document.getAnimations().filter((animation) => {
      const iterations = animation.effect?.getComputedTiming().iterations
      return iterations !== undefined && Number.isFinite(iterations)
    })
    await Promise.all(finite.map((animation) => animation.finished.catch(() => undefined)))
  })
}

async function audit(page: Page): Promise<Result[]> {
  await settle(page)
  // The page's own frames are enough here (a provider's cashier frame is not ours to audit), and
  // running in the page is about three times faster than the mode that opens a helper tab.
  const results = await new AxeBuilder({ page }).withTags(WCAG_AA_TAGS).setLegacyMode(true).analyze()
  return results.violations.filter((violation) => BLOCKING.has(violation.impact ?? ''))
}

/**
 * Serious and critical WCAG 2.1 AA violations on the page as it stands. Data that arrives while
 * the audit runs can start a transition after the settling, and a half-faded colour is not what
 * the user is left with: a page with findings is audited once more after a pause, and what that
 * second audit finds is the answer.
 */
export async function blockingViolations(page: Page): Promise<Result[]> {
  const first = await audit(page)
  if (first.length === 0) return first
  await page.waitForTimeout(500)
  return audit(page)
}

/** Fails with a readable list when the page state named by `state` has a blocking violation. */
export async function expectAccessible(page: Page, state: string): Promise<void> {
  const violations = await blockingViolations(page)
  if (violations.length === 0) return
  const count = violations.reduce((sum, violation) => sum + violation.nodes.length, 0)
  throw new Error(
    `${state}: ${count} serious or critical accessibility violation(s) at ${page.url()}\n${describeViolations(violations)}`,
  )
}
