import { useEffect, useRef, useState, type FormEvent } from 'react'
import { apiRequest } from '../../foundation/api'
import { Button, Dialog, Field, TextInput } from '../../foundation/components'
import { SMS_DIALOG } from './messages'
import { hasStatus, isAbort, readAuthAnswer, USERNAME_PATTERN, type AuthAnswer } from './outcome'
import { SmsCodeField, type CodeProof } from './SmsCodeField'

const DEADLINE_MS = 15_000
// Optional +86, then 1, a digit 3 to 9 and nine more digits.
export const MAINLAND_PHONE = /^(?:\+86)?1[3-9]\d{9}$/

export interface SmsLoginDialogProps {
  open: boolean
  onClose: () => void
  /** Called with an answer that holds a token. */
  onSignedIn: (answer: AuthAnswer) => void
}

export function SmsLoginDialog({ open, onClose, onSignedIn }: SmsLoginDialogProps) {
  const [phone, setPhone] = useState('')
  const [proof, setProof] = useState<CodeProof | null>(null)
  // The proof that the service accepted; the registration step sends it again.
  const [verified, setVerified] = useState<CodeProof | null>(null)
  const [step, setStep] = useState<'phone' | 'register'>('phone')
  const [running, setRunning] = useState(false)
  const [error, setError] = useState('')
  const [resetKey, setResetKey] = useState(0)
  const [name, setName] = useState('')
  const [username, setUsername] = useState('')
  const [password, setPassword] = useState('')
  const [confirmation, setConfirmation] = useState('')
  const request = useRef<AbortController | null>(null)
  const usernameInput = useRef<HTMLInputElement | null>(null)

  // A request still running when the dialog goes away (the workspace opened) is dropped.
  useEffect(() => () => request.current?.abort(), [])
  useEffect(() => {
    if (step === 'register') usernameInput.current?.focus()
  }, [step])

  async function run(step: 'phone' | 'register', send: (signal: AbortSignal) => Promise<unknown>, sentProof: CodeProof) {
    if (request.current) return
    const controller = new AbortController()
    request.current = controller
    setRunning(true)
    setError('')
    try {
      const answer = readAuthAnswer(await send(controller.signal))
      if (controller.signal.aborted) return
      if (step === 'phone' && answer.registrationRequired) {
        setName(`玩家${phone.slice(-4)}`)
        setVerified(sentProof)
        setStep('register')
      } else if (answer.token) {
        onSignedIn(answer)
      } else {
        setError(SMS_DIALOG.unconfirmed)
      }
    } catch (failure) {
      if (controller.signal.aborted && isAbort(failure)) return
      // Without an answer the service may still have acted: never call it a wrong code.
      if (hasStatus(failure)) setError((failure as Error).message)
      else setError(step === 'register' ? SMS_DIALOG.registerUnknown : SMS_DIALOG.loginUnknown)
    } finally {
      if (request.current === controller) {
        request.current = null
        setRunning(false)
      }
    }
  }

  function verify(event: FormEvent) {
    event.preventDefault()
    if (!proof) return
    const sent = proof
    void run('phone', (signal) => apiRequest('/api/auth/sms/login', {
      method: 'POST',
      body: { challengeId: sent.challengeId, code: sent.code, phone, role: 'user', registerWithPassword: true },
      signal,
      timeoutMs: DEADLINE_MS,
    }), sent)
  }

  function register(event: FormEvent) {
    event.preventDefault()
    if (!verified || running) return
    if (password !== confirmation) {
      setError(SMS_DIALOG.mismatch)
      return
    }
    void run('register', (signal) => apiRequest('/api/auth/register', {
      method: 'POST',
      body: {
        challengeId: verified.challengeId, code: verified.code, phone, name, username, password,
        verificationPurpose: 'login', role: 'user',
      },
      signal,
      timeoutMs: DEADLINE_MS,
    }), verified)
  }

  function backToVerify() {
    setStep('phone')
    setProof(null)
    setVerified(null)
    setError('')
    setResetKey((n) => n + 1)
  }

  return (
    <Dialog
      open={open}
      title={step === 'phone' ? SMS_DIALOG.title : SMS_DIALOG.registerTitle}
      onClose={onClose}
      closeOnBackdrop
      closeButton={SMS_DIALOG.close}
      closeDisabled={running}
    >
      <form className="access-form" onSubmit={verify} hidden={step !== 'phone'}>
        <Field label="手机号码" required>
          <TextInput
            type="tel"
            value={phone}
            onChange={(event) => {
              setPhone(event.target.value.trim())
              setError('')
            }}
            maxLength={14}
            placeholder="输入中国大陆手机号"
            autoComplete="tel"
            required
            data-autofocus=""
            disabled={running}
          />
        </Field>
        <SmsCodeField
          label="验证码"
          endpoint="/api/auth/sms/challenge"
          role="user"
          phone={phone}
          canRequest={MAINLAND_PHONE.test(phone)}
          disabled={running || step !== 'phone'}
          onProof={setProof}
          resetKey={resetKey}
        />
        <p className="access-form__note">{SMS_DIALOG.phoneNote}</p>
        {step === 'phone' && error ? <p className="access-form__error" role="alert">{error}</p> : null}
        <Button type="submit" variant="primary" disabled={!proof || running}>
          {running && step === 'phone' ? SMS_DIALOG.verifying : SMS_DIALOG.verify}
        </Button>
      </form>
      {step === 'register' ? (
        <form className="access-form" onSubmit={register}>
          <p className="access-form__note">{SMS_DIALOG.registerNote}</p>
          <Field label="昵称" required>
            <TextInput value={name} onChange={(event) => setName(event.target.value)} maxLength={20} required disabled={running} />
          </Field>
          <Field label="登录账号" required help={SMS_DIALOG.usernameHelp}>
            <TextInput
              ref={usernameInput}
              value={username}
              onChange={(event) => setUsername(event.target.value)}
              minLength={3}
              maxLength={40}
              pattern={USERNAME_PATTERN}
              autoComplete="username"
              required
              disabled={running}
            />
          </Field>
          <Field label="密码" required>
            <TextInput type="password" value={password} onChange={(event) => setPassword(event.target.value)}
              minLength={8} maxLength={256} placeholder="至少8位" autoComplete="new-password" required disabled={running} />
          </Field>
          <Field label="确认密码" required>
            <TextInput type="password" value={confirmation} onChange={(event) => setConfirmation(event.target.value)}
              minLength={8} maxLength={256} placeholder="再输入一次密码" autoComplete="new-password" required disabled={running} />
          </Field>
          {error ? <p className="access-form__error" role="alert">{error}</p> : null}
          <div className="access-form__actions">
            <Button onClick={backToVerify} disabled={running}>{SMS_DIALOG.back}</Button>
            <Button type="submit" variant="primary" disabled={running}>
              {running ? SMS_DIALOG.creating : SMS_DIALOG.create}
            </Button>
          </div>
        </form>
      ) : null}
    </Dialog>
  )
}
