import type { GiftAlert } from "./rules";

export const GIFT_MEMORY_LIMIT = 160;

export const giftMemoryKey = (accountId: string, epoch: number) => `orvex:received-gifts:${accountId}:${epoch}`;

function readStored(key: string): string[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(key) ?? "[]");
    return Array.isArray(parsed) ? parsed.map(String) : [];
  } catch {
    return [];
  }
}

/** Runs `task` under the cross-window lock named `name` where the platform has one. */
async function underLock<T>(name: string, task: () => T): Promise<T> {
  const locks = typeof navigator !== "undefined" ? (navigator as Navigator & { locks?: LockManager }).locks : undefined;
  if (locks?.request) return locks.request(name, async () => task());
  return task();
}

/**
 * The gifts of an answer not alerted before, remembered in the local store (per account and
 * epoch, the last 160) and in `inMemory`, so a store that cannot be written still alerts once.
 */
export function newGifts(accountId: string, epoch: number, gifts: readonly GiftAlert[], inMemory: Set<string>): Promise<GiftAlert[]> {
  const key = giftMemoryKey(accountId, epoch);
  return underLock(key, () => {
    const stored = readStored(key);
    const known = new Set(stored);
    const fresh: GiftAlert[] = [];
    for (const gift of gifts) {
      const memoryKey = `${key}|${gift.id}`;
      if (known.has(gift.id) || inMemory.has(memoryKey)) continue;
      known.add(gift.id);
      inMemory.add(memoryKey);
      stored.push(gift.id);
      fresh.push(gift);
    }
    if (fresh.length > 0) {
      try {
        localStorage.setItem(key, JSON.stringify(stored.slice(-GIFT_MEMORY_LIMIT)));
      } catch {
        // The in-memory set still keeps this page from alerting the gift twice.
      }
    }
    return fresh;
  });
}
