// What the real-shell journey files share: checks, the sandbox process, a shell per launch and
// the run loop with its closing lines.
import { spawn } from 'node:child_process'
import { createServer } from 'node:net'
import { setTimeout as sleep } from 'node:timers/promises'
import { isDeepStrictEqual } from 'node:util'
import { newSession, PAGE_LOAD_TIMEOUT, waitFor } from './webdriver.mjs'

export function assert(condition, what) {
  if (!condition) throw new Error(what)
}

export function assertEqual(actual, expected, what) {
  if (!isDeepStrictEqual(actual, expected)) {
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`)
  }
}

export async function freePort() {
  const server = createServer()
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  await new Promise((resolve) => server.close(resolve))
  return port
}

async function portInUse(port) {
  try {
    // A refusal comes at once; the time allowed is for a loaded machine's first fetch, which
    // loads the HTTP client itself.
    await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(5000) })
    return true
  } catch (error) {
    return error?.cause?.code !== 'ECONNREFUSED'
  }
}

/**
 * Starts the sandbox on 127.0.0.1:`port` (plus its TLS listener when `tls` is given) and waits
 * for /api/health. Refuses ports something else already listens on, so a journey never talks to
 * a stranger.
 *   tls      { port, cert, key }
 *   releases folder the sandbox publishes releases from
 */
export async function startSandbox(bin, { port, seed = true, releases, tls }) {
  for (const taken of tls ? [port, tls.port] : [port]) {
    assert(!(await portInUse(taken)), `port ${taken} on 127.0.0.1 is already in use`)
  }
  const child = spawn(bin, [
    '--sandbox', ...(seed ? ['--seed'] : []), '--db', ':memory:', '--port', String(port),
    ...(releases ? ['--releases', releases] : []),
    ...(tls ? ['--tls-port', String(tls.port), '--tls-cert', tls.cert, '--tls-key', tls.key] : []),
  ], { stdio: ['ignore', 'pipe', 'pipe'] })
  let output = ''
  child.stdout.on('data', (chunk) => (output += chunk))
  child.stderr.on('data', (chunk) => (output += chunk))
  // Never leave a sandbox behind when the run itself dies.
  process.once('exit', () => child.kill('SIGKILL'))
  const stop = async () => {
    if (child.exitCode !== null) return
    child.kill('SIGTERM')
    await Promise.race([new Promise((resolve) => child.once('exit', resolve)), sleep(5000)])
    if (child.exitCode === null) child.kill('SIGKILL')
  }
  for (let i = 0; i < 200; i++) {
    if (child.exitCode !== null) throw new Error(`sandbox exited (${child.exitCode}): ${output}`)
    try {
      if ((await fetch(`http://127.0.0.1:${port}/api/health`)).ok) return { stop }
    } catch {}
    await sleep(100)
  }
  await stop()
  throw new Error(`sandbox did not answer: ${output}`)
}

/**
 * Launches a fresh shell through the driver, by default waits for its start page, runs `run`
 * with it and closes it whatever happened.
 */
export async function withShell(driver, binary, run, { awaitStartPage = true } = {}) {
  const shell = await newSession(driver, { binary })
  try {
    if (awaitStartPage) {
      // The shell starts its first page once its navigation rules are in place: until then the
      // view shows an empty about:blank that is already "complete".
      const ready = await waitFor(async () => (await shell.execute('return location.href !== "about:blank" && document.readyState')) === 'complete', { timeout: PAGE_LOAD_TIMEOUT })
      assert(ready === true, 'the start page never finished loading')
    }
    await run(shell)
  } finally {
    await shell.close().catch(() => {})
  }
}

/** Calls the bridge from the page; answers { value } or { error } (the rejection text). */
export const invoke = (shell, command, args) =>
  shell.executeAsync(
    `const [command, args, done] = arguments;
     window.orvexShell.invoke(command, args).then((value) => done({ value }), (error) => done({ error }))`,
    [command, args ?? null],
  )

/**
 * Runs the journeys in order and ends the process with their tally. A failing journey does not
 * stop the others; a failing `setup` fails the run; `cleanup` always runs.
 *   setup()            before the first journey
 *   before(name)       before each journey, outside its own pass/fail (an error ends the run)
 *   run(journey, name) how to run one journey (default: call it)
 *   only               run only the journeys whose name contains this text
 */
export async function runJourneys(journeys, { setup, before, run = (journey) => journey(), only = '', cleanup } = {}) {
  let passed = 0, failed = 0
  try {
    let ready = true
    if (setup) {
      try {
        await setup()
      } catch (error) {
        ready = false
        failed++
        console.log(`FAIL  the journeys could not run\n      ${error.message}`)
      }
    }
    for (const [name, journey] of ready ? Object.entries(journeys) : []) {
      if (!name.includes(only)) continue
      if (before) await before(name)
      try {
        await run(journey, name)
        passed++
        console.log(`ok    ${name}`)
      } catch (error) {
        failed++
        console.log(`FAIL  ${name}\n      ${error.message}`)
        if (process.env.ORVEX_JOURNEY_TRACE) console.log(error.stack, error.cause)
      }
    }
  } finally {
    if (cleanup) await cleanup()
  }
  console.log(`${passed} passed, ${failed} failed`)
  process.exit(failed ? 1 : 0)
}
