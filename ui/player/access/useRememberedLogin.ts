import { useCallback, useEffect, useRef, useState } from 'react'
import { hasShell } from '../../foundation/native'
import { LOGIN_STORAGE_WARNING, LOGIN_STORAGE_WARNING_KEY, REMEMBER } from './messages'
import { clearRememberedLogin, loadRememberedLogin, saveRememberedLogin, type SavedPair } from './remembered'

export interface RememberedLogin {
  /** The row is shown: inside the shell, while reading, and once the store says it is supported. */
  available: boolean
  ticked: boolean
  reading: boolean
  clearing: boolean
  /** The load failed; the row offers to clear what is stored. */
  loadFailed: boolean
  error: string
  /** The pair last loaded or saved, while it is known to be stored. */
  saved: SavedPair | null
  tick: (wanted: boolean) => void
  clear: () => void
  /** Saves the pair after a successful login when the box is ticked; never fails. */
  commit: (pair: SavedPair, accountId: unknown) => Promise<void>
}

function writeStorageWarning(accountId: unknown) {
  try {
    sessionStorage.setItem(LOGIN_STORAGE_WARNING_KEY, JSON.stringify({ accountId, message: LOGIN_STORAGE_WARNING }))
  } catch {
    // Without a session store the warning cannot travel; the login goes on regardless.
  }
}

/** The remembered login of the native shell, read once when the view opens. */
export function useRememberedLogin(onLoaded: (pair: SavedPair) => void): RememberedLogin {
  const [inShell] = useState(hasShell)
  const [supported, setSupported] = useState(inShell)
  const [ticked, setTicked] = useState(false)
  const [reading, setReading] = useState(inShell)
  const [clearing, setClearing] = useState(false)
  const [loadFailed, setLoadFailed] = useState(false)
  const [error, setError] = useState('')
  const [saved, setSaved] = useState<SavedPair | null>(null)
  const clearingRef = useRef(false)
  const onLoadedRef = useRef(onLoaded)
  onLoadedRef.current = onLoaded

  useEffect(() => {
    if (!inShell) return
    let open = true
    setReading(true)
    loadRememberedLogin().then(
      (loaded) => {
        if (!open) return
        setReading(false)
        setSupported(loaded.supported)
        if (loaded.supported && loaded.credentials) {
          setSaved(loaded.credentials)
          setTicked(true)
          onLoadedRef.current(loaded.credentials)
        }
      },
      () => {
        if (!open) return
        setReading(false)
        setLoadFailed(true)
        setError(REMEMBER.loadFailed)
      },
    )
    return () => {
      open = false
    }
  }, [inShell])

  const clear = useCallback((restoreTick = false) => {
    if (clearingRef.current) return
    clearingRef.current = true
    setClearing(true)
    setTicked(false)
    setError('')
    clearRememberedLogin().then(
      () => {
        setSaved(null)
        setLoadFailed(false)
      },
      () => {
        // The pair is still stored: show it as such so that unticking again retries.
        if (restoreTick) setTicked(true)
        setError(REMEMBER.clearFailed)
      },
    ).finally(() => {
      clearingRef.current = false
      setClearing(false)
    })
  }, [])

  const tick = useCallback((wanted: boolean) => {
    if (wanted) {
      setTicked(true)
      return
    }
    clear(true)
  }, [clear])

  const available = inShell && supported
  const commit = useCallback(async (pair: SavedPair, accountId: unknown) => {
    if (!available || !ticked) return
    try {
      await saveRememberedLogin(pair)
      setSaved(pair)
    } catch {
      writeStorageWarning(accountId)
    }
  }, [available, ticked])

  return { available, ticked, reading, clearing, loadFailed, error, saved, tick, clear: () => clear(false), commit }
}
