import { useEffect, useState } from 'react'
import { listSandboxAccounts, type SandboxAccount } from '../../foundation/api'
import { Button } from '../../foundation/components'
import { sandboxButton, SANDBOX_STRIP, TEXT } from './messages'
import { hasStatus } from './outcome'

// Both may enter the player workspace.
const PLAYER_ROLES = new Set(['user', 'worker'])

export interface SandboxStripProps {
  disabled: boolean
  onChoose: (account: SandboxAccount) => void
  onError: (text: string) => void
}

/** Test accounts of a local sandbox service, each one press away from the workspace. */
export function SandboxStrip({ disabled, onChoose, onError }: SandboxStripProps) {
  const [accounts, setAccounts] = useState<SandboxAccount[]>([])

  useEffect(() => {
    let open = true
    listSandboxAccounts().then(
      (list) => {
        if (open) setAccounts(list.filter((account) => PLAYER_ROLES.has(account.role)))
      },
      (error: unknown) => {
        if (!open) return
        if (hasStatus(error) && (error as { status: number }).status === 404) return
        onError(TEXT.noConnection)
      },
    )
    return () => {
      open = false
    }
  }, [onError])

  if (accounts.length === 0) return null
  return (
    <section className="access-sandbox" aria-label={SANDBOX_STRIP}>
      <h2>{SANDBOX_STRIP}</h2>
      <div className="access-sandbox__list">
        {accounts.map((account) => (
          <Button key={account.username} size="small" disabled={disabled} onClick={() => onChoose(account)}>
            {sandboxButton(account.name)}
          </Button>
        ))}
      </div>
    </section>
  )
}
