import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { describe, expect, it, vi } from 'vitest'
import { sessionToken } from '../../../foundation/api'
import { lostConnection } from '../../../test/fakeService'
import { PlatformRules } from '..'
import { renderAccess, serve } from './harness'

vi.setConfig({ testTimeout: 20_000 })

const input = (label: RegExp) => screen.getByLabelText(label, { selector: 'input' })
const QUICK_LIST = { accounts: [{ id: 7, name: '测试玩家', username: 'player01' }, { id: 'w', name: '打手', username: 'worker01' }] }

describe('quick accounts', () => {
  it('lists the accounts and fills the chosen one into the login form', async () => {
    const service = serve({
      'GET /__orvex/quick-accounts': () => ({ body: QUICK_LIST }),
      'POST /__orvex/quick-account': () => ({ body: { username: 'player01', password: 'Player-2026' } }),
    })
    renderAccess()
    const user = userEvent.setup()
    const section = await screen.findByRole('region', { name: '快捷账号' })
    expect(within(section).getByText('点击填入账号密码')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: '注册新账号' }))
    await user.click(await within(section).findByRole('button', { name: '填入测试玩家' }))
    expect(await within(section).findByText('账号密码已填好，点击「登录」即可。')).toBeInTheDocument()
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('用户端登录')
    expect(input(/^账号/)).toHaveValue('player01')
    expect(input(/^密码/)).toHaveValue('Player-2026')
    expect(within(section).getByRole('button', { name: '填入测试玩家' })).toHaveAttribute('aria-pressed', 'true')
    const fill = service.seen.find((request) => request.url.endsWith('/__orvex/quick-account'))!
    expect(fill.url).toBe('http://127.0.0.1:8743/__orvex/quick-account')
    expect(fill.headers.get('X-Orvex-Local-Shortcut')).toBe('1')
    expect(JSON.parse(fill.body ?? '')).toEqual({ id: 7 })
    const list = service.seen.find((request) => request.url.endsWith('/__orvex/quick-accounts'))!
    expect(list.cache).toBe('no-store')
  })

  it('hides the section when the service has none (404)', async () => {
    const service = serve()
    renderAccess()
    await waitFor(() => expect(service.seen.some((request) => request.url.endsWith('/__orvex/quick-accounts'))).toBe(true))
    await waitFor(() => expect(screen.queryByRole('region', { name: '快捷账号' })).toBeNull())
  })

  it.each([
    ['nothing listening', () => lostConnection()],
    ['an error status', () => ({ status: 500, text: 'boom' })],
    ['a body without a list', () => ({ body: { items: [] } })],
  ])('with %s offers a retry that reads the list again', async (_, answer) => {
    let calls = 0
    serve({ 'GET /__orvex/quick-accounts': () => (++calls === 1 ? answer() : { body: QUICK_LIST }) })
    renderAccess()
    expect(await screen.findByText('暂时无法读取快捷账号，请重试。')).toBeInTheDocument()
    await userEvent.setup().click(screen.getByRole('button', { name: '重新读取' }))
    expect(await screen.findByRole('button', { name: '填入打手' })).toBeInTheDocument()
    expect(screen.getByText('选择账号即可填入，无需先登录。')).toBeInTheDocument()
  })

  it('says so when a fill fails, and leaves the form as it was', async () => {
    serve({
      'GET /__orvex/quick-accounts': () => ({ body: QUICK_LIST }),
      'POST /__orvex/quick-account': () => ({ body: { username: 'player01' } }),
    })
    renderAccess()
    await userEvent.setup().click(await screen.findByRole('button', { name: '填入测试玩家' }))
    expect(await screen.findByText('此快捷账号暂不可用，请刷新或手动登录。')).toBeInTheDocument()
    expect(input(/^账号/)).toHaveValue('')
  })
})

