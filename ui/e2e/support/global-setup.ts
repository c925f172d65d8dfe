import { serveStatic } from './static-server.mjs'
import { E2E } from './env'

// One static server for the whole run; each journey file starts its own sandbox.
export default async function setup() {
  const server = await serveStatic({ root: E2E.uiDist, port: E2E.uiPort, serviceOrigin: E2E.serviceOrigin })
  return () => server.close()
}
