import { useCallback, useRef, useState, type ChangeEvent, type FormEvent } from 'react'
import { apiRequest, setSessionToken } from '../../foundation/api'
import { Button, Checkbox, Field, TextInput } from '../../foundation/components'
import { ContentImage, contentImageUrl, useSiteSection } from '../../foundation/content'
import { UpdateControl } from '../../foundation/update'
import { REMEMBER, TEXT } from './messages'
import { loginFailureText, readAuthAnswer, USERNAME_PATTERN, type AuthAnswer } from './outcome'
import { AgreementDialog } from './PlatformRules'
import { QuickAccounts } from './QuickAccounts'
import type { SavedPair } from './remembered'
import { SandboxStrip } from './SandboxStrip'
import { SmsCodeField, type CodeProof } from './SmsCodeField'
import { SmsLoginDialog } from './SmsLoginDialog'
import { useRememberedLogin, type RememberedLogin } from './useRememberedLogin'
import './access.css'

export interface AccessViewProps {
  workspace: 'user'
  /** Hands over to the session gate once the token is stored. */
  enter: () => void
}

type Mode = 'login' | 'register'

/** What the player workspace shows while nobody is signed in. */
export function AccessView({ enter }: AccessViewProps) {
  const brand = useSiteSection('brand')
  const caption = useSiteSection('user-login')
  const [mode, setMode] = useState<Mode>('login')
  const [username, setUsername] = useState('')
  const [password, setPassword] = useState('')
  const [name, setName] = useState('')
  const [phone, setPhone] = useState('')
  const [proof, setProof] = useState<CodeProof | null>(null)
  const [error, setError] = useState('')
  const [running, setRunning] = useState(false)
  const [filling, setFilling] = useState(false)
  const [smsOpen, setSmsOpen] = useState(false)
  const [agreementOpen, setAgreementOpen] = useState(false)
  const runningRef = useRef(false)
  // Once the user typed, filled or toggled, a late remembered pair must not overwrite the form.
  const edited = useRef(false)

  const remembered = useRememberedLogin(useCallback((pair: SavedPair) => {
    if (edited.current) return
    setUsername(pair.username)
    setPassword(pair.password)
  }, []))

  const signIn = useCallback(async (answer: AuthAnswer, remember?: SavedPair) => {
    if (!answer.token) {
      setMode('login')
      setError(TEXT.accountCreated)
      return
    }
    if (remember) await remembered.commit(remember, answer.user?.id)
    setSessionToken(answer.token)
    enter()
  }, [enter, remembered])

  /** Runs one login-like request at a time and hands its answer over. */
  const attempt = useCallback(async (send: () => Promise<unknown>, remember?: SavedPair) => {
    if (runningRef.current) return
    runningRef.current = true
    setRunning(true)
    setError('')
    try {
      await signIn(readAuthAnswer(await send()), remember)
    } catch (failure) {
      setError(loginFailureText(failure))
    } finally {
      runningRef.current = false
      setRunning(false)
    }
  }, [signIn])

  function submitLogin(event: FormEvent) {
    event.preventDefault()
    if (remembered.reading || remembered.clearing || filling) return
    const pair = { username, password }
    void attempt(() => apiRequest('/api/auth/login', { method: 'POST', body: { ...pair, role: 'user' } }), pair)
  }

  function submitRegister(event: FormEvent) {
    event.preventDefault()
    if (runningRef.current) return
    if (!proof) {
      setError(TEXT.proofMissing)
      return
    }
    void attempt(() => apiRequest('/api/auth/register', {
      method: 'POST',
      body: { name, username, password, phone: phone.trim(), challengeId: proof.challengeId, code: proof.code, role: 'user' },
    }))
  }

  function toggleMode() {
    edited.current = true
    setProof(null)
    setError('')
    const next: Mode = mode === 'login' ? 'register' : 'login'
    setMode(next)
    const restore = next === 'login' && remembered.ticked ? remembered.saved : null
    setUsername(restore?.username ?? '')
    setPassword(restore?.password ?? '')
  }

  const onQuickFill = useCallback((pair: SavedPair) => {
    edited.current = true
    setUsername(pair.username)
    setPassword(pair.password)
    setMode('login')
    setError('')
  }, [])

  const onSandboxError = useCallback((text: string) => setError(text), [])

  // Typed credentials win over a remembered login that arrives later.
  const typeUsername = (event: ChangeEvent<HTMLInputElement>) => {
    edited.current = true
    setUsername(event.target.value)
  }
  const typePassword = (event: ChangeEvent<HTMLInputElement>) => {
    edited.current = true
    setPassword(event.target.value)
  }

  const busyRemembering = remembered.reading || remembered.clearing
  const loginMode = mode === 'login'

  return (
    <main className="access" aria-label="登录与注册">
      <section className="access__art">
        <ContentImage value={caption.image} alt="" className="access__image" />
        <div className="access__brand">
          <img src={contentImageUrl(brand.logo)} alt="" className="access__logo" />
          <div>
            <strong>{brand.name}</strong>
            <span>{brand.englishName}</span>
          </div>
        </div>
        <div className="access__caption">
          {caption.tag ? <span className="access__tag">{caption.tag}</span> : null}
          {caption.title ? <p className="access__caption-title">{caption.title}</p> : null}
          {caption.subtitle ? <p>{caption.subtitle}</p> : null}
        </div>
      </section>

      <section className="access__panel">
        <p className="access__kicker">{TEXT.kicker}</p>
        <h1 className="access__title">
          {TEXT.title}
          <span>{loginMode ? TEXT.loginMode : TEXT.registerMode}</span>
        </h1>
        <p className="access__intro">{loginMode ? TEXT.loginIntro : TEXT.registerIntro}</p>

        {loginMode ? (
          <form className="access-form" onSubmit={submitLogin} aria-label="账号密码登录">
            <Field label="账号" required>
              <TextInput
                value={username}
                onChange={typeUsername}
                maxLength={40}
                placeholder="输入账号"
                autoComplete="username"
                required
              />
            </Field>
            <Field label="密码" required>
              <TextInput
                type="password"
                value={password}
                onChange={typePassword}
                placeholder="输入密码"
                autoComplete="current-password"
                required
              />
            </Field>
            {remembered.available ? <RememberRow remembered={remembered} running={running} /> : null}
            <Button type="submit" variant="primary" disabled={running || busyRemembering || filling}>
              {running ? TEXT.waiting : TEXT.submitLogin}
            </Button>
          </form>
        ) : (
          <form className="access-form" onSubmit={submitRegister} aria-label="注册新账号">
            <Field label="昵称" required>
              <TextInput value={name} onChange={(event) => setName(event.target.value)} maxLength={20} placeholder="输入昵称" required />
            </Field>
            <Field label="账号" required>
              <TextInput
                value={username}
                onChange={typeUsername}
                minLength={3}
                maxLength={40}
                pattern={USERNAME_PATTERN}
                placeholder="3–40位字母、数字或 _ . @ -"
                autoComplete="username"
                required
              />
            </Field>
            <Field label="密码" required>
              <TextInput
                type="password"
                value={password}
                onChange={typePassword}
                minLength={8}
                placeholder="输入密码"
                autoComplete="new-password"
                required
              />
            </Field>
            <Field label="手机号码" required>
              <TextInput
                type="tel"
                value={phone}
                onChange={(event) => setPhone(event.target.value.trim())}
                maxLength={14}
                placeholder="输入中国大陆手机号"
                autoComplete="tel"
                required
              />
            </Field>
            <SmsCodeField
              label="短信验证码"
              endpoint="/api/auth/register/challenge"
              role="user"
              phone={phone}
              canRequest={phone.length > 0}
              disabled={running}
              onProof={setProof}
            />
            <p className="access-form__note">{TEXT.registerHint}</p>
            <Button type="submit" variant="primary" disabled={running || !proof}>
              {running ? TEXT.waiting : TEXT.submitRegister}
            </Button>
          </form>
        )}

        <div className="access__links">
          <Button variant="ghost" onClick={() => setSmsOpen(true)} disabled={running}>{TEXT.smsLogin}</Button>
          <Button variant="ghost" onClick={toggleMode} disabled={running || busyRemembering}>
            {loginMode ? TEXT.toRegister : TEXT.toLogin}
          </Button>
          <Button variant="ghost" onClick={() => setAgreementOpen(true)}>{TEXT.agreement}</Button>
        </div>

        {error ? <p className="access__error" role="alert">{error}</p> : null}
        <QuickAccounts onFill={onQuickFill} onFillingChange={setFilling} />
        <UpdateControl compact />
        <SandboxStrip
          disabled={running}
          onError={onSandboxError}
          onChoose={(account) => void attempt(() => apiRequest('/api/dev/login', {
            method: 'POST',
            body: { username: account.username, role: account.role },
          }))}
        />
      </section>

      <SmsLoginDialog
        open={smsOpen}
        onClose={() => setSmsOpen(false)}
        onSignedIn={(answer) => void signIn(answer)}
      />
      <AgreementDialog open={agreementOpen} onClose={() => setAgreementOpen(false)} />
    </main>
  )
}

function RememberRow({ remembered, running }: { remembered: RememberedLogin; running: boolean }) {
  let note: string = REMEMBER.note
  if (remembered.reading) note = REMEMBER.reading
  else if (remembered.clearing) note = REMEMBER.clearing
  return (
    <div className="access-remember">
      <Checkbox
        label={REMEMBER.label}
        checked={remembered.ticked}
        onChange={(event) => remembered.tick(event.target.checked)}
        disabled={remembered.reading || remembered.clearing || running}
      />
      <span className="access-remember__note">{note}</span>
      {remembered.error ? <p className="access-remember__error" role="alert">{remembered.error}</p> : null}
      {remembered.loadFailed ? (
        <Button size="small" onClick={remembered.clear} disabled={remembered.clearing || running}>{REMEMBER.clearButton}</Button>
      ) : null}
    </div>
  )
}
