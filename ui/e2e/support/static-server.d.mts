export function contentSecurityPolicy(serviceOrigin: string): string
export function serveStatic(options: { root: string; port?: number; serviceOrigin: string }): Promise<{
  url: string
  close: () => Promise<void>
}>
