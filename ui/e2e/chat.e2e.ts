import type { Page } from 'playwright-core'
import { beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { expectAccessible } from './support/axe'
import { watchPageProblems } from './support/browser'
import { devLogin } from './support/control'
import { E2E } from './support/env'
import { seedTokenScript, useJourney } from './support/journey'

// Counts attempted playbacks (whether or not the browser lets them sound).
const WATCH_SOUNDS = `
  window.__plays = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__plays.push(this.getAttribute('aria-label'));
    return play.call(this).catch(() => {});
  };
`
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
)
const REFUSED = '请选择不超过 2 MB 的 JPG、PNG 或 WebP 图片'

interface Account {
  token: string
  id: string
  name: string
}
interface Message {
  id: number
  body: string
  image_name?: string
}

const plays = (page: Page) => page.evaluate(() => (window as unknown as { __plays: string[] }).__plays)

describe('conversations across accounts', () => {
  const journey = useJourney({ tabPerJourney: true })
  const { sandbox } = journey
  let player: Account
  let worker: Account
  let order = ''

  const signIn = async (role: 'user' | 'worker'): Promise<Account> => {
    const { token, user } = await devLogin(sandbox, role)
    if (role === 'worker') await sandbox.call('/api/auth/switch', { body: { role: 'worker' }, token })
    return { token, id: String(user.id), name: String(user.name ?? '') }
  }
  const messages = (conversation: string, who: Account) =>
    sandbox.call<Message[]>(`/api/conversations/${encodeURIComponent(conversation)}`, { token: who.token })

  /** A tab signed in as `who`, with played sounds counted. */
  const tab = async (who: Account, path: string, width = 1440) => {
    const page = await journey.browser.context.newPage()
    const problems = watchPageProblems(page)
    await page.addInitScript({ content: seedTokenScript(who.token) })
    await page.addInitScript({ content: WATCH_SOUNDS })
    await page.setViewportSize({ width, height: 900 })
    await page.goto(`${E2E.uiOrigin}${path}`)
    return { page, problems }
  }

  beforeAll(async () => {
    player = await signIn('user')
    worker = await signIn('worker')
    // The seeded order the test worker is serving for the test player.
    const orders = await sandbox.call<Array<{ id: string; status: string; participants?: Array<{ name: string; status: string }> }>>(
      '/api/orders', { token: worker.token },
    )
    const serving = orders.find((o) => o.participants?.some((p) => p.status === 'accepted' && p.name === worker.name))
    expect(serving).toBeTruthy()
    order = serving!.id
  })
  beforeEach(async () => {
    await sandbox.call('/api/dev/faults', { method: 'DELETE' })
  })

  it('a player writes in the order chat, the worker answers with a picture, and the inbox follows until the chat is read', async () => {
    const p = await tab(player, `/user/chat/?order=${encodeURIComponent(order)}`)
    const main = p.page.getByRole('main')
    await main.getByRole('heading', { name: '订单沟通' }).waitFor({ timeout: 20_000 })
    await main.getByText('还没有消息').waitFor({ timeout: 10_000 })
    await expectAccessible(p.page, 'player order chat, empty')
    await main.getByRole('textbox', { name: '消息内容' }).fill('今晚八点开始可以吗？')
    await main.getByRole('textbox', { name: '消息内容' }).press('Control+Enter')
    await main.getByRole('log', { name: '消息记录' }).getByText('今晚八点开始可以吗？').waitFor()
    await main.getByText(/ · 未读$/).waitFor({ timeout: 5_000 })

    const w = await tab(worker, `/worker/chat/?order=${encodeURIComponent(order)}`)
    const wmain = w.page.getByRole('main')
    // Already there on first load; what follows must arrive within one poll.
    await wmain.getByRole('log', { name: '消息记录' }).getByText('今晚八点开始可以吗？').waitFor({ timeout: 15_000 })
    await expectAccessible(w.page, 'worker order chat')

    // The player moves on to the hall while the worker answers.
    await p.page.goto(`${E2E.uiOrigin}/user/hall/`)
    await p.page.getByRole('main').getByRole('heading').first().waitFor({ timeout: 20_000 })
    await w.page.bringToFront()
    await wmain.getByLabel('发送图片').setInputFiles({ name: '战绩.png', mimeType: 'image/png', buffer: PNG })
    await wmain.getByText('战绩.png').waitFor()
    await wmain.getByRole('textbox', { name: '消息内容' }).fill('可以，战绩截图如下')
    await wmain.getByRole('button', { name: '发送消息' }).click()
    await wmain.getByRole('img', { name: '战绩.png' }).waitFor({ timeout: 10_000 })

    await p.page.bringToFront()
    const popup = p.page.getByRole('status', { name: '新聊天消息' })
    await popup.waitFor({ timeout: 8_000 })
    expect(await popup.textContent()).toContain(`${worker.name} 发来消息`)
    expect(await popup.textContent()).toContain('1 条未读')
    await p.page.getByRole('img', { name: '1条聊天未读' }).waitFor()
    await expect.poll(() => plays(p.page), { timeout: 5_000 }).toContain('用户消息提示音播放器')
    await expectAccessible(p.page, 'player hall with the chat popup')

    await popup.getByRole('button', { name: '去回复' }).click()
    await p.page.waitForURL(/\/user\/chat\//)
    await p.page.getByRole('main').getByRole('img', { name: '战绩.png' }).waitFor({ timeout: 10_000 })
    // The worker wrote after reading it, so the player's own message shows as read.
    await p.page.getByRole('main').getByText(/ · 已读$/).waitFor({ timeout: 5_000 })
    // Looking at it reads it: the count and the popup go.
    await p.page.getByRole('img', { name: '1条聊天未读' }).waitFor({ state: 'detached', timeout: 10_000 })
    expect(await popup.count()).toBe(0)
    const inbox = await sandbox.call<{ threads: unknown[] }>('/api/customer-chat-inbox', { token: player.token })
    expect(inbox.threads).toEqual([])
    expect(p.problems).toEqual([])
    expect(w.problems).toEqual([])
    await p.page.close()
    await w.page.close()
  })

  it("support's reply from the back office reaches the player's popup and the support channel", async () => {
    // A member's support channel names the plan's priority line.
    type Promotions = { plans: Array<{ level: number; price_cents: number }>; membership: { plan?: string } | null }
    let promotions = await sandbox.call<Promotions>('/api/promotions', { token: player.token })
    if (!promotions.membership?.plan) {
      const [first] = promotions.plans
      await sandbox.call('/api/promotions/join', {
        token: player.token,
        body: { requestId: `chat-join-${Date.now()}`, level: first.level, expectedCents: first.price_cents },
      })
      promotions = await sandbox.call<Promotions>('/api/promotions', { token: player.token })
    }
    const plan = promotions.membership!.plan!
    const p = await tab(player, '/user/hall/')
    await p.page.getByRole('main').getByRole('heading').first().waitFor({ timeout: 20_000 })
    await sandbox.call(`/api/dev/conversations/${encodeURIComponent(`support:${player.id}`)}/messages`, {
      body: { text: '您好，您的售后已处理完毕。' },
    })
    const popup = p.page.getByRole('status', { name: '新聊天消息' })
    await popup.waitFor({ timeout: 8_000 })
    expect(await popup.textContent()).toContain('平台客服 · 1 条未读')
    await popup.getByRole('button', { name: '去回复' }).click()
    const main = p.page.getByRole('main')
    await main.getByRole('heading', { name: '联系平台客服' }).waitFor({ timeout: 10_000 })
    await main.getByText('您好，您的售后已处理完毕。').waitFor({ timeout: 10_000 })
    await main.getByRole('heading', { name: '客服工单' }).waitFor()
    await main.getByText(`${plan} · 优先客服`).waitFor({ timeout: 10_000 })
    await expectAccessible(p.page, 'player support channel')
    expect(p.problems).toEqual([])
    await p.page.close()
  })

  it('a notice from the back office shows in both message centres and mark-all-read clears the counts', async () => {
    await sandbox.call('/api/dev/notices', { body: { workspace: 'all', title: '春节服务安排', body: '春节期间客服在线时间调整。' } })
    const p = await tab(player, '/user/notifications/')
    const main = p.page.getByRole('main')
    await main.getByRole('heading', { name: '消息中心' }).waitFor({ timeout: 20_000 })
    await main.getByRole('button', { name: '查看消息：春节服务安排' }).first().waitFor({ timeout: 10_000 })
    const bell = p.page.getByRole('button', { name: /^消息中心，\d+条未读$/ })
    await bell.waitFor()
    await expectAccessible(p.page, 'player message centre with an unseen notice')
    await main.getByRole('button', { name: '查看消息：春节服务安排' }).first().click()
    const dialog = p.page.getByRole('dialog', { name: '消息详情' })
    await dialog.getByText('春节期间客服在线时间调整。').waitFor({ timeout: 10_000 })
    await expectAccessible(p.page, 'player notice detail')
    await dialog.getByRole('button', { name: '取消' }).click()
    await main.getByRole('button', { name: '站内通知全部已读' }).click()
    await p.page.getByText('站内通知已标记为已读').waitFor({ timeout: 10_000 })
    await p.page.getByRole('button', { name: '消息中心', exact: true }).waitFor({ timeout: 10_000 })
    expect(await main.getByRole('button', { name: '站内通知全部已读' }).isDisabled()).toBe(true)

    const w = await tab(worker, '/worker/notifications/')
    const wmain = w.page.getByRole('main')
    await wmain.getByRole('button', { name: '查看消息：春节服务安排' }).first().waitFor({ timeout: 20_000 })
    await expectAccessible(w.page, 'worker message centre')
    await wmain.getByRole('button', { name: '全部已读' }).click()
    await w.page.getByText('全部消息已标记为已读').waitFor({ timeout: 10_000 })
    await w.page.getByRole('button', { name: '消息中心', exact: true }).waitFor({ timeout: 10_000 })
    expect(p.problems).toEqual([])
    expect(w.problems).toEqual([])
    await p.page.close()
    await w.page.close()
  })

  it('a third account can neither read the conversation nor see it', async () => {
    const outsider = await sandbox.call<{ token: string }>('/api/dev/login', { body: { username: 'worker02', role: 'worker' } })
    await sandbox.call('/api/auth/switch', { body: { role: 'worker' }, token: outsider.token })
    const refused = await fetch(`${sandbox.origin}/api/conversations/${encodeURIComponent(order)}`, {
      headers: { Authorization: `Bearer ${outsider.token}` },
    })
    expect([403, 404]).toContain(refused.status)
    expect(await refused.text()).not.toContain('今晚八点开始可以吗？')

    const o = await tab({ token: outsider.token, id: '', name: '' }, `/worker/chat/?order=${encodeURIComponent(order)}`)
    const main = o.page.getByRole('main')
    await main.getByText('暂无可查看的订单会话').waitFor({ timeout: 20_000 })
    expect(await main.getByText('今晚八点开始可以吗？').count()).toBe(0)
    await expectAccessible(o.page, 'outsider on the chat view')
    expect(o.problems).toEqual([])
    await o.page.close()
  })

  it('refuses an image that is too big or not an image, with its message, and keeps the text', async () => {
    const p = await tab(player, `/user/chat/?order=${encodeURIComponent(order)}`)
    const main = p.page.getByRole('main')
    await main.getByRole('log', { name: '消息记录' }).waitFor({ timeout: 20_000 })
    await main.getByRole('textbox', { name: '消息内容' }).fill('附上截图')
    await main.getByLabel('发送图片').setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not an image') })
    await main.getByText(REFUSED).waitFor()
    await expectAccessible(p.page, 'chat with a refused file')
    const big = Buffer.alloc(2_097_153, 0)
    PNG.copy(big)
    await main.getByLabel('发送图片').setInputFiles({ name: 'huge.png', mimeType: 'image/png', buffer: big })
    await main.getByText(REFUSED).waitFor()
    expect(await main.getByRole('button', { name: '移除图片' }).count()).toBe(0)
    expect(await main.getByRole('textbox', { name: '消息内容' }).inputValue()).toBe('附上截图')
    expect(p.problems).toEqual([])
    await p.page.close()
  })

  it('a send whose answer was dropped appears once after the retry', async () => {
    const before = (await messages(order, player)).length
    const p = await tab(player, `/user/chat/?order=${encodeURIComponent(order)}`)
    const main = p.page.getByRole('main')
    await main.getByRole('log', { name: '消息记录' }).waitFor({ timeout: 20_000 })
    await sandbox.call('/api/dev/faults', { body: { method: 'POST', path: '/api/conversations/*', kind: 'drop-after', times: 1 } })
    await main.getByRole('textbox', { name: '消息内容' }).fill('只会出现一次')
    await main.getByRole('button', { name: '发送消息' }).click()
    // Chromium may resend on the dropped keep-alive connection by itself; otherwise the player
    // sees the lost connection, keeps the text and presses again. Either way the same requestId
    // comes back and gets the first answer.
    const textbox = main.getByRole('textbox', { name: '消息内容' })
    const lost = main.getByText('无法连接服务，请检查网络后重新连接').waitFor({ timeout: 15_000 }).then(() => 'lost' as const)
    const sent = expect.poll(() => textbox.inputValue(), { timeout: 15_000 }).toBe('').then(() => 'sent' as const)
    lost.catch(() => {})
    sent.catch(() => {})
    const outcome = await Promise.race([lost, sent])
    if (outcome === 'lost') {
      expect(await textbox.inputValue()).toBe('只会出现一次')
      await expectAccessible(p.page, 'chat after a lost answer')
      await main.getByRole('button', { name: '发送消息' }).click()
    }
    await expect.poll(() => textbox.inputValue(), { timeout: 10_000 }).toBe('')
    await main.getByRole('log', { name: '消息记录' }).getByText('只会出现一次').waitFor()
    const after = await messages(order, player)
    expect(after.length).toBe(before + 1)
    expect(after.filter((m) => m.body === '只会出现一次')).toHaveLength(1)
    // One more poll of the conversation: still once on screen.
    await p.page.waitForResponse((response) => response.request().method() === 'GET' && response.url().includes('/api/conversations/'))
    expect(await main.getByRole('log', { name: '消息记录' }).getByText('只会出现一次').count()).toBe(1)
    expect(p.problems).toEqual([])
    await p.page.close()
  })

  it('at the compact width, going back with unsent text asks first: 继续编辑 keeps it, 离开会话 leaves', async () => {
    const w = await tab(worker, `/worker/chat/?order=${encodeURIComponent(order)}`, 390)
    const { page } = w
    const main = page.getByRole('main')
    // The chat header stands in the frame's mobile header, above the page.
    const back = page.getByRole('button', { name: '返回会话列表' })
    await back.waitFor({ timeout: 20_000 })
    await main.getByRole('log', { name: '消息记录' }).waitFor({ timeout: 10_000 })
    expect(await page.getByRole('button', { name: '返回上一页' }).count()).toBe(0)
    await page.getByRole('button', { name: '举报会话' }).waitFor()
    await expectAccessible(page, 'mobile worker chat with its own header')

    const textbox = main.getByRole('textbox', { name: '消息内容' })
    await textbox.fill('稍等，我马上上线')
    await back.click()
    const dialog = page.getByRole('dialog', { name: '离开当前会话？' })
    await dialog.waitFor()
    await dialog.getByText('还有未发送的内容，离开后需要重新填写。').waitFor()
    await expectAccessible(page, 'mobile chat leave dialog')
    await dialog.getByRole('button', { name: '继续编辑' }).click()
    await dialog.waitFor({ state: 'detached' })
    expect(await textbox.inputValue()).toBe('稍等，我马上上线')

    await back.click()
    await dialog.getByRole('button', { name: '离开会话' }).click()
    await dialog.waitFor({ state: 'detached' })
    // Back from the conversation is the conversation list; the unsent text is gone with it.
    await page.getByRole('heading', { level: 1, name: '会话' }).waitFor()
    await page.getByRole('navigation', { name: '会话列表' }).waitFor()
    expect(await textbox.count()).toBe(0)
    await expectAccessible(page, 'mobile chat conversation list')
    // Nothing unsent any more: back goes straight to the message centre.
    await page.getByRole('button', { name: '返回消息中心' }).click()
    await page.waitForURL(/\/worker\/notifications\//)
    expect(await page.getByRole('dialog').count()).toBe(0)
    const sent = await messages(order, worker)
    expect(sent.some((m) => m.body === '稍等，我马上上线')).toBe(false)
    expect(w.problems).toEqual([])
    await page.close()
  })
})
