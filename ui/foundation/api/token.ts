// The session token lives in the session store, so it ends with the window and is never
// shared with another one. Only these two functions touch the key.

export const SESSION_TOKEN_KEY = 'orvex:session:user'

export function sessionToken(): string | undefined {
  try {
    return sessionStorage.getItem(SESSION_TOKEN_KEY) || undefined
  } catch {
    return undefined
  }
}

/** Stores the token, or removes it when called without one. */
export function setSessionToken(token?: string | null): void {
  try {
    if (token) sessionStorage.setItem(SESSION_TOKEN_KEY, token)
    else sessionStorage.removeItem(SESSION_TOKEN_KEY)
  } catch {
    // A blocked store behaves as "no session"; nothing else can be done here.
  }
}
