import { vi } from "vitest";

/** A controllable `matchMedia`: queries listed in `matching` match. */
export function stubMedia(matching: string[] = []) {
  const lists = new Map<string, { matches: boolean; listeners: Set<() => void> }>();
  const state = new Set(matching);
  vi.stubGlobal("matchMedia", (query: string) => {
    let entry = lists.get(query);
    if (!entry) {
      entry = { matches: state.has(query), listeners: new Set() };
      lists.set(query, entry);
    }
    const current = entry;
    return {
      get matches() {
        return current.matches;
      },
      media: query,
      addEventListener: (_: string, listener: () => void) => current.listeners.add(listener),
      removeEventListener: (_: string, listener: () => void) => current.listeners.delete(listener),
    } as unknown as MediaQueryList;
  });
  return {
    set(query: string, matches: boolean) {
      if (matches) state.add(query);
      else state.delete(query);
      const entry = lists.get(query);
      if (!entry) return;
      entry.matches = matches;
      entry.listeners.forEach((listener) => listener());
    },
  };
}
