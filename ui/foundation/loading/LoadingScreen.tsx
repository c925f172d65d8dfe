import { useMemo } from 'react'
import { buildVersion, serviceOrigin } from '../api'
import { BRAND_IMAGE, BRAND_NAME, DEFAULT_LOADING_MESSAGE } from './markup'
import './loading.css'

export interface LoadingDiagnostics {
  /** Error code of the failed check (for example "SESSION_CONNECTION"). */
  code?: string
  /** Service origin to show; the built-in one by default. */
  origin?: string
}

export interface LoadingScreenProps {
  message?: string
  /** When not empty the screen is in its error state and shows this text. */
  error?: string
  onRetry?: () => void
  onLogin?: () => void
  diagnostics?: LoadingDiagnostics
}

const deviceTimeFormat = new Intl.DateTimeFormat('zh-CN', {
  year: 'numeric',
  month: '2-digit',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
})

export function formatDeviceTime(date: Date): string {
  return deviceTimeFormat.format(date)
}

function Diagnostics({ code, origin }: LoadingDiagnostics) {
  // The time the screen was drawn, not a ticking clock: it is what the user reports.
  const drawnAt = useMemo(() => formatDeviceTime(new Date()), [])
  const rows: Array<[string, string]> = [
    ['软件版本', buildVersion],
    ['错误编号', code || '—'],
    ['服务地址', origin ?? serviceOrigin],
    ['设备时间', drawnAt],
    ['浏览内核', typeof navigator === 'undefined' ? '' : navigator.userAgent],
  ]
  return (
    <details className="orvex-loading__diagnostics">
      <summary>查看连接信息</summary>
      <dl>
        {rows.map(([label, value]) => (
          <div key={label} className="orvex-loading__row">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </details>
  )
}

/** Full-page stand-in while a workspace loads, checks the account, switches, or failed to. */
export function LoadingScreen({ message = DEFAULT_LOADING_MESSAGE, error, onRetry, onLogin, diagnostics }: LoadingScreenProps) {
  const failed = Boolean(error)
  const brand = (
    <div className="orvex-loading__brand">
      <img className="orvex-loading__logo" src={BRAND_IMAGE} width="56" height="56" alt="" />
      <span className="orvex-loading__name">{BRAND_NAME}</span>
    </div>
  )
  if (!failed) {
    return (
      <div className="orvex-loading" aria-busy="true">
        <div className="orvex-loading__panel" role="status" aria-live="polite">
          {brand}
          <span className="orvex-loading__spinner" aria-hidden="true"></span>
          <p className="orvex-loading__message">{message}</p>
        </div>
      </div>
    )
  }
  return (
    <div className="orvex-loading">
      <div className="orvex-loading__panel" role="alert" aria-live="polite">
        {brand}
        <p className="orvex-loading__error">{error}</p>
        {(onRetry || onLogin) && (
          <div className="orvex-loading__actions">
            {onRetry && (
              <button type="button" className="orvex-loading__button" onClick={onRetry}>
                重新连接
              </button>
            )}
            {onLogin && (
              <button type="button" className="orvex-loading__button orvex-loading__button--secondary" onClick={onLogin}>
                返回登录
              </button>
            )}
          </div>
        )}
        {onLogin && <p className="orvex-loading__hint">连接失败会保留登录状态，也可返回登录后重新登录。</p>}
        {diagnostics && <Diagnostics {...diagnostics} />}
      </div>
    </div>
  )
}
