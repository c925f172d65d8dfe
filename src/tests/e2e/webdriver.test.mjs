// The WebDriver client's handling of dropped connections, against a local stand-in for the driver.
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { test } from 'node:test'
import { call } from './webdriver.mjs'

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
