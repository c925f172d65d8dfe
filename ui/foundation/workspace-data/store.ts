import { apiRequest, DEFAULT_TIMEOUT_MS, withTimeout } from "../api";
import { keepUnchanged, loadErrorText } from "../feature-data";

export const WORKSPACE_POLL_MS = 4_500;
export const FULL_LOAD_AGE_MS = 30_000;

/** One resource of the workspace data; `fullOnly` ones are read on full loads only. */
export interface WorkspacePart {
  name: string;
  path: string;
  fullOnly?: boolean;
}

export interface WorkspaceState {
  /** Latest answer per part name; absent until first loaded. */
  data: Readonly<Record<string, unknown>>;
  ready: boolean;
  error: string;
}

export interface LoadOptions {
  background?: boolean;
}

/**
 * The workspace data of one mounted frame: one load at a time, full loads (the parts read
 * only now and then) when asked for or when the last is 30 s old, and a generation that
 * drops answers overtaken by a merge or by unmounting.
 */
export class WorkspaceStore {
  private state: WorkspaceState = { data: {}, ready: false, error: "" };
  private listeners = new Set<() => void>();
  private running: Promise<void> | null = null;
  private followUp: Promise<void> | null = null;
  private disposed = false;
  private controller: AbortController | null = null;
  private generation = 0;
  private lastFullAt: number | null = null;

  constructor(
    private readonly parts: readonly WorkspacePart[],
    private readonly now: () => number = () => Date.now(),
  ) {}

  snapshot = (): WorkspaceState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(next: WorkspaceState) {
    this.state = next;
    for (const listener of this.listeners) listener();
  }

  get loading(): boolean {
    return this.running !== null;
  }

  /**
   * Starts a load. A background load joins the running one; any other load (a refresh after a
   * write) must see the write, so it queues one follow-up behind a load already out.
   */
  load = ({ background = false }: LoadOptions = {}): Promise<void> => {
    if (this.followUp) return this.followUp;
    if (!this.running) return this.start(background);
    if (background) return this.running;
    const followUp = this.running.then(() => {
      if (this.followUp === followUp) this.followUp = null;
      if (this.disposed) return;
      // Whatever started since the request was made is fresh enough to join.
      return this.running ?? this.start(false);
    });
    this.followUp = followUp;
    return followUp;
  };

  private start(background: boolean): Promise<void> {
    const full = !background || this.lastFullAt === null || this.now() - this.lastFullAt >= FULL_LOAD_AGE_MS;
    const parts = this.parts.filter((part) => full || !part.fullOnly);
    const generation = this.generation;
    const controller = new AbortController();
    this.controller = controller;
    const run = withTimeout(
      (signal) => Promise.all(parts.map((part) => apiRequest(part.path, { signal }))),
      { signal: controller.signal, timeoutMs: DEFAULT_TIMEOUT_MS },
    ).then(
      (answers) => {
        if (generation !== this.generation) return;
        if (full) this.lastFullAt = this.now();
        const data: Record<string, unknown> = { ...this.state.data };
        let changed = !this.state.ready || this.state.error !== "";
        parts.forEach((part, index) => {
          data[part.name] = keepUnchanged(this.state.data[part.name], answers[index]);
          if (data[part.name] !== this.state.data[part.name]) changed = true;
        });
        // An unchanged answer notifies nobody: an idle poll draws nothing.
        if (changed) this.set({ data, ready: true, error: "" });
      },
      (error: unknown) => {
        if (generation !== this.generation) return;
        const text = loadErrorText(error);
        if (text !== this.state.error) this.set({ ...this.state, error: text });
      },
    ).finally(() => {
      if (this.running === run) {
        this.running = null;
        this.controller = null;
      }
    });
    this.running = run;
    return run;
  }

  /** Drops the running load so its older answer cannot overwrite what follows. */
  abandon(): void {
    this.generation += 1;
    this.controller?.abort();
    this.controller = null;
    this.running = null;
  }

  /** Changes one part at once (a merged order, a new avatar), abandoning the running load. */
  update(name: string, change: (current: unknown) => unknown): void {
    this.abandon();
    this.set({ ...this.state, data: { ...this.state.data, [name]: change(this.state.data[name]) } });
  }

  dispose(): void {
    this.disposed = true;
    this.followUp = null;
    this.abandon();
  }
}

/** Puts `order` first, replacing the entry with the same id. */
export function mergeOrder<T extends { id?: unknown }>(orders: unknown, order: T): T[] {
  const list = Array.isArray(orders) ? (orders as T[]) : [];
  return [order, ...list.filter((entry) => String(entry?.id) !== String(order.id))];
}
