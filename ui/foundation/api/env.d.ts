interface ImportMetaEnv {
  readonly VITE_ORVEX_SERVICE_ORIGIN?: string
  readonly VITE_ORVEX_VERSION?: string
}
