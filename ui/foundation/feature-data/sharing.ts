// Structural sharing of polled answers: parts of a new answer that equal the previous one keep
// the previous objects, so an idle poll changes no identity and nothing redraws.

function isPlain(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) && Object.getPrototypeOf(value) === Object.prototype;
}

function idOf(value: unknown): string | undefined {
  if (!isPlain(value)) return undefined;
  const id = value.id;
  return typeof id === "string" || typeof id === "number" ? String(id) : undefined;
}

/** `next`, reusing every part of `previous` that is deeply equal to it (records matched by id). */
export function keepUnchanged<T>(previous: unknown, next: T): T {
  if (Object.is(previous, next)) return previous as T;
  if (Array.isArray(previous) && Array.isArray(next)) {
    const byId = new Map<string, unknown>();
    for (const item of previous) {
      const id = idOf(item);
      if (id !== undefined && !byId.has(id)) byId.set(id, item);
    }
    const shared = next.map((item, index) => {
      const id = idOf(item);
      return keepUnchanged(id !== undefined && byId.has(id) ? byId.get(id) : previous[index], item);
    });
    const same = shared.length === previous.length && shared.every((item, index) => item === previous[index]);
    return (same ? previous : shared) as T;
  }
  if (isPlain(previous) && isPlain(next)) {
    const keys = Object.keys(next);
    let same = keys.length === Object.keys(previous).length;
    const shared: Record<string, unknown> = {};
    for (const key of keys) {
      shared[key] = keepUnchanged(previous[key], next[key]);
      if (!(key in previous) || shared[key] !== previous[key]) same = false;
    }
    return (same ? previous : shared) as T;
  }
  return next;
}
