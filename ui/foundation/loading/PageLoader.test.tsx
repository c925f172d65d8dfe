import { act, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { mountPage } from './index'

afterEach(() => {
  document.body.innerHTML = ''
})

describe('mountPage', () => {
  it('keeps the loading screen until the page code arrives, then shows the page', async () => {
    document.body.innerHTML = '<div id="root"></div>'
    let deliver!: (module: { default: () => React.JSX.Element }) => void
    await act(async () => mountPage(() => new Promise((resolve) => (deliver = resolve)), '正在打开打手端…'))
    expect(screen.getByRole('status')).toHaveTextContent('正在打开打手端…')
    await act(async () => deliver({ default: () => <main aria-label="打手端">工作台</main> }))
    expect(screen.getByRole('main', { name: '打手端' })).toBeInTheDocument()
    expect(screen.queryByRole('status')).toBeNull()
  })

  it('shows the error screen with "重新连接" when the page code cannot be loaded', async () => {
    document.body.innerHTML = '<div id="root"></div>'
    vi.spyOn(console, 'error').mockImplementation(() => {})
    await act(async () => mountPage(() => Promise.reject(new TypeError('Failed to fetch dynamically imported module')), '正在打开用户端…'))
    expect(screen.getByRole('alert')).toHaveTextContent('页面加载失败，请检查网络后重新连接。')
    expect(screen.getByRole('button', { name: '重新连接' })).toBeInTheDocument()
  })
})
