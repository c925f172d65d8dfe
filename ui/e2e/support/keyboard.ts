import type { Locator, Page } from 'playwright-core'

/**
 * What is wrong with the focus indicator of the focused element, or null when it shows: a ring
 * drawn on the element (or on the box that wraps a borderless input), not cut by the window or by
 * an ancestor that clips its overflow, and not hidden under a sticky or fixed bar.
 */
export async function focusRingProblem(page: Page): Promise<string | null> {
  return page.evaluate(() => {
    const focused = document.activeElement
    if (!focused || focused === document.body) return 'nothing has the focus'
    const label = `${focused.tagName.toLowerCase()} "${(focused.getAttribute('aria-label') ?? focused.textContent ?? '').trim().slice(0, 30)}"`
    let owner: Element | null = null
    for (let node: Element | null = focused, depth = 0; node && depth < 3; node = node.parentElement, depth++) {
      const style = getComputedStyle(node)
      if (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) {
        owner = node
        break
      }
    }
    if (!owner) return `${label} shows no focus ring`
    const style = getComputedStyle(owner)
    const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset)
    const box = owner.getBoundingClientRect()
    const ring = { left: box.left - reach, top: box.top - reach, right: box.right + reach, bottom: box.bottom + reach }
    const within = (clip: { left: number; top: number; right: number; bottom: number }) =>
      ring.left >= clip.left - 0.5 && ring.top >= clip.top - 0.5 && ring.right <= clip.right + 0.5 && ring.bottom <= clip.bottom + 0.5
    if (!within({ left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight })) {
      return `${label}: its focus ring is cut by the window`
    }
    // A sticky or fixed bar drawn over the ring hides it as surely as the window's edge. Points
    // just inside the ring's outer edge: whatever is topmost there must not be such a bar.
    const probes: Array<[number, number]> = []
    const inset = 1
    const xs = [ring.left + inset, (ring.left + ring.right) / 2, ring.right - inset]
    const ys = [ring.top + inset, (ring.top + ring.bottom) / 2, ring.bottom - inset]
    for (const x of xs) for (const y of ys) if (x !== xs[1] || y !== ys[1]) probes.push([x, y])
    for (const [x, y] of probes) {
      const hit = document.elementFromPoint(x, y)
      if (!hit || owner.contains(hit) || hit.contains(owner)) continue
      for (let node: Element | null = hit; node && node !== document.body; node = node.parentElement) {
        const position = getComputedStyle(node).position
        if (position !== 'fixed' && position !== 'sticky') continue
        if (!node.contains(owner)) {
          return `${label}: its focus ring is hidden under ${node.tagName.toLowerCase()}.${[...node.classList].join('.')}`
        }
        break
      }
    }
    for (let node = owner.parentElement; node && node !== document.body; node = node.parentElement) {
      const clipping = getComputedStyle(node)
      if (clipping.overflowX === 'visible' && clipping.overflowY === 'visible') continue
      const outer = node.getBoundingClientRect()
      const left = outer.left + node.clientLeft
      const top = outer.top + node.clientTop
      if (!within({ left, top, right: left + node.clientWidth, bottom: top + node.clientHeight })) {
        return `${label}: its focus ring is cut by ${node.tagName.toLowerCase()}.${[...node.classList].join('.')}`
      }
    }
    return null
  })
}

export async function isFocused(locator: Locator): Promise<boolean> {
  return locator.evaluate((element) => element === document.activeElement)
}

/**
 * Presses Tab (or Shift+Tab) until `target` has the focus, checking the focus ring at every
 * stop on the way; fails after `limit` presses. Returns the ring problems met.
 */
export async function tabTo(page: Page, target: Locator, { backwards = false, limit = 40 } = {}): Promise<string[]> {
  const problems: string[] = []
  for (let presses = 0; presses < limit; presses++) {
    await page.keyboard.press(backwards ? 'Shift+Tab' : 'Tab')
    const problem = await focusRingProblem(page)
    if (problem) problems.push(problem)
    if (await isFocused(target)) return problems
  }
  throw new Error(`${limit} presses of ${backwards ? 'Shift+Tab' : 'Tab'} did not reach ${target}`)
}
