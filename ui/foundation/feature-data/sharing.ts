// Structural sharing of polled answers: parts of a new answer that equal the previous one keep
// the previous objects, so an idle poll changes no identity and nothing redraws. A list of a few
// thousand records is compared on every poll, so the common case (nothing or little changed)
// allocates nothing: copies are made only from the first difference on.

function isPlain(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) && Object.getPrototypeOf(value) === Object.prototype;
}

function idOf(value: unknown): string | undefined {
  if (!isPlain(value)) return undefined;
  const id = value.id;
  return typeof id === "string" || typeof id === "number" ? String(id) : undefined;
}

function keepUnchangedList(previous: readonly unknown[], next: readonly unknown[]): unknown[] {
  // Records usually keep their places: compare in place until one moves, then match by id.
  let byId: Map<string, unknown> | undefined;
  let shared: unknown[] | undefined;
  for (let index = 0; index < next.length; index += 1) {
    const item = next[index];
    const id = idOf(item);
    let before = previous[index];
    if (id !== undefined && idOf(before) !== id) {
      if (!byId) {
        byId = new Map();
        for (const candidate of previous) {
          const candidateId = idOf(candidate);
          if (candidateId !== undefined && !byId.has(candidateId)) byId.set(candidateId, candidate);
        }
      }
      if (byId.has(id)) before = byId.get(id);
    }
    const kept = keepUnchanged(before, item);
    if (shared) shared.push(kept);
    else if (kept !== previous[index] || index >= previous.length) {
      shared = previous.slice(0, index);
      shared.push(kept);
    }
  }
  if (shared) return shared;
  return next.length === previous.length ? (previous as unknown[]) : previous.slice(0, next.length);
}

function keepUnchangedRecord(previous: Record<string, unknown>, next: Record<string, unknown>): Record<string, unknown> {
  const keys = Object.keys(next);
  let shared: Record<string, unknown> | undefined;
  for (let index = 0; index < keys.length; index += 1) {
    const key = keys[index];
    const kept = keepUnchanged(previous[key], next[key]);
    if (shared) shared[key] = kept;
    else if (kept !== previous[key] || !Object.hasOwn(previous, key)) {
      shared = {};
      for (let earlier = 0; earlier < index; earlier += 1) shared[keys[earlier]] = previous[keys[earlier]];
      shared[key] = kept;
    }
  }
  if (shared) return shared;
  // Every key of the answer holds the previous value; the previous record may hold more.
  let previousKeys = 0;
  for (const key in previous) if (Object.hasOwn(previous, key)) previousKeys += 1;
  if (previousKeys === keys.length) return previous;
  const trimmed: Record<string, unknown> = {};
  for (const key of keys) trimmed[key] = previous[key];
  return trimmed;
}

/** `next`, reusing every part of `previous` that is deeply equal to it (records matched by id). */
export function keepUnchanged<T>(previous: unknown, next: T): T {
  if (Object.is(previous, next)) return previous as T;
  if (Array.isArray(previous) && Array.isArray(next)) return keepUnchangedList(previous, next) as T;
  if (isPlain(previous) && isPlain(next)) return keepUnchangedRecord(previous, next) as T;
  return next;
}
