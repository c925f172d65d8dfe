import { act, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { sessionToken } from '../../../foundation/api'
import { lostConnection } from '../../../test/fakeService'
import { SmsCodeField, type CodeProof } from '..'
import { normaliseCode } from '../SmsCodeField'
import { deferred, renderAccess, serve } from './harness'

// Typing through user-event is slow on a loaded machine; the waits are for events, not time.
vi.setConfig({ testTimeout: 20_000 })

const CHALLENGE = { challengeId: 'ch-1', expiresIn: 300, resendAfter: 60, maskedPhone: '138****0001' }
const input = (label: RegExp) => screen.getByLabelText(label, { selector: 'input' })
const inDialog = (label: RegExp) => within(screen.getByRole('dialog')).getByLabelText(label, { selector: 'input' })

function FieldHarness({ onProof }: { onProof: (proof: CodeProof | null) => void }) {
  const [phone, setPhone] = useState('13800000001')
  return (
    <>
      <input aria-label="号码" value={phone} onChange={(event) => setPhone(event.target.value)} />
      <SmsCodeField label="验证码" endpoint="/api/auth/sms/challenge" role="user" phone={phone} canRequest onProof={onProof} />
    </>
  )
}

describe('the SMS code field', () => {
  afterEach(() => vi.useRealTimers())

  it.each([
    ['１２３abc４５６７', '123456'],
    ['12 34-56', '123456'],
    ['abc', ''],
  ])('normalises %j to %j', (typed, kept) => {
    expect(normaliseCode(typed)).toBe(kept)
  })

  it('yields a proof only for six digits of a live challenge, and shows the local test code', async () => {
    const service = serve({ 'POST /api/auth/sms/challenge': () => ({ body: { ...CHALLENGE, testCode: '246810' } }) })
    const proofs: Array<CodeProof | null> = []
    render(<FieldHarness onProof={(proof) => proofs.push(proof)} />)
    const user = userEvent.setup()
    await user.type(input(/^验证码/), '246810')
    expect(screen.getByText('请先获取本次验证码。')).toBeInTheDocument()
    expect(proofs.filter(Boolean)).toEqual([])
    await user.click(screen.getByRole('button', { name: '获取验证码' }))
    expect(await screen.findByText('本机测试码 246810')).toBeInTheDocument()
    // An earlier challenge did not exist, so the typed code stays and becomes the proof.
    await waitFor(() => expect(proofs.at(-1)).toEqual({ challengeId: 'ch-1', code: '246810' }))
    expect(service.bodies('/api/auth/sms/challenge')).toEqual([{ phone: '13800000001', role: 'user' }])
    expect(screen.getByRole('button', { name: '60 秒后重发' })).toBeDisabled()
  })

  it('drops the challenge and the typed code when the number changes', async () => {
    serve({ 'POST /api/auth/sms/challenge': () => ({ body: CHALLENGE }) })
    const proofs: Array<CodeProof | null> = []
    render(<FieldHarness onProof={(proof) => proofs.push(proof)} />)
    const user = userEvent.setup()
    await user.click(screen.getByRole('button', { name: '获取验证码' }))
    expect(await screen.findByText('验证码已提交至 138****0001，5分钟内有效。')).toBeInTheDocument()
    await user.type(input(/^验证码/), '123456')
    await waitFor(() => expect(proofs.at(-1)).not.toBeNull())
    await user.type(screen.getByLabelText('号码'), '9')
    expect(input(/^验证码/)).toHaveValue('')
    expect(screen.queryByText(/验证码已提交至/)).toBeNull()
    expect(proofs.at(-1)).toBeNull()
    expect(screen.getByRole('button', { name: '获取验证码' })).toBeEnabled()
  })

  it('answers 429 with the service text and a 60 s cooldown that survives switching numbers', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    serve({ 'POST /api/auth/sms/challenge': () => ({ status: 429, body: { detail: '验证码发送过于频繁，请60秒后再试。' } }) })
    render(<FieldHarness onProof={() => {}} />)
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime })
    await user.click(screen.getByRole('button', { name: '获取验证码' }))
    expect(await screen.findByText('验证码发送过于频繁，请60秒后再试。')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: /秒后重发$/ })).toBeDisabled()
    await user.type(screen.getByLabelText('号码'), '{Backspace}2')
    expect(screen.getByRole('button', { name: '获取验证码' })).toBeEnabled()
    await user.type(screen.getByLabelText('号码'), '{Backspace}1')
    expect(screen.getByRole('button', { name: /秒后重发$/ })).toBeDisabled()
    await act(() => vi.advanceTimersByTimeAsync(61_000))
    expect(screen.getByRole('button', { name: '获取验证码' })).toBeEnabled()
  })

  it.each([
    ['a lost connection', () => lostConnection()],
    ['the 15 s deadline', () => new Promise<never>(() => {})],
  ])('after %s says the sending is unconfirmed and cools down', async (_, answer) => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    serve({ 'POST /api/auth/sms/challenge': answer })
    render(<FieldHarness onProof={() => {}} />)
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime })
    await user.click(screen.getByRole('button', { name: '获取验证码' }))
    await act(() => vi.advanceTimersByTimeAsync(15_100))
    expect(await screen.findByText('暂未确认短信发送结果，请稍后重新获取验证码。')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: /秒后重发$/ })).toBeDisabled()
  })

  it('shows the expiry and withdraws the proof once the challenge runs out', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    serve({ 'POST /api/auth/sms/challenge': () => ({ body: { ...CHALLENGE, expiresIn: 5, resendAfter: 2 } }) })
    const proofs: Array<CodeProof | null> = []
    render(<FieldHarness onProof={(proof) => proofs.push(proof)} />)
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime })
    await user.click(screen.getByRole('button', { name: '获取验证码' }))
    await user.type(input(/^验证码/), '123456')
    await waitFor(() => expect(proofs.at(-1)).not.toBeNull())
    await act(() => vi.advanceTimersByTimeAsync(6_000))
    expect(screen.getByText('验证码已过期，请重新获取。')).toBeInTheDocument()
    expect(proofs.at(-1)).toBeNull()
    expect(screen.getByRole('button', { name: '重新获取' })).toBeEnabled()
  })
})

