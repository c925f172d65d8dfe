import { useCallback, useEffect, useRef, useState } from 'react'
import { Button } from '../../foundation/components'
import { QUICK } from './messages'
import { fetchQuickAccounts, fillQuickAccount, quickAccountOrigin, type QuickAccount } from './quickAccounts'
import type { SavedPair } from './remembered'

export interface QuickAccountsProps {
  onFill: (pair: SavedPair) => void
  onFillingChange: (filling: boolean) => void
}

/** Test accounts of the developer machine, filled into the form with one press. */
export function QuickAccounts({ onFill, onFillingChange }: QuickAccountsProps) {
  const [origin] = useState(quickAccountOrigin)
  const [accounts, setAccounts] = useState<QuickAccount[]>([])
  const [loading, setLoading] = useState(origin !== undefined)
  const [error, setError] = useState('')
  const [filling, setFilling] = useState(false)
  const [chosen, setChosen] = useState<string | number | null>(null)
  const [filled, setFilled] = useState(false)
  const [attempt, setAttempt] = useState(0)
  const alive = useRef(new AbortController())

  useEffect(() => {
    const controller = new AbortController()
    alive.current = controller
    return () => controller.abort()
  }, [])

  useEffect(() => {
    if (!origin) return
    const controller = new AbortController()
    setLoading(true)
    setError('')
    fetchQuickAccounts(origin, controller.signal).then(
      (list) => {
        if (controller.signal.aborted) return
        setAccounts(list)
        setLoading(false)
      },
      () => {
        if (controller.signal.aborted) return
        setAccounts([])
        setError(QUICK.listFailed)
        setLoading(false)
      },
    )
    return () => controller.abort()
  }, [origin, attempt])

  const fillingRef = useRef(false)
  const choose = useCallback(async (account: QuickAccount) => {
    if (!origin || fillingRef.current) return
    fillingRef.current = true
    setFilling(true)
    onFillingChange(true)
    setChosen(account.id)
    setFilled(false)
    setError('')
    const signal = alive.current.signal
    try {
      const pair = await fillQuickAccount(origin, account.id, signal)
      if (signal.aborted) return
      onFill(pair)
      setFilled(true)
    } catch {
      if (signal.aborted) return
      setError(QUICK.fillFailed)
    } finally {
      fillingRef.current = false
      if (!signal.aborted) {
        setFilling(false)
        onFillingChange(false)
      }
    }
  }, [origin, onFill, onFillingChange])

  if (!origin || (!loading && !error && accounts.length === 0)) return null

  let status: string = QUICK.idle
  if (error) status = error
  else if (loading) status = QUICK.loading
  else if (filling) status = QUICK.filling
  else if (filled) status = QUICK.filled

  return (
    <section className="access-quick" aria-label={QUICK.heading}>
      <header>
        <h2>{QUICK.heading}</h2>
        <span>{QUICK.hint}</span>
      </header>
      {accounts.length > 0 ? (
        <ul>
          {accounts.map((account) => (
            <li key={String(account.id)}>
              <button
                type="button"
                className="access-quick__row"
                aria-label={QUICK.action + account.name}
                aria-pressed={chosen === account.id}
                disabled={filling}
                onClick={() => void choose(account)}
              >
                <span className="access-quick__avatar" aria-hidden="true">{Array.from(account.name)[0] ?? ''}</span>
                <span className="access-quick__name">{account.name}</span>
                <span className="access-quick__username">{account.username}</span>
                <span className="access-quick__action" aria-hidden="true">{QUICK.action}</span>
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <p className={error ? 'access-quick__error' : 'access-quick__status'} role={error ? 'alert' : 'status'}>{status}</p>
      {error === QUICK.listFailed ? <Button size="small" onClick={() => setAttempt((n) => n + 1)}>{QUICK.retry}</Button> : null}
    </section>
  )
}
