import { afterEach, describe, expect, it, vi } from 'vitest'
import { loadingScreenHtml } from '../loading/markup'
import { PAGE_LOAD_FAILED, startAfterFirstPaint } from '.'

function setReadyState(state: DocumentReadyState) {
  Object.defineProperty(document, 'readyState', { configurable: true, get: () => state })
}

describe('startAfterFirstPaint', () => {
  afterEach(() => {
    vi.useRealTimers()
    setReadyState('complete')
    document.body.innerHTML = ''
  })

  it('starts the page code only after the load event, once', async () => {
    vi.useFakeTimers()
    setReadyState('loading')
    const start = vi.fn(() => Promise.resolve())
    startAfterFirstPaint(start)
    await vi.advanceTimersByTimeAsync(500)
    expect(start).not.toHaveBeenCalled()

    setReadyState('complete')
    window.dispatchEvent(new Event('load'))
    await vi.advanceTimersByTimeAsync(500)
    expect(start).toHaveBeenCalledTimes(1)
  })

  it('says on the loading screen when the page code cannot be loaded', async () => {
    document.body.innerHTML = `<div id="root">${loadingScreenHtml('正在打开用户端…')}</div>`
    startAfterFirstPaint(() => Promise.reject(new Error('chunk missing')))
    await vi.waitFor(() => expect(document.querySelector('[role=alert]')).toHaveTextContent(PAGE_LOAD_FAILED))
    expect(document.querySelector('.orvex-loading')).toHaveAttribute('aria-busy', 'false')
  })
})
