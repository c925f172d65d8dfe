// The page half of the bridge (bridge/page_bridge.js) against a fake message handler: arguments,
// progress channels delivered before the promise settles, and plain-string rejections.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { runInNewContext } from 'node:vm'

const source = readFileSync(new URL('../../bridge/page_bridge.js', import.meta.url), 'utf8')

// Loads the script into a fresh window at `href` whose handler answers with `answer(message, window)`.
function loadBridge(answer, href = 'orvex://localhost/user/') {
  const sent = []
  const url = new URL(href)
  const window = {
    location: { protocol: url.protocol, host: url.host },
    setTimeout,
    crypto: globalThis.crypto,
    webkit: {
      messageHandlers: {
        orvex: {
          postMessage(message) {
            sent.push(structuredClone(message))
            return answer(message, window)
          },
        },
      },
    },
  }
  window.window = window
  runInNewContext(source.replace('__ORVEX_BRIDGE_SECRET__', 'launch-secret')
    .replace('__ORVEX_BRIDGE_ORIGINS__', JSON.stringify(['orvex://localhost', 'http://127.0.0.1:8743'])), window)
  return { window, sent }
}

test('sends the command with the launch secret and resolves with the value', async () => {
  const { window, sent } = loadBridge(async () => JSON.stringify({ ok: { mobile: false }, events: 0 }))
  const value = await window.orvexShell.invoke('identity_runtime')
  // The value comes from the page's realm, so compare its content rather than its prototype.
  assert.deepEqual(JSON.parse(JSON.stringify(value)), { mobile: false })
  assert.deepEqual(sent, [{ secret: 'launch-secret', command: 'identity_runtime', args: {} }])
})

test('rejects with the plain error text', async () => {
  const { window } = loadBridge(async () => JSON.stringify({ error: '未知的客户端命令', events: 0 }))
  await assert.rejects(window.orvexShell.invoke('nope', {}), (reason) => reason === '未知的客户端命令')
})

test('progress events arriving after the answer are still delivered before settling', async () => {
  const seen = []
  const { window, sent } = loadBridge(async (message, win) => {
    // The answer overtakes the two events, which only arrive afterwards.
    setTimeout(() => {
      win.__orvexBridgeEvent(message.channel, { event: 'Started' })
      win.__orvexBridgeEvent(message.channel, { event: 'Finished' })
    }, 20)
    return JSON.stringify({ ok: 'done', events: 2 })
  })
  const result = await window.orvexShell.invoke('update_download', {
    timeout: 5,
    onProgress: (event) => seen.push(event.event),
  })
  assert.equal(result, 'done')
  assert.deepEqual(seen, ['Started', 'Finished'])
  assert.equal(typeof sent[0].args.onProgress, 'number')
  assert.equal(sent[0].args.onProgress, sent[0].channel)
  assert.equal(sent[0].args.timeout, 5)
})

test('events after the channel settled are ignored', async () => {
  const seen = []
  let channel
  const { window } = loadBridge(async (message) => {
    channel = message.channel
    return JSON.stringify({ ok: null, events: 0 })
  })
  await window.orvexShell.invoke('update_check', { onProgress: (e) => seen.push(e) })
  window.__orvexBridgeEvent(channel, { event: 'Late' })
  assert.deepEqual(seen, [])
})

test('arguments that cannot be posted reject with the argument error', async () => {
  const { window } = loadBridge(() => {
    throw new Error('DataCloneError')
  })
  await assert.rejects(window.orvexShell.invoke('app_version', { bad: () => 1 }), (r) => r === '客户端命令参数无效')
})

test('the door cannot be replaced by the page', () => {
  const { window } = loadBridge(async () => '{}')
  const door = window.orvexShell
  assert.throws(() => { 'use strict'; window.orvexShell = {} })
  assert.equal(window.orvexShell, door)
  assert.ok(Object.isFrozen(door))
})

