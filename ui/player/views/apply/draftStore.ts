import { useSyncExternalStore } from "react";
import type { ApplicationDraft } from "./rules";

// The draft lives in memory per account, with the revision it was based on, so the page and
// the confirmation overlay read the same one.
export interface HeldDraft {
  accountId: string;
  revision: number;
  draft: ApplicationDraft;
  /** Edited since it was last stored with the service. */
  edited: boolean;
}

let held: HeldDraft | null = null;
const listeners = new Set<() => void>();

export function setHeldDraft(value: HeldDraft | null): void {
  held = value;
  for (const listener of listeners) listener();
}

export function useHeldDraft(accountId: string): HeldDraft | null {
  const value = useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => held,
  );
  return value && value.accountId === accountId ? value : null;
}
