import { render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { renderToStaticMarkup } from 'react-dom/server'
import { describe, expect, it, vi } from 'vitest'
import { buildVersion, serviceOrigin } from '../api'
import { formatDeviceTime, LoadingScreen, loadingScreenHtml, PLAYER_OPENING_MESSAGE, WORKER_OPENING_MESSAGE } from './index'

describe('LoadingScreen', () => {
  it.each([PLAYER_OPENING_MESSAGE, WORKER_OPENING_MESSAGE, '正在加载，请稍候…'])(
    'renders exactly the static page markup for %s',
    (message) => {
      // The server renderer adds an image preload in front; the pages carry their own in <head>.
      const markup = renderToStaticMarkup(<LoadingScreen message={message} />).replace(/^<link rel="preload"[^>]*>/, '')
      expect(markup).toBe(loadingScreenHtml(message))
    },
  )

  it('loading state: busy page, polite status, brand and message', () => {
    const { container } = render(<LoadingScreen />)
    expect(container.firstElementChild).toHaveAttribute('aria-busy', 'true')
    const status = screen.getByRole('status')
    expect(status).toHaveAttribute('aria-live', 'polite')
    expect(within(status).getByText('澜岳电竞')).toBeInTheDocument()
    expect(within(status).getByText('正在加载，请稍候…')).toBeInTheDocument()
    expect(screen.queryByRole('button')).toBeNull()
  })

  it('error state without login action or diagnostics shows only the text and retry', async () => {
    const onRetry = vi.fn()
    const { container } = render(<LoadingScreen message="x" error="连接超时" onRetry={onRetry} />)
    expect(container.firstElementChild).not.toHaveAttribute('aria-busy')
    expect(screen.getByRole('alert')).toHaveTextContent('连接超时')
    expect(screen.queryByText('x')).toBeNull()
    expect(screen.queryByRole('button', { name: '返回登录' })).toBeNull()
    expect(screen.queryByText('连接失败会保留登录状态，也可返回登录后重新登录。')).toBeNull()
    expect(screen.queryByText('查看连接信息')).toBeNull()
    await userEvent.click(screen.getByRole('button', { name: '重新连接' }))
    expect(onRetry).toHaveBeenCalledOnce()
  })

  it('error state with login action and diagnostics', async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 13, 21, 5, 9), toFake: ['Date'] })
    const onLogin = vi.fn()
    render(<LoadingScreen error="暂时无法确认账号身份" onRetry={() => {}} onLogin={onLogin} diagnostics={{ code: 'SESSION_CONNECTION' }} />)
    vi.useRealTimers()
    expect(screen.getByText('连接失败会保留登录状态，也可返回登录后重新登录。')).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: '返回登录' }))
    expect(onLogin).toHaveBeenCalledOnce()
    const details = screen.getByText('查看连接信息').closest('details')!
    expect(details.open).toBe(false)
    const value = (label: string) => within(details).getByText(label).nextElementSibling?.textContent
    expect(value('软件版本')).toBe(buildVersion)
    expect(value('错误编号')).toBe('SESSION_CONNECTION')
    expect(value('服务地址')).toBe(serviceOrigin)
    expect(value('设备时间')).toBe('2026/12/13 21:05:09')
    expect(value('浏览内核')).toBe(navigator.userAgent)
  })

  it('formats the device time with a 24-hour clock', () => {
    expect(formatDeviceTime(new Date(2026, 0, 2, 0, 7, 3))).toBe('2026/01/02 00:07:03')
    expect(formatDeviceTime(new Date(2026, 0, 2, 23, 59, 59))).toBe('2026/01/02 23:59:59')
  })
})