test("a channel of an earlier document never feeds this document's channels", async () => {
  let earlier
  const first = loadBridge((message) => {
    earlier = message.channel
    return new Promise(() => {})  // still downloading when the page goes away
  })
  first.window.orvexShell.invoke('update_download', { onProgress: () => {} })

  const seen = []
  const second = loadBridge(async (message, win) => {
    // The shell delivers to the document it shows now: the earlier download's event, then this one's.
    win.__orvexBridgeEvent(earlier, { event: 'Earlier' })
    win.__orvexBridgeEvent(message.channel, { event: 'Started' })
    return JSON.stringify({ ok: 'done', events: 1 })
  })
  const result = await second.window.orvexShell.invoke('update_download', { onProgress: (e) => seen.push(e.event) })
  assert.equal(result, 'done')
  assert.deepEqual(seen, ['Started'])
  assert.ok(Number.isSafeInteger(earlier))
})

test('documents of other origins get no door and no secret', () => {
  for (const href of ['http://127.0.0.1:8744/user/', 'https://127.0.0.1:8743/user/', 'https://openapi.alipay.com/']) {
    const { window } = loadBridge(async () => '{}', href)
    assert.equal(window.orvexShell, undefined, href)
    assert.equal(window.__orvexBridgeEvent, undefined, href)
  }
  assert.equal(typeof loadBridge(async () => '{}', 'http://127.0.0.1:8743/user/login/').window.orvexShell, 'object')
})

// WebView2's channel: the page posts objects and the shell answers with messages naming the request
// (the reply) or the channel (progress events), in the order the shell posted them.
function loadWebViewBridge(answer, { href = 'https://orvex.localhost/user/', frame = false } = {}) {
  const sent = []
  const listeners = []
  const url = new URL(href)
  const window = {
    location: { protocol: url.protocol, host: url.host },
    setTimeout,
    crypto: globalThis.crypto,
    chrome: {
      webview: {
        postMessage(message) {
          sent.push(structuredClone(message))
          // The shell answers later, as web messages do.
          setTimeout(() => {
            for (const data of answer(message)) for (const listener of listeners) listener({ data })
          }, 0)
        },
        addEventListener(type, listener) {
          if (type === 'message') listeners.push(listener)
        },
      },
    },
  }
  window.window = window
  window.self = window
  window.top = frame ? {} : window
  runInNewContext(source.replace('__ORVEX_BRIDGE_SECRET__', 'launch-secret')
    .replace('__ORVEX_BRIDGE_ORIGINS__', JSON.stringify(['orvex://localhost', 'https://orvex.localhost'])), window)
  return { window, sent }
}

test('over web messages: replies find their request, events come first, and frames get no door', async () => {
  const seen = []
  const { window, sent } = loadWebViewBridge((message) => {
    if (message.command === 'update_download') {
      return [
        { channel: message.channel, event: { event: 'Started' } },
        { reply: message.request, text: JSON.stringify({ ok: 'done', events: 1 }) },
      ]
    }
    // Answers to other requests, and messages that are not the bridge's, change nothing here.
    return [{ reply: message.request + 1000, text: '{}' }, 'noise', { reply: message.request, text: JSON.stringify({ error: '未知的客户端命令', events: 0 }) }]
  })
  const [download, unknown] = await Promise.allSettled([
    window.orvexShell.invoke('update_download', { onProgress: (e) => seen.push(e.event) }),
    window.orvexShell.invoke('nope', {}),
  ])
  assert.equal(download.value, 'done')
  assert.deepEqual(seen, ['Started'])
  assert.equal(unknown.reason, '未知的客户端命令')
  assert.deepEqual(sent.map((m) => [m.secret, m.command]), [['launch-secret', 'update_download'], ['launch-secret', 'nope']])
  assert.notEqual(sent[0].request, sent[1].request)

  const framed = loadWebViewBridge(() => [], { frame: true })
  assert.equal(framed.window.orvexShell, undefined)
  assert.equal(framed.window.__orvexBridgeEvent, undefined)
})
