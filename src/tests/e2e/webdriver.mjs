// A small WebDriver client over plain HTTP, enough to drive the shell through WebKitWebDriver.
import { spawn, spawnSync } from 'node:child_process'
import { setTimeout as sleep } from 'node:timers/promises'

export async function startDriver({ port, env }) {
  const driver = { base: `http://127.0.0.1:${port}`, port, env, child: null, output: '', recent: '' }
  await launchDriver(driver)
  driver.stop = () => stopProcess(driver.child)
  return driver
}

async function launchDriver(driver) {
  const child = spawn('WebKitWebDriver', [`--port=${driver.port}`], { env: driver.env, stdio: ['ignore', 'ignore', 'pipe'] })
  driver.child = child
  driver.output = ''
  // The shell inherits the driver's stderr, so this holds the shell's warnings too (the end only).
  // `recent` is what came since the last session request.
  child.stderr.on('data', (chunk) => {
    driver.output = (driver.output + chunk).slice(-16000)
    driver.recent = (driver.recent + chunk).slice(-16000)
  })
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${driver.output}`)
    try {
      const res = await fetch(`${driver.base}/status`)
      if (res.ok) return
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

export async function call(base, method, path, body, { timeout } = {}) {
  let res
  for (let attempt = 0; ; attempt++) {
    try {
      res = await fetch(base + path, {
        method,
        headers: body ? { 'content-type': 'application/json' } : {},
        body: body ? JSON.stringify(body) : undefined,
        signal: timeout ? AbortSignal.timeout(timeout) : undefined,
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

// How long a new session may take: the shell's start and the driver reaching it, on a loaded
// machine. The driver itself waits without end when the shell exits before it is reached or
// never opens the automation port the driver chose for it.
export const SESSION_TIMEOUT = 90000

// What the shell says when it cannot open its window on the display.
const NO_DISPLAY = '无法打开图形界面'

export async function newSession(driver, { binary, args = ['--automation'], timeout = SESSION_TIMEOUT }) {
  const request = {
    capabilities: {
      alwaysMatch: {
        browserName: 'orvex-client',
        'webkitgtk:browserOptions': { binary, args },
      },
    },
  }
  let value
  driver.recent = ''
  try {
    value = await call(driver.base, 'POST', '/session', request, { timeout })
  } catch (error) {
    if (error.cause?.name !== 'TimeoutError' || !driver.child) throw error
    // A shell that died is a fault of the shell and fails the journey, unless it said that it
    // could not reach the X display: that is the test machine's Xvfb, not the shell. One still
    // running that the driver never reached is the driver's hand-over failing. Either of those
    // is said, and tried once more with a fresh driver.
    const stuck = shellState(driver)
    const report = `${stuck.text}\n      driver and shell output (end):\n${indent(driver.output.slice(-4000))}`
    if (!stuck.running && !driver.recent.includes(NO_DISPLAY)) {
      throw new Error(`POST /session: no session after ${timeout / 1000} s and the shell is gone\n${report}`)
    }
    const why = stuck.running ? 'with the shell running' : 'the shell found no display'
    console.log(`note  POST /session: no session after ${timeout / 1000} s, ${why}; a fresh driver tries again\n${report}`)
    for (const pid of stuck.pids) try { process.kill(pid, 'SIGKILL') } catch {}
    await stopProcess(driver.child)
    await launchDriver(driver)
    value = await call(driver.base, 'POST', '/session', request, { timeout })
  }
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

const indent = (text) => text.split('\n').map((line) => `      ${line}`).join('\n')

// The driver's descendants (the shell, or a wrapper and its shell) with their state; for each
// process still running, whether its automation port is open and where its main thread is.
function shellState(driver) {
  const table = spawnSync('ps', ['-e', '-o', 'pid=,ppid=,stat=,etimes=,args='], { encoding: 'utf8' }).stdout ?? ''
  const rows = table.split('\n').map((line) => line.trim().match(/^(\d+)\s+(\d+)\s+(\S+)\s+(\d+)\s+(.*)$/)).filter(Boolean)
  const family = new Set([driver.child.pid])
  for (let grew = true; grew;) {
    grew = false
    for (const [, pid, ppid] of rows) if (family.has(Number(ppid)) && !family.has(Number(pid))) family.add(Number(pid)), (grew = true)
  }
  family.delete(driver.child.pid)
  const lines = []
  const pids = []
  let running = false
  for (const [, pid, , stat, seconds, args] of rows) {
    if (!family.has(Number(pid))) continue
    pids.push(Number(pid))
    lines.push(`${pid} ${stat} ${seconds}s ${args}`)
    if (stat.startsWith('Z')) continue
    running = true
    const env = spawnSync('sh', ['-c', `tr '\\0' '\\n' < /proc/${pid}/environ`], { encoding: 'utf8' }).stdout ?? ''
    const address = env.match(/^WEBKIT_INSPECTOR_SERVER=(.*)$/m)?.[1]
    if (address) {
      const listeners = spawnSync('ss', ['-Hltnp', `sport = :${address.split(':').pop()}`], { encoding: 'utf8' }).stdout?.trim()
      lines.push(`  automation port ${address}: ${listeners || 'nothing listens'}`)
      const stack = spawnSync('timeout', ['30', 'gdb', '-p', pid, '-batch', '-ex', 'thread apply 1 bt 25'], { encoding: 'utf8' }).stdout ?? ''
      lines.push(...stack.split('\n').filter((line) => /^#\d/.test(line)).map((line) => `  ${line.slice(0, 160)}`))
    }
  }
  return { running, pids, text: indent(lines.length ? `driver's processes:\n${lines.join('\n')}` : 'the driver has no child process') }
}
