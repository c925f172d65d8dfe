// Page helpers for the journeys that work through the UI in the shell: find things the way a
// person names them (dialog titles, field labels, button texts), click once nothing covers them,
// type, and wait for what the page says.
import { waitFor } from './webdriver.mjs'

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'

// Runs in the page: the accessible name of an element, enough for the UI's own markup.
const NAME_OF = `
  const nameOf = (el) => {
    const by = el.getAttribute('aria-labelledby')
    if (by) return by.split(/\\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' ').trim()
    if (el.getAttribute('aria-label')) return el.getAttribute('aria-label').trim()
    if (el.labels && el.labels.length) return el.labels[0].textContent.trim()
    return (el.textContent ?? '').trim()
  }
  const dialogNamed = (name) => [...document.querySelectorAll('[role=dialog], [role=alertdialog]')]
    .find((d) => nameOf(d) === name || nameOf(d).startsWith(name)) ?? null
  const visible = (el) => !!el && el.getClientRects().length > 0
`

/** Where to look: the whole page, or the open dialog with this title. */
function scopeScript(dialog) {
  return dialog ? `const scope = dialogNamed(${JSON.stringify(dialog)}); if (!scope) return null;` : 'const scope = document;'
}

async function locate(shell, body, args = []) {
  const found = await shell.execute(`${NAME_OF}\n${body}`, args)
  return found && typeof found === 'object' && found[ELEMENT] ? found[ELEMENT] : null
}

async function waitLocate(shell, body, what, timeout = 20000) {
  let last
  const id = await waitFor(async () => (last = await locate(shell, body)), { timeout, interval: 150 })
  if (typeof id !== 'string') throw new Error(`${what} never showed${await whereAmI(shell)}${last instanceof Error ? `: ${last.message}` : ''}`)
  return id
}

export async function whereAmI(shell) {
  // An open dialog is what a person looks at; otherwise the page.
  const seen = await shell.execute(`const dialogs = document.querySelectorAll('[role=dialog], [role=alertdialog]')
    const shown = dialogs.length ? dialogs[dialogs.length - 1] : document.body
    return location.pathname + location.search + ' | ' + shown.innerText.replace(/\\s+/g, ' ').slice(0, 600)`).catch(() => '?')
  return ` (on ${seen})`
}

/** A button (or link) by its text or accessible name (or any of several), in `dialog` when given. */
export const button = (shell, text, { dialog, within } = {}) => waitLocate(shell, `${scopeScript(dialog)}
  const root = ${within ? `[...scope.querySelectorAll(${JSON.stringify(within)})].find(visible)` : 'scope'}
  if (!root) return null
  const texts = ${JSON.stringify([text].flat())}
  return [...root.querySelectorAll('button, a, [role=button]')].find((b) => visible(b) && (texts.includes(b.textContent.trim()) || texts.includes(b.getAttribute('aria-label')))) ?? null`,
`the button "${text}"${dialog ? ` in "${dialog}"` : ''}`)

/** A form control by the start of its label, in `dialog` when given. */
export const control = (shell, label, { dialog } = {}) => waitLocate(shell, `${scopeScript(dialog)}
  return [...scope.querySelectorAll('input, textarea, select')].find((c) => c.type !== 'hidden' && nameOf(c).startsWith(${JSON.stringify(label)})) ?? null`,
`the field "${label}"${dialog ? ` in "${dialog}"` : ''}`)

/** A checkbox or radio by its label: the label itself, which is what a person clicks. */
export const choice = (shell, label, { dialog } = {}) => waitLocate(shell, `${scopeScript(dialog)}
  const c = [...scope.querySelectorAll('input[type=checkbox], input[type=radio]')].find((c) => nameOf(c).startsWith(${JSON.stringify(label)}))
  return c ? (c.closest('label') ?? c) : null`, `the choice "${label}"${dialog ? ` in "${dialog}"` : ''}`)

/** The first element matching `css`, in `dialog` when given (hidden ones too: file inputs). */
export const css = (shell, selector, { dialog } = {}) => waitLocate(shell, `${scopeScript(dialog)}
  return scope.querySelector(${JSON.stringify(selector)})`, `"${selector}"${dialog ? ` in "${dialog}"` : ''}`)

/** Clicks, retrying while something (a fading dialog, a re-render) stands in the way. */
export async function click(shell, find, what) {
  let last
  const done = await waitFor(async () => {
    try {
      await shell.post(`/element/${await find()}/click`)
      return true
    } catch (error) {
      last = error
      return null
    }
  }, { timeout: 20000, interval: 200 })
  if (done !== true) throw new Error(`${what} could not be clicked${await whereAmI(shell)}: ${last?.message ?? ''}`)
}

export const clickButton = (shell, text, options) => click(shell, () => button(shell, text, options), `the button "${text}"`)

// Ctrl+A, release, Backspace: empties a field the way keys do, which a controlled input sees
// (a WebDriver clear alone may not reach the page's state).
const EMPTY_KEYS = '\uE009a\uE000\uE003'

export async function type(shell, id, text, { clear = true } = {}) {
  if (clear) await shell.post(`/element/${id}/value`, { text: EMPTY_KEYS })
  await shell.post(`/element/${id}/value`, { text })
}

export const fill = async (shell, label, text, options) => type(shell, await control(shell, label, options), text)

/** Waits until the page (or `dialog`) shows `text`. */
export async function waitText(shell, text, { dialog, timeout = 20000, gone = false } = {}) {
  const script = `${NAME_OF}\n${scopeScript(dialog)}\n return (scope.body ?? scope).innerText.includes(${JSON.stringify(text)})`
  const shown = await waitFor(async () => ((await shell.execute(script)) === !gone ? true : null), { timeout, interval: 150 })
  if (shown !== true) throw new Error(`"${text}" ${gone ? 'never went away' : 'never showed'}${await whereAmI(shell)}`)
}

/** Waits for a heading with exactly this text. */
export async function waitHeading(shell, text, timeout = 20000) {
  await waitLocate(shell, `return [...document.querySelectorAll('h1, h2, h3, [role=heading]')].find((h) => visible(h) && h.textContent.trim() === ${JSON.stringify(text)}) ?? null`,
    `the heading "${text}"`, timeout)
}

/** Moves within the workspace the way its links do (no reload). */
export const navigate = (shell, path) =>
  shell.execute(`history.pushState(null, '', arguments[0]); window.dispatchEvent(new Event('orvex:navigate'))`, [path])

/** Folds away the chat inbox's popup if it stands over the page, as a person would. */
export async function foldChatPopup(shell) {
  const folded = await waitFor(
    () => shell.execute(`const b = document.querySelector('button[aria-label="收起聊天提醒"]'); if (b) b.click(); return !!b`),
    { timeout: 4000, interval: 250 },
  ).catch(() => false)
  if (folded === true) await waitFor(() => shell.execute(`return !document.querySelector('button[aria-label="收起聊天提醒"]')`), { timeout: 5000 })
}