describe('registration', () => {
  async function fillRegistration() {
    const user = userEvent.setup()
    await user.click(screen.getByRole('button', { name: '注册新账号' }))
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('用户端注册')
    await user.type(input(/^昵称/), '新玩家')
    await user.type(input(/^账号/), 'newplayer')
    await user.type(input(/^密码/), 'Secret-2026')
    await user.type(input(/^手机号码/), ' 13900000009 ')
    return user
  }

  it('waits for a proof, then sends the form with it; an answer without token asks to log in', async () => {
    const service = serve({
      'POST /api/auth/register/challenge': () => ({ body: { ...CHALLENGE, challengeId: 'reg-1' } }),
      'POST /api/auth/register': () => ({ body: { user: { id: 'u-2' } } }),
    })
    const { enter } = renderAccess()
    const user = await fillRegistration()
    const submit = screen.getByRole('button', { name: '验证并注册' })
    expect(submit).toBeDisabled()
    await user.click(screen.getByRole('button', { name: '获取验证码' }))
    await user.type(input(/^短信验证码/), '654321')
    await waitFor(() => expect(submit).toBeEnabled())
    await user.click(submit)
    expect(await screen.findByRole('alert')).toHaveTextContent('账号已创建，请登录。')
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('用户端登录')
    expect(service.bodies('/api/auth/register')).toEqual([{
      name: '新玩家', username: 'newplayer', password: 'Secret-2026', phone: '13900000009',
      challengeId: 'reg-1', code: '654321', role: 'user',
    }])
    expect(service.bodies('/api/auth/register/challenge')).toEqual([{ phone: '13900000009', role: 'user' }])
    expect(enter).not.toHaveBeenCalled()
  })

  it('enters with the token of a registration answer', async () => {
    serve({
      'POST /api/auth/register/challenge': () => ({ body: CHALLENGE }),
      'POST /api/auth/register': () => ({ body: { token: 'tok-r', user: { id: 'u-3' } } }),
    })
    const { enter } = renderAccess()
    const user = await fillRegistration()
    await user.click(screen.getByRole('button', { name: '获取验证码' }))
    await user.type(input(/^短信验证码/), '654321')
    await user.click(await screen.findByRole('button', { name: '验证并注册' }))
    await waitFor(() => expect(enter).toHaveBeenCalled())
    expect(sessionToken()).toBe('tok-r')
  })
})

