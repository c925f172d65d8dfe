import { spawn, type ChildProcess } from 'node:child_process'
import { E2E } from './env'

export interface SandboxOptions {
  /** Database file; default an in-memory database that ends with the process. */
  db?: string
}

/** A sandbox service process on the journeys' service port. */
export class Sandbox {
  private process: ChildProcess | undefined
  private output = ''

  constructor(private readonly options: SandboxOptions = {}) {}

  get origin(): string {
    return E2E.serviceOrigin
  }

  async start(): Promise<void> {
    if (this.process) throw new Error('sandbox already running')
    const args = ['--sandbox', '--seed', '--db', this.options.db ?? ':memory:', '--port', String(E2E.servicePort)]
    const child = spawn(E2E.sandboxBin, args, { stdio: ['ignore', 'pipe', 'pipe'] })
    this.process = child
    // Never leave a sandbox behind when the run itself dies.
    const killOnExit = () => child.kill('SIGKILL')
    process.once('exit', killOnExit)
    child.once('exit', () => process.off('exit', killOnExit))
    child.stdout?.on('data', (chunk) => (this.output += chunk))
    child.stderr?.on('data', (chunk) => (this.output += chunk))
    const deadline = Date.now() + 20_000
    for (;;) {
      if (child.exitCode !== null) throw new Error(`sandbox exited (${child.exitCode}):\n${this.output}`)
      try {
        const response = await fetch(`${this.origin}/api/health`)
        if (response.ok) return
      } catch {
        // not listening yet
      }
      if (Date.now() > deadline) throw new Error(`sandbox did not answer /api/health:\n${this.output}`)
      await new Promise((resolve) => setTimeout(resolve, 100))
    }
  }

  async stop(): Promise<void> {
    const child = this.process
    this.process = undefined
    if (!child || child.exitCode !== null) return
    const exited = new Promise((resolve) => child.once('exit', resolve))
    child.kill('SIGTERM')
    const timer = setTimeout(() => child.kill('SIGKILL'), 5_000)
    await exited
    clearTimeout(timer)
  }

  /** Calls the sandbox directly (control endpoints, logins). */
  async call<T = unknown>(path: string, init: { method?: string; body?: unknown; token?: string } = {}): Promise<T> {
    const headers: Record<string, string> = {}
    if (init.body !== undefined) headers['Content-Type'] = 'application/json'
    if (init.token) headers.Authorization = `Bearer ${init.token}`
    const response = await fetch(this.origin + path, {
      method: init.method ?? (init.body === undefined ? 'GET' : 'POST'),
      headers,
      body: init.body === undefined ? undefined : JSON.stringify(init.body),
    })
    const text = await response.text()
    if (!response.ok) throw new Error(`${init.method ?? 'GET'} ${path} answered ${response.status}: ${text}`)
    return (text ? JSON.parse(text) : null) as T
  }
}
