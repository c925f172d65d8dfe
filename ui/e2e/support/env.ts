// Where the journeys find the built UI and the sandbox (set by scripts/test-e2e.sh).
function required(name: string): string {
  const value = process.env[name]
  if (!value) throw new Error(`${name} is not set; run the journeys through scripts/test-e2e.sh`)
  return value
}

const servicePort = Number(process.env.ORVEX_E2E_SERVICE_PORT ?? 18780)

export const E2E = {
  get uiDist() {
    return required('ORVEX_E2E_UI_DIST')
  },
  get sandboxBin() {
    return required('ORVEX_E2E_SANDBOX_BIN')
  },
  uiPort: Number(process.env.ORVEX_E2E_UI_PORT ?? 8743),
  servicePort,
  serviceOrigin: `http://127.0.0.1:${servicePort}`,
  get uiOrigin() {
    return `http://127.0.0.1:${this.uiPort}`
  },
}
