interface ImportMetaEnv {
  readonly VITE_ORVEX_SERVICE_ORIGIN?: string
  readonly VITE_ORVEX_VERSION?: string
  /** Hosts of the payment provider's page-pay gateway (live, sandbox), space or comma separated. */
  readonly VITE_ORVEX_PAY_GATEWAY_HOSTS?: string
}
