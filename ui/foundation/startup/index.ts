// The first code a page runs. It stays tiny and imports nothing of React on purpose: WebKit keeps a
// page unpainted until its content is "visually non-empty" or its load event has fired, and the
// static loading screen is too small to count, so a module graph fetched before the load event held
// the loading screen back until all of the workspace's first code had arrived and run.

export const PAGE_LOAD_FAILED = '页面加载失败，请检查网络后重新连接。'

// A hidden document gets no animation frames; this bounds the wait for one.
const FRAME_WAIT_MS = 100

/**
 * Starts the page's code after the load event and one painted frame. If that code cannot be
 * loaded, the static loading screen says so instead of spinning on.
 */
export function startAfterFirstPaint(start: () => Promise<unknown>): void {
  let started = false
  const run = () => {
    if (started) return
    started = true
    start().catch(() => showStartFailure())
  }
  const afterFrame = () => {
    requestAnimationFrame(() => setTimeout(run, 0))
    setTimeout(run, FRAME_WAIT_MS)
  }
  if (document.readyState === 'complete') afterFrame()
  else window.addEventListener('load', afterFrame, { once: true })
}

function showStartFailure(): void {
  const message = document.querySelector('.orvex-loading__message')
  if (message) {
    message.textContent = PAGE_LOAD_FAILED
    message.setAttribute('role', 'alert')
  }
  document.querySelector('.orvex-loading')?.setAttribute('aria-busy', 'false')
}
