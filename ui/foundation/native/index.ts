// The one door to the native shell. Outside the shell (a plain browser, tests) every call
// answers "no shell" instead of failing on a missing global.

type InvokeArgs = Record<string, unknown>

interface ShellBridge {
  invoke(command: string, args?: InvokeArgs): Promise<unknown>
}

declare global {
  interface Window {
    orvexShell?: ShellBridge
  }
}

/** Raised by `invokeShell` when the page does not run inside the native shell. */
export class NoShellError extends Error {
  override name = 'NoShellError'
  constructor() {
    super('当前环境不是客户端软件')
  }
}

/** A command the shell refused; `message` is the shell's complete Chinese text. */
export class ShellCommandError extends Error {
  override name = 'ShellCommandError'
}

function bridge(): ShellBridge | undefined {
  if (typeof window === 'undefined') return undefined
  const candidate = window.orvexShell
  return candidate && typeof candidate.invoke === 'function' ? candidate : undefined
}

/** True when the shell's bridge is present in this page. */
export function hasShell(): boolean {
  return bridge() !== undefined
}

/** True inside the shell when the web view presents itself as Windows. */
export function isNativeWindows(): boolean {
  return hasShell() && typeof navigator !== 'undefined' && /windows nt/i.test(navigator.userAgent)
}

/**
 * Calls a shell command. Rejects with `NoShellError` outside the shell, and with
 * `ShellCommandError` carrying the shell's text when the command is refused.
 * `args.onProgress`, when a function, receives the command's progress events.
 */
export async function invokeShell<T = unknown>(command: string, args?: InvokeArgs): Promise<T> {
  const shell = bridge()
  if (!shell) throw new NoShellError()
  try {
    return (await shell.invoke(command, args)) as T
  } catch (error) {
    if (typeof error === 'string') throw new ShellCommandError(error)
    if (error instanceof Error) throw error
    throw new ShellCommandError(String(error))
  }
}
