import { screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { ApiError, sessionToken } from '../../../foundation/api'
import { lostConnection } from '../../../test/fakeService'
import { LOGIN_STORAGE_WARNING, LOGIN_STORAGE_WARNING_KEY } from '..'
import { deferred, installShell, removeShell, renderAccess, serve } from './harness'

// Typing through user-event is slow on a loaded machine; the waits are for events, not time.
vi.setConfig({ testTimeout: 20_000 })

const SIGNED_IN = { body: { token: 'tok-9', user: { id: 'u-9', role: 'user' } } }

async function typeLogin(username: string, password: string) {
  const user = userEvent.setup()
  await user.clear(screen.getByLabelText(/^账号/, { selector: 'input' }))
  await user.type(screen.getByLabelText(/^账号/, { selector: 'input' }), username)
  await user.clear(screen.getByLabelText(/^密码/, { selector: 'input' }))
  await user.type(screen.getByLabelText(/^密码/, { selector: 'input' }), password)
  await user.click(screen.getByRole('button', { name: '登录' }))
  return user
}

afterEach(removeShell)

describe('password login', () => {
  it('sends the pair with role user, stores the token and enters; no remember row outside the shell', async () => {
    const service = serve({ 'POST /api/auth/login': () => SIGNED_IN })
    const { enter } = renderAccess()
    expect(screen.queryByRole('checkbox', { name: '记住密码' })).toBeNull()
    await typeLogin('player01', 'Player-2026')
    await waitFor(() => expect(enter).toHaveBeenCalledTimes(1))
    expect(service.bodies('/api/auth/login')).toEqual([{ username: 'player01', password: 'Player-2026', role: 'user' }])
    expect(sessionToken()).toBe('tok-9')
  })

  it.each([
    ['the service text as it is', new ApiError('账号或密码错误', 401), '账号或密码错误'],
    ['a lost connection in its own words', lostConnection(), '无法连接平台，请检查网络后重试。'],
  ])('shows %s', async (_, failure, text) => {
    serve({ 'POST /api/auth/login': () => (failure instanceof ApiError ? { status: failure.status, body: { detail: failure.message } } : failure) })
    const { enter } = renderAccess()
    await typeLogin('player01', 'wrong-pass')
    expect(await screen.findByRole('alert')).toHaveTextContent(text)
    expect(enter).not.toHaveBeenCalled()
    expect(sessionToken()).toBeUndefined()
  })

  it('shows "请稍候…" and refuses a second submit while the first runs', async () => {
    const pending = deferred<{ body: unknown }>()
    const service = serve({ 'POST /api/auth/login': () => pending.promise })
    const { enter } = renderAccess()
    const user = await typeLogin('player01', 'Player-2026')
    const button = screen.getByRole('button', { name: '请稍候…' })
    expect(button).toBeDisabled()
    expect(screen.getByRole('button', { name: '注册新账号' })).toBeDisabled()
    await user.type(screen.getByLabelText(/^密码/, { selector: 'input' }), '{Enter}')
    pending.resolve(SIGNED_IN)
    await waitFor(() => expect(enter).toHaveBeenCalledTimes(1))
    expect(service.bodies('/api/auth/login')).toHaveLength(1)
  })
})

describe('remembered login in the shell', () => {
  const stored = { username: 'player01', password: 'Player-2026' }

  it('fills the form and ticks the box, then saves the pair again after a login', async () => {
    const invoke = installShell({
      load_remembered_login: () => ({ supported: true, credentials: stored }),
      save_remembered_login: () => ({ saved: true }),
    })
    serve({ 'POST /api/auth/login': () => SIGNED_IN })
    const { enter } = renderAccess()
    await waitFor(() => expect(screen.getByLabelText(/^账号/, { selector: 'input' })).toHaveValue('player01'))
    expect(screen.getByLabelText(/^密码/, { selector: 'input' })).toHaveValue('Player-2026')
    expect(screen.getByRole('checkbox', { name: '记住密码' })).toBeChecked()
    expect(screen.getByText('仅保存在当前电脑')).toBeInTheDocument()
    await userEvent.setup().click(screen.getByRole('button', { name: '登录' }))
    await waitFor(() => expect(enter).toHaveBeenCalled())
    expect(invoke).toHaveBeenCalledWith('save_remembered_login', stored)
    expect(sessionStorage.getItem(LOGIN_STORAGE_WARNING_KEY)).toBeNull()
  })

  it('keeps what the user typed before the pair arrived, and still ticks the box', async () => {
    const load = deferred<unknown>()
    installShell({ load_remembered_login: () => load.promise })
    serve()
    renderAccess()
    expect(screen.getByText('正在读取…')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: '登录' })).toBeDisabled()
    expect(screen.getByRole('checkbox', { name: '记住密码' })).toBeDisabled()
    await userEvent.setup().type(screen.getByLabelText(/^账号/, { selector: 'input' }), 'typed')
    load.resolve({ supported: true, credentials: stored })
    await waitFor(() => expect(screen.getByRole('checkbox', { name: '记住密码' })).toBeChecked())
    expect(screen.getByLabelText(/^账号/, { selector: 'input' })).toHaveValue('typed')
    expect(screen.getByLabelText(/^密码/, { selector: 'input' })).toHaveValue('')
  })

  it.each([
    ['a refused save', () => { throw '暂时无法保存密码，请检查本机可用空间后重试' }],
    ['a malformed answer', () => ({ saved: 'yes' })],
  ])('logs in after %s and leaves the warning for the workspace', async (_, save) => {
    installShell({ load_remembered_login: () => ({ supported: true, credentials: null }), save_remembered_login: save })
    serve({ 'POST /api/auth/login': () => SIGNED_IN })
    const { enter } = renderAccess()
    const user = userEvent.setup()
    await waitFor(() => expect(screen.getByRole('checkbox', { name: '记住密码' })).toBeEnabled())
    await user.click(screen.getByRole('checkbox', { name: '记住密码' }))
    await typeLogin('player01', 'Player-2026')
    await waitFor(() => expect(enter).toHaveBeenCalled())
    expect(JSON.parse(sessionStorage.getItem(LOGIN_STORAGE_WARNING_KEY) ?? 'null')).toEqual({ accountId: 'u-9', message: LOGIN_STORAGE_WARNING })
    expect(sessionToken()).toBe('tok-9')
  })

  it('does not save when the box is not ticked', async () => {
    const invoke = installShell({ load_remembered_login: () => ({ supported: true, credentials: null }) })
    serve({ 'POST /api/auth/login': () => SIGNED_IN })
    const { enter } = renderAccess()
    await waitFor(() => expect(screen.getByRole('checkbox', { name: '记住密码' })).toBeEnabled())
    await typeLogin('player01', 'Player-2026')
    await waitFor(() => expect(enter).toHaveBeenCalled())
    expect(invoke.mock.calls.map(([command]) => command)).toEqual(['load_remembered_login'])
  })

  it('clears at once on untick; a failed clear says so and keeps the box ticked', async () => {
    let clears = 0
    installShell({
      load_remembered_login: () => ({ supported: true, credentials: stored }),
      clear_remembered_login: () => {
        clears += 1
        if (clears === 1) throw '暂时无法清除已记住的密码，请重试'
        return { cleared: true }
      },
    })
    serve()
    renderAccess()
    const user = userEvent.setup()
    const box = screen.getByRole('checkbox', { name: '记住密码' })
    await waitFor(() => expect(box).toBeChecked())
    await user.click(box)
    expect(await screen.findByText('暂时无法清除保存的密码，请重试。')).toBeInTheDocument()
    expect(box).toBeChecked()
    await user.click(box)
    await waitFor(() => expect(screen.queryByText('暂时无法清除保存的密码，请重试。')).toBeNull())
    expect(box).not.toBeChecked()
    expect(clears).toBe(2)
    // With the pair forgotten, coming back from registration leaves the form empty.
    await user.click(screen.getByRole('button', { name: '注册新账号' }))
    await user.click(screen.getByRole('button', { name: '已有账号，去登录' }))
    expect(screen.getByLabelText(/^账号/, { selector: 'input' })).toHaveValue('')
  })

  it.each([
    ['a refusal', () => { throw '保存的登录信息已损坏，请清除后重新保存' }],
    ['a malformed answer', () => ({ supported: true, credentials: { username: 'x' } })],
  ])('offers to clear after %s while loading', async (_, load) => {
    const invoke = installShell({ load_remembered_login: load, clear_remembered_login: () => ({ cleared: true }) })
    serve()
    renderAccess()
    expect(await screen.findByText('保存的登录信息暂时无法读取，可清除后重新保存。')).toBeInTheDocument()
    await userEvent.setup().click(screen.getByRole('button', { name: '清除保存的信息' }))
    await waitFor(() => expect(screen.queryByRole('button', { name: '清除保存的信息' })).toBeNull())
    expect(invoke).toHaveBeenCalledWith('clear_remembered_login', undefined)
    expect(screen.queryByText('保存的登录信息暂时无法读取，可清除后重新保存。')).toBeNull()
  })

  it('restores the saved pair when going back from registration with the box ticked', async () => {
    installShell({ load_remembered_login: () => ({ supported: true, credentials: stored }) })
    serve()
    renderAccess()
    const user = userEvent.setup()
    await waitFor(() => expect(screen.getByLabelText(/^账号/, { selector: 'input' })).toHaveValue('player01'))
    await user.click(screen.getByRole('button', { name: '注册新账号' }))
    expect(screen.getByLabelText(/^账号/, { selector: 'input' })).toHaveValue('')
    await user.click(screen.getByRole('button', { name: '已有账号，去登录' }))
    expect(screen.getByLabelText(/^账号/, { selector: 'input' })).toHaveValue('player01')
    expect(screen.getByLabelText(/^密码/, { selector: 'input' })).toHaveValue('Player-2026')
  })

  it('hides the row when the shell says the store is not supported', async () => {
    installShell({ load_remembered_login: () => ({ supported: false, credentials: null }) })
    serve()
    renderAccess()
    await waitFor(() => expect(screen.queryByRole('checkbox', { name: '记住密码' })).toBeNull())
  })
})
