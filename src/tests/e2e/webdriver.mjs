// A small WebDriver client over plain HTTP, enough to drive the shell through WebKitWebDriver.
import { spawn } from 'node:child_process'
import { setTimeout as sleep } from 'node:timers/promises'

export async function startDriver({ port, env }) {
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] })
  let stderr = ''
  child.stderr.on('data', (chunk) => { stderr += chunk })
  const base = `http://127.0.0.1:${port}`
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${stderr}`)
    try {
      const res = await fetch(`${base}/status`)
      if (res.ok) return { base, stop: () => stopProcess(child) }
    } catch {}
    await sleep(100)
  }
  stopProcess(child)
  throw new Error('WebKitWebDriver did not start')
}

async function stopProcess(child) {
  if (child.exitCode !== null) return
  child.kill('SIGTERM')
  await Promise.race([new Promise((r) => child.once('exit', r)), sleep(3000)])
  if (child.exitCode === null) child.kill('SIGKILL')
}

// A loaded machine sometimes drops the driver's connection. A refused connection never delivered
// the command, so any command is sent again; a reset one may have, so only reads are. Anything else,
// and the last failure after the retries, is thrown as it came.
const CONNECTION_RETRIES = 3

function connectionFailure(error) {
  const code = error?.cause?.code
  if (code === 'ECONNREFUSED') return 'refused'
  if (code === 'ECONNRESET' || code === 'UND_ERR_SOCKET' || code === 'EPIPE') return 'reset'
  return null
}

export async function call(base, method, path, body) {
  let res
  for (let attempt = 0; ; attempt++) {
    try {
      res = await fetch(base + path, {
        method,
        headers: body ? { 'content-type': 'application/json' } : {},
        body: body ? JSON.stringify(body) : undefined,
      })
      break
    } catch (error) {
      const failure = connectionFailure(error)
      const retry = failure === 'refused' || (failure === 'reset' && method === 'GET')
      if (!retry || attempt >= CONNECTION_RETRIES) {
        throw new Error(`${method} ${path}: ${error.message}${failure ? ` (connection ${failure})` : ''}`, { cause: error })
      }
      await sleep(200 * (attempt + 1))
    }
  }
  const json = await res.json().catch(() => ({}))
  if (!res.ok) {
    const v = json.value || {}
    throw new Error(`${method} ${path}: ${v.error || res.status} ${v.message || ''}`)
  }
  return json.value
}

export async function newSession(driver, { binary, args = ['--automation'] }) {
  const value = await call(driver.base, 'POST', '/session', {
    capabilities: {
      alwaysMatch: {
        browserName: 'orvex-client',
        'webkitgtk:browserOptions': { binary, args },
      },
    },
  })
  const base = `${driver.base}/session/${value.sessionId}`
  const session = {
    id: value.sessionId,
    get: (path) => call(base, 'GET', path),
    post: (path, body = {}) => call(base, 'POST', path, body),
    url: () => call(base, 'GET', '/url'),
    execute: (script, args = []) => call(base, 'POST', '/execute/sync', { script, args }),
    executeAsync: (script, args = []) => call(base, 'POST', '/execute/async', { script, args }),
    handles: () => call(base, 'GET', '/window/handles'),
    screenshot: async () => Buffer.from(await call(base, 'GET', '/screenshot'), 'base64'),
    close: () => call(base, 'DELETE', ''),
  }
  await session.post('/timeouts', { script: 10000, pageLoad: 15000 })
  return session
}

// Waits until `check()` returns a truthy value, or returns the last value after the time is up.
// How long a journey waits for a page to finish loading. A shared two-core machine under a full
// build can take well over five seconds, and since the page entry starts the UI's code after the
// load event, nothing else waits for the load on a journey's behalf.
export const PAGE_LOAD_TIMEOUT = 30000

export async function waitFor(check, { timeout = 5000, interval = 100 } = {}) {
  const end = Date.now() + timeout
  let last
  while (Date.now() < end) {
    try {
      last = await check()
      if (last) return last
    } catch (error) {
      last = error
    }
    await sleep(interval)
  }
  return last
}
