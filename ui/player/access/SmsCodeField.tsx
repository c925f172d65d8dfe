import { useCallback, useEffect, useRef, useState } from 'react'
import { apiRequest, isLocalBackend } from '../../foundation/api'
import { Button, Field, TextInput } from '../../foundation/components'
import { cooldownText, sentText, SMS } from './messages'
import { hasStatus, isAbort } from './outcome'

export interface CodeProof {
  challengeId: string
  code: string
}

export interface SmsCodeFieldProps {
  label: string
  endpoint: string
  role: string
  phone: string
  /** False while the number cannot be sent to (the request button is then disabled). */
  canRequest: boolean
  disabled?: boolean
  /** Called with the proof, or null, whenever that changes. */
  onProof: (proof: CodeProof | null) => void
  /** Changing it drops the challenge and the typed code, as a new number would. */
  resetKey?: unknown
}

interface Challenge {
  id: string
  context: string
  expiresAt: number
  maskedPhone: string
  testCode?: string
}

const REQUEST_DEADLINE_MS = 15_000
const DEFAULT_RESEND_S = 60
const FAILURE_COOLDOWN_MS = 60_000

/** Full-width digits and the like become plain digits; nothing else survives. */
export function normaliseCode(input: string): string {
  return input.normalize('NFKC').replace(/\D+/g, '').slice(0, 6)
}

function readChallenge(value: unknown, context: string, now: number): Challenge {
  const record = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>
  const seconds = (field: unknown, fallback: number) => (typeof field === 'number' && Number.isFinite(field) ? field : fallback)
  return {
    id: typeof record.challengeId === 'string' ? record.challengeId : '',
    context,
    expiresAt: now + seconds(record.expiresIn, 0) * 1000,
    maskedPhone: typeof record.maskedPhone === 'string' ? record.maskedPhone : '',
    testCode: typeof record.testCode === 'string' && record.testCode ? record.testCode : undefined,
  }
}

/** The shared input that asks an endpoint for a one-time code and yields a proof. */
export function SmsCodeField({ label, endpoint, role, phone, canRequest, disabled = false, onProof, resetKey }: SmsCodeFieldProps) {
  const context = `${endpoint}:${role}:${phone}`
  const [challenge, setChallenge] = useState<Challenge | null>(null)
  const [code, setCode] = useState('')
  const [sending, setSending] = useState(false)
  const [message, setMessage] = useState('')
  const [now, setNow] = useState(() => Date.now())
  // Cooldown end per phone number, kept for as long as the field exists.
  const [cooldowns, setCooldowns] = useState<Record<string, number>>({})
  const request = useRef<AbortController | null>(null)

  const dropChallenge = useCallback(() => {
    request.current?.abort()
    request.current = null
    setSending(false)
    setChallenge(null)
    setCode('')
    setMessage('')
  }, [])

  // A new number (or an explicit reset) starts over; the first render has nothing to drop.
  const seen = useRef({ context, resetKey })
  useEffect(() => {
    if (seen.current.context === context && Object.is(seen.current.resetKey, resetKey)) return
    seen.current = { context, resetKey }
    dropChallenge()
  }, [context, resetKey, dropChallenge])

  useEffect(() => () => request.current?.abort(), [])

  const cooldownEnd = cooldowns[phone] ?? 0
  const cooling = cooldownEnd > now
  const live = challenge !== null && challenge.context === context
  const expired = live && challenge.expiresAt <= now

  // One tick a second while something counts down.
  useEffect(() => {
    if (!live && !cooling) return
    const timer = window.setInterval(() => setNow(Date.now()), 1000)
    return () => window.clearInterval(timer)
  }, [live, cooling])

  const proof = live && !expired && !sending && code.length === 6 ? { challengeId: challenge.id, code } : null
  const proofKey = proof ? `${proof.challengeId}:${proof.code}` : ''
  const onProofRef = useRef(onProof)
  onProofRef.current = onProof
  const reported = useRef<string | null>(null)
  useEffect(() => {
    if (reported.current === proofKey) return
    reported.current = proofKey
    onProofRef.current(proof)
    // proofKey stands for proof
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [proofKey])

  const startCooldown = (number: string, until: number) => setCooldowns((all) => ({ ...all, [number]: until }))

  async function requestCode() {
    if (disabled || !canRequest || sending || cooling) return
    const controller = new AbortController()
    request.current?.abort()
    request.current = controller
    const number = phone
    const requestContext = context
    setMessage('')
    if (challenge) setCode('')
    setSending(true)
    try {
      const answer = await apiRequest(endpoint, {
        method: 'POST',
        body: { phone: number, role },
        signal: controller.signal,
        timeoutMs: REQUEST_DEADLINE_MS,
      })
      if (controller.signal.aborted || request.current !== controller) return
      const started = Date.now()
      const resendAfter = (answer as { resendAfter?: unknown } | null)?.resendAfter
      const wait = typeof resendAfter === 'number' && Number.isFinite(resendAfter) ? resendAfter : DEFAULT_RESEND_S
      startCooldown(number, started + wait * 1000)
      setChallenge(readChallenge(answer, requestContext, started))
      setNow(started)
    } catch (error) {
      if (request.current !== controller) return
      // Only the deadline is a failure; other aborts mean the field moved on.
      if (isAbort(error)) return
      const timedOut = (error as { name?: unknown } | null)?.name === 'TimeoutError'
      const status = hasStatus(error) ? (error as { status: number }).status : undefined
      if (status === 429 || status === undefined) {
        const started = Date.now()
        startCooldown(number, started + FAILURE_COOLDOWN_MS)
        setNow(started)
      }
      setMessage(timedOut || status === undefined ? SMS.unconfirmed : (error as Error).message)
    } finally {
      if (request.current === controller) {
        request.current = null
        setSending(false)
      }
    }
  }

  let buttonText: string = SMS.request
  if (sending) buttonText = SMS.sending
  else if (cooling) buttonText = cooldownText(Math.ceil((cooldownEnd - now) / 1000))
  else if (live) buttonText = SMS.resend

  let status = ''
  if (live && expired) status = SMS.expired
  else if (live && challenge.testCode && isLocalBackend()) status = SMS.testCode + challenge.testCode
  else if (live) status = sentText(challenge.maskedPhone)
  else if (code.length === 6 && !sending && !message) status = SMS.requestFirst

  return (
    <Field label={label} required>
      <div className="access-code">
        <TextInput
          value={code}
          onChange={(event) => setCode(normaliseCode(event.target.value))}
          placeholder={SMS.placeholder}
          inputMode="numeric"
          autoComplete="one-time-code"
          disabled={disabled}
          required
        />
        <Button onClick={() => void requestCode()} disabled={disabled || !canRequest || sending || cooling}>
          {buttonText}
        </Button>
      </div>
      {message ? <p className="access-code__message" role="alert">{message}</p> : null}
      {status ? <p className="access-code__status" role="status">{status}</p> : null}
    </Field>
  )
}