describe('the SMS login dialog', () => {
  async function openAndVerify(user: ReturnType<typeof userEvent.setup>, phone = '13900001234') {
    await user.click(screen.getByRole('button', { name: '手机验证码登录' }))
    const dialog = await screen.findByRole('dialog', { name: '手机验证码登录' })
    expect(inDialog(/^手机号码/)).toHaveFocus()
    expect(screen.getByRole('button', { name: '获取验证码' })).toBeDisabled()
    await user.type(inDialog(/^手机号码/), phone)
    await user.click(screen.getByRole('button', { name: '获取验证码' }))
    await user.type(inDialog(/^验证码/), '111222')
    await user.click(await screen.findByRole('button', { name: '验证并继续' }))
    return dialog
  }

  it('turns into registration for an unknown number and signs in with the stored proof', async () => {
    const service = serve({
      'POST /api/auth/sms/challenge': () => ({ body: { ...CHALLENGE, challengeId: 'sms-1' } }),
      'POST /api/auth/sms/login': () => ({ body: { registrationRequired: true } }),
      'POST /api/auth/register': () => ({ body: { token: 'tok-s', user: { id: 'u-4' } } }),
    })
    const { enter } = renderAccess()
    const user = userEvent.setup()
    await openAndVerify(user)
    expect(await screen.findByRole('dialog', { name: '设置登录账号和密码' })).toBeInTheDocument()
    expect(inDialog(/^昵称/)).toHaveValue('玩家1234')
    await waitFor(() => expect(inDialog(/^登录账号/)).toHaveFocus())
    await user.type(inDialog(/^登录账号/), 'smsplayer')
    await user.type(inDialog(/^密码/), 'Secret-2026')
    await user.type(inDialog(/^确认密码/), 'Secret-2027')
    await user.click(screen.getByRole('button', { name: '创建账号并登录' }))
    expect(await screen.findByText('两次输入的密码不一致，请重新确认。')).toBeInTheDocument()
    expect(service.bodies('/api/auth/register')).toEqual([])
    await user.type(inDialog(/^确认密码/), '{Backspace}6')
    await user.click(screen.getByRole('button', { name: '创建账号并登录' }))
    await waitFor(() => expect(enter).toHaveBeenCalled())
    expect(sessionToken()).toBe('tok-s')
    expect(service.bodies('/api/auth/sms/login')).toEqual([{ challengeId: 'sms-1', code: '111222', phone: '13900001234', role: 'user', registerWithPassword: true }])
    expect(service.bodies('/api/auth/register')).toEqual([{
      challengeId: 'sms-1', code: '111222', phone: '13900001234', name: '玩家1234', username: 'smsplayer',
      password: 'Secret-2026', verificationPurpose: 'login', role: 'user',
    }])
  })

  it('"返回验证" asks for a fresh code; a lost answer in registration is not called a failure', async () => {
    serve({
      'POST /api/auth/sms/challenge': () => ({ body: CHALLENGE }),
      'POST /api/auth/sms/login': () => ({ body: { registrationRequired: true } }),
      'POST /api/auth/register': () => lostConnection(),
    })
    renderAccess()
    const user = userEvent.setup()
    await openAndVerify(user)
    await screen.findByRole('dialog', { name: '设置登录账号和密码' })
    await user.type(inDialog(/^登录账号/), 'smsplayer')
    await user.type(inDialog(/^密码/), 'Secret-2026')
    await user.type(inDialog(/^确认密码/), 'Secret-2026')
    await user.click(screen.getByRole('button', { name: '创建账号并登录' }))
    expect(await screen.findByText('注册结果暂未确认。如已完成注册，请用刚设置的账号密码登录。')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: '返回验证' }))
    expect(await screen.findByRole('dialog', { name: '手机验证码登录' })).toBeInTheDocument()
    expect(inDialog(/^验证码/)).toHaveValue('')
    expect(screen.getByRole('button', { name: '验证并继续' })).toBeDisabled()
  })

  it.each([
    ['a service answer shows its text', () => ({ status: 400, body: { detail: '验证码错误，请重新输入。' } }), '验证码错误，请重新输入。'],
    ['a lost answer asks for a new code', () => lostConnection(), '登录结果暂未确认，请重新获取验证码后再试。'],
    ['an answer with neither token nor step', () => ({ body: {} }), '暂时无法确认登录结果，请重试。'],
  ])('in the phone step %s', async (_, answer, text) => {
    serve({ 'POST /api/auth/sms/challenge': () => ({ body: CHALLENGE }), 'POST /api/auth/sms/login': answer })
    const { enter } = renderAccess()
    await openAndVerify(userEvent.setup())
    expect(await screen.findByText(text)).toBeInTheDocument()
    expect(enter).not.toHaveBeenCalled()
  })

  it('cannot be closed while verifying, and returns the focus to its button on close', async () => {
    const pending = deferred<{ status?: number; body: unknown }>()
    serve({ 'POST /api/auth/sms/challenge': () => ({ body: CHALLENGE }), 'POST /api/auth/sms/login': () => pending.promise })
    renderAccess()
    const user = userEvent.setup()
    await openAndVerify(user, '+8613900001234')
    expect(screen.getByRole('button', { name: '验证中…' })).toBeDisabled()
    expect(screen.getByRole('button', { name: '关闭弹窗' })).toBeDisabled()
    await user.keyboard('{Escape}')
    expect(screen.getByRole('dialog', { name: '手机验证码登录' })).toBeInTheDocument()
    pending.resolve({ status: 400, body: { detail: '验证码错误，请重新输入。' } })
    await screen.findByText('验证码错误，请重新输入。')
    await user.click(screen.getByRole('button', { name: '关闭弹窗' }))
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
    expect(screen.getByRole('button', { name: '手机验证码登录' })).toHaveFocus()
  })
})
