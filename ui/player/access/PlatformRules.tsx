import { useCallback, useEffect, useState } from 'react'
import { apiRequest } from '../../foundation/api'
import { Button, Dialog } from '../../foundation/components'
import { RULES, SMS_DIALOG } from './messages'
import { hasStatus, isAbort } from './outcome'

interface Rules {
  serviceGuidance: string
  acceptanceHours: number
  allowCancel: boolean
  afterSaleDays: number
  disciplineGuidance: string
}

function readRules(value: unknown): Rules {
  const record = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>
  const text = (field: unknown) => (typeof field === 'string' ? field : '')
  const count = (field: unknown) => (typeof field === 'number' && Number.isFinite(field) ? field : 0)
  return {
    serviceGuidance: text(record.serviceGuidance),
    acceptanceHours: count(record.acceptanceHours),
    allowCancel: record.allowCancel === true,
    afterSaleDays: count(record.afterSaleDays),
    disciplineGuidance: text(record.disciplineGuidance),
  }
}

type Load = { state: 'loading' } | { state: 'failed'; message: string } | { state: 'ready'; rules: Rules }

/** The platform's current service rules, read once each time the view is shown. */
export function PlatformRules() {
  const [load, setLoad] = useState<Load>({ state: 'loading' })
  const [attempt, setAttempt] = useState(0)

  useEffect(() => {
    const controller = new AbortController()
    setLoad({ state: 'loading' })
    apiRequest('/api/platform/rules', { signal: controller.signal }).then(
      (answer) => {
        if (!controller.signal.aborted) setLoad({ state: 'ready', rules: readRules(answer) })
      },
      (error: unknown) => {
        if (controller.signal.aborted || isAbort(error)) return
        // A lost connection has no service text worth showing.
        setLoad({ state: 'failed', message: hasStatus(error) ? (error as Error).message || RULES.failed : RULES.failed })
      },
    )
    return () => controller.abort()
  }, [attempt])

  const retry = useCallback(() => setAttempt((n) => n + 1), [])

  if (load.state === 'loading') return <p className="access-rules__status" role="status">{RULES.loading}</p>
  if (load.state === 'failed') {
    return (
      <div className="access-rules__status">
        <p role="alert">{load.message}</p>
        <Button onClick={retry}>{RULES.retry}</Button>
      </div>
    )
  }
  const { rules } = load
  return (
    <article className="access-rules">
      <h3>{RULES.heading}</h3>
      <section>
        <h4>1. 服务范围</h4>
        <p className="access-rules__text">{rules.serviceGuidance}</p>
      </section>
      <section>
        <h4>2. 履约与验收</h4>
        <p>
          打手开始服务后更新进度，提交凭证后由客户验收。
          {rules.acceptanceHours ? `提交后 ${rules.acceptanceHours} 小时未处理将自动验收。` : '当前由客户手动确认验收。'}
        </p>
      </section>
      <section>
        <h4>3. 取消与售后</h4>
        <p>
          {rules.allowCancel ? '服务开始前可按订单规则取消已付款订单。' : '已付款订单需提交售后申请。'}
          {rules.afterSaleDays ? `验收后 ${rules.afterSaleDays} 天内可申请退款。` : '平台未设置验收后的退款申请时限。'}
          具体订单沿用下单时的约定。
        </p>
      </section>
      <section>
        <h4>4. 违规处理与申诉</h4>
        <p className="access-rules__text">{rules.disciplineGuidance}</p>
      </section>
    </article>
  )
}

export function AgreementDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Dialog
      open={open}
      title={RULES.dialogTitle}
      onClose={onClose}
      closeOnBackdrop
      closeButton={SMS_DIALOG.close}
      className="access-dialog--wide"
      footer={<Button variant="primary" onClick={onClose}>{RULES.read}</Button>}
    >
      {open ? <PlatformRules /> : null}
    </Dialog>
  )
}
