// The WebDriver client's handling of dropped connections, against a local stand-in for the driver.
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { spawnSync } from 'node:child_process'
import { test } from 'node:test'
import { chmodSync, existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { call, newSession, startDriver } from './webdriver.mjs'

function listen(handler, port = 0) {
  const server = createServer(handler)
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)))
}

async function freePort() {
  const server = await listen(() => {})
  const { port } = server.address()
  await new Promise((resolve) => server.close(resolve))
  return port
}

test('a command whose connection was refused is sent again once the driver listens', async () => {
  const port = await freePort()
  let received = 0
  const late = new Promise((resolve) => setTimeout(async () => {
    resolve(await listen((req, res) => {
      received += 1
      res.setHeader('content-type', 'application/json')
      res.end(JSON.stringify({ value: req.method }))
    }, port))
  }, 250))
  try {
    assert.equal(await call(`http://127.0.0.1:${port}`, 'POST', '/execute/sync', { script: '' }), 'POST')
    assert.equal(received, 1)
  } finally {
    await new Promise((resolve) => late.then((server) => server.close(resolve)))
  }
})

test('a reset connection is retried for a read but not for a command that may have run', async () => {
  let requests = 0
  const server = await listen((req, res) => {
    requests += 1
    if (requests === 1 || req.method === 'POST') return req.socket.destroy()
    res.setHeader('content-type', 'application/json')
    res.end(JSON.stringify({ value: 'again' }))
  })
  const base = `http://127.0.0.1:${server.address().port}`
  try {
    assert.equal(await call(base, 'GET', '/url'), 'again')
    assert.equal(requests, 2)
    await assert.rejects(call(base, 'POST', '/execute/sync', { script: '' }), /POST \/execute\/sync: .*connection reset/)
    assert.equal(requests, 3)
  } finally {
    server.closeAllConnections()
    await new Promise((resolve) => server.close(resolve))
  }
})

test('a driver that never answers fails with the command named', async () => {
  const port = await freePort()
  await assert.rejects(call(`http://127.0.0.1:${port}`, 'GET', '/url'), /GET \/url: .*connection refused/)
})

// A stand-in WebKitWebDriver, first on PATH. Its POST /session starts a "shell" (a child
// process) and then, as the real driver does when it never reaches the shell, never answers,
// except on a launch after $FAKE_MARK exists.
const FAKE_DRIVER = `#!/usr/bin/env node
const { createServer } = require('node:http')
const { spawn } = require('node:child_process')
const { existsSync, writeFileSync } = require('node:fs')
const port = Number(process.argv.find((a) => a.startsWith('--port=')).slice(7))
const answers = existsSync(process.env.FAKE_MARK)
const json = (res, value) => { res.setHeader('content-type', 'application/json'); res.end(JSON.stringify({ value })) }
createServer((req, res) => {
  if (req.url === '/status') return json(res, { ready: true })
  if (req.url === '/session' && req.method === 'POST') {
    writeFileSync(process.env.FAKE_MARK, '')
    if (answers) return json(res, { sessionId: 's1', capabilities: {} })
    spawn('sh', ['-c', process.env.FAKE_SHELL], { stdio: ['ignore', 'ignore', 'inherit'] })
    return
  }
  json(res, null)
}).listen(port, '127.0.0.1')
`

async function withFakeDriver(shell, run) {
  const dir = mkdtempSync(join(tmpdir(), 'orvex-fake-driver-'))
  const bin = join(dir, 'WebKitWebDriver')
  writeFileSync(bin, FAKE_DRIVER)
  chmodSync(bin, 0o755)
  const env = { ...process.env, PATH: `${dir}:${process.env.PATH}`, FAKE_MARK: join(dir, 'launched'), FAKE_SHELL: shell }
  const path = process.env.PATH
  process.env.PATH = env.PATH  // spawn looks the driver up on the parent's PATH
  let driver
  try {
    driver = await startDriver({ port: await freePort(), env })
    await run(driver, env)
  } finally {
    process.env.PATH = path
    await driver?.stop()
    rmSync(dir, { recursive: true, force: true })
  }
}

test('a session the driver never opens fails when its shell is gone, naming what is known', async () => {
  await withFakeDriver('echo "shell: cannot open display" >&2; exit 3', async (driver, env) => {
    await assert.rejects(newSession(driver, { binary: '/bin/true', timeout: 1500 }),
      (error) => /no session after 1.5 s and the shell is gone/.test(error.message) && /the driver has no child process/.test(error.message))
    assert.ok(existsSync(env.FAKE_MARK))
  })
})

// Asked for again from a fresh driver: a shell that found no display, and one still running that
// the driver never reached (ended with the driver that started it).
for (const { name, shell } of [
  { name: 'a shell that found no display', shell: 'echo "启动澜岳电竞失败：无法打开图形界面（没有可用的显示器）" >&2; exit 1' },
  { name: 'a shell still running that the driver never reached', shell: 'exec sleep 600' },
]) {
  test(`${name} is started again from a fresh driver`, async () => {
    await withFakeDriver(shell, async (driver) => {
      const first = driver.child.pid
      const session = await newSession(driver, { binary: '/bin/true', timeout: 1500 })
      assert.equal(session.id, 's1')
      assert.notEqual(driver.child.pid, first)
      const left = spawnSync('pgrep', ['-f', 'sleep 600']).stdout.toString().trim()
      assert.equal(left, '')
    })
  })
}
