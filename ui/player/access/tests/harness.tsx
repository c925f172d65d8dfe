import { render } from '@testing-library/react'
import { vi } from 'vitest'
import { fakeService, type Answer, type SeenRequest } from '../../../test/fakeService'
import { AccessView } from '..'

export type Route = (request: SeenRequest) => Answer | Promise<Answer>

// Nothing of the developer tools answers unless a test says so.
const DEFAULTS: Record<string, Route> = {
  'GET /__orvex/quick-accounts': () => ({ status: 404, text: 'not found' }),
  'GET /api/health': () => ({ body: { ok: true, sandbox: false } }),
}

/** A fake service keyed by "METHOD /path"; unknown paths answer 404. */
export function serve(routes: Record<string, Route> = {}) {
  const service = fakeService((request) => {
    const key = `${request.method} ${new URL(request.url).pathname}`
    const route = routes[key] ?? DEFAULTS[key]
    return route ? route(request) : { status: 404, body: { detail: `no route ${key}` } }
  })
  return {
    ...service,
    bodies: (path: string) => service.seen.filter((r) => new URL(r.url).pathname === path).map((r) => JSON.parse(r.body ?? 'null')),
  }
}

export function renderAccess() {
  const enter = vi.fn()
  const view = render(<AccessView workspace="user" enter={enter} />)
  return { ...view, enter }
}

export type ShellHandler = (args?: Record<string, unknown>) => unknown

/** Puts a fake native shell into the page; a handler that throws a string is a refusal. */
export function installShell(handlers: Record<string, ShellHandler>) {
  const invoke = vi.fn(async (command: string, args?: Record<string, unknown>) => {
    const handler = handlers[command]
    if (!handler) throw '未知的客户端命令'
    return handler(args)
  })
  window.orvexShell = { invoke }
  return invoke
}

export function removeShell() {
  delete window.orvexShell
}

export function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok
    reject = fail
  })
  return { promise, resolve, reject }
}