describe('local test accounts', () => {
  const ACCOUNTS = [
    { username: 'player01', name: '测试玩家', role: 'user' },
    { username: 'worker01', name: '测试打手', role: 'worker' },
    { username: 'admin01', name: '运营管理员', role: 'admin' },
  ]

  it('offers player and worker accounts of a sandbox and signs in without the remembered login', async () => {
    const service = serve({
      'GET /api/health': () => ({ body: { sandbox: true } }),
      'GET /api/dev/accounts': () => ({ body: ACCOUNTS }),
      'POST /api/dev/login': () => ({ body: { token: 'tok-dev', user: { id: 1002 } } }),
    })
    const { enter } = renderAccess()
    const strip = await screen.findByRole('region', { name: '本机联调账号 · 测试支付' })
    expect(within(strip).getAllByRole('button').map((button) => button.textContent)).toEqual(['测试玩家 · 进入用户端', '测试打手 · 进入用户端'])
    await userEvent.setup().click(within(strip).getByRole('button', { name: '测试打手 · 进入用户端' }))
    await waitFor(() => expect(enter).toHaveBeenCalled())
    expect(service.bodies('/api/dev/login')).toEqual([{ username: 'worker01', role: 'worker' }])
    expect(sessionToken()).toBe('tok-dev')
  })

  it.each([
    ['a service that is not a sandbox', { 'GET /api/health': () => ({ body: { sandbox: 'yes' } }) }, ''],
    ['a missing account list (404)', { 'GET /api/health': () => ({ body: { sandbox: true } }) }, ''],
    ['an unreachable service', { 'GET /api/health': () => lostConnection() }, '无法连接平台，请检查网络后重试。'],
  ])('shows no strip for %s', async (_, routes, line) => {
    const service = serve(routes)
    renderAccess()
    await waitFor(() => expect(service.seen.some((request) => request.url.endsWith('/api/health'))).toBe(true))
    if (line) expect(await screen.findByRole('alert')).toHaveTextContent(line)
    else await waitFor(() => expect(screen.queryByRole('alert')).toBeNull())
    expect(screen.queryByRole('region', { name: '本机联调账号 · 测试支付' })).toBeNull()
  })
})

describe('platform rules', () => {
  const RULES = {
    serviceGuidance: '第一行\n第二行',
    disciplineGuidance: '违规扣款',
  }

  it.each([
    [{ acceptanceHours: 24, allowCancel: true, afterSaleDays: 3 },
      ['提交后 24 小时未处理将自动验收。', '服务开始前可按订单规则取消已付款订单。', '验收后 3 天内可申请退款。']],
    [{ acceptanceHours: 0, allowCancel: false, afterSaleDays: 0 },
      ['当前由客户手动确认验收。', '已付款订单需提交售后申请。', '平台未设置验收后的退款申请时限。']],
  ])('shows the four sections for %j', async (numbers, texts) => {
    serve({ 'GET /api/platform/rules': () => ({ body: { ...RULES, ...numbers } }) })
    render(<PlatformRules />)
    expect(screen.getByText('正在读取当前平台规则…')).toBeInTheDocument()
    expect(await screen.findByRole('heading', { name: '平台服务约定' })).toBeInTheDocument()
    for (const text of texts) expect(screen.getByText(text, { exact: false })).toBeInTheDocument()
    expect(screen.getByText('具体订单沿用下单时的约定。', { exact: false })).toBeInTheDocument()
    expect(screen.getByText(/第一行\s第二行/)).toBeInTheDocument()
    expect(screen.getAllByRole('heading', { level: 4 }).map((h) => h.textContent)).toEqual(['1. 服务范围', '2. 履约与验收', '3. 取消与售后', '4. 违规处理与申诉'])
  })

  it('shows a failure in the service words or its own, and reads again on request', async () => {
    let calls = 0
    serve({
      'GET /api/platform/rules': () => {
        calls += 1
        if (calls === 1) return { status: 503, body: { detail: '规则维护中' } }
        if (calls === 2) return lostConnection()
        return { body: { ...RULES, acceptanceHours: 1, allowCancel: true, afterSaleDays: 1 } }
      },
    })
    render(<PlatformRules />)
    const user = userEvent.setup()
    expect(await screen.findByText('规则维护中')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: '重新读取' }))
    expect(await screen.findByText('无法读取平台规则')).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: '重新读取' }))
    expect(await screen.findByRole('heading', { name: '平台服务约定' })).toBeInTheDocument()
  })

  it('opens from the access view in the agreement dialog and closes with "我已阅读"', async () => {
    serve({ 'GET /api/platform/rules': () => ({ body: { ...RULES, acceptanceHours: 1, allowCancel: true, afterSaleDays: 1 } }) })
    renderAccess()
    const user = userEvent.setup()
    await user.click(screen.getByRole('button', { name: '服务协议' }))
    const dialog = await screen.findByRole('dialog', { name: '平台服务协议' })
    expect(await within(dialog).findByRole('heading', { name: '平台服务约定' })).toBeInTheDocument()
    await user.click(within(dialog).getByRole('button', { name: '我已阅读' }))
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
  })
})
