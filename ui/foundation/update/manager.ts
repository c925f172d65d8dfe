// The update manager: one per page. It asks the shell's update client for releases, keeps the
// workspace behind the start-up gate until the first check settled, and downloads and installs
// only while the UI can proceed. Every change is announced to subscribers as a new snapshot.
import { withTimeout } from "../api";
import {
  DEFAULT_NOTES, DOWNLOADED_WAITING, INSTALL_BLOCKED, NO_NEWER_RELEASE, VERSION_UNREADABLE,
  failureMessage, isNewerVersion,
} from "./messages";

export type UpdateStatus = "idle" | "checking" | "current" | "available" | "downloading" | "ready" | "installing" | "error";

export interface UpdateOffer {
  version: string;
  notes: string;
  date: string;
}

export interface UpdateState {
  desktop: boolean;
  currentVersion: string;
  status: UpdateStatus;
  offer: UpdateOffer | null;
  open: boolean;
  error: string;
  downloaded: number;
  total: number | null;
  startupReady: boolean;
  required: boolean;
}

/** The update record the shell answers a check with. */
export interface UpdateRecord {
  handle: number;
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
  [field: string]: unknown;
}

export interface DownloadEvent {
  event: string;
  data?: { contentLength?: unknown; chunkLength?: unknown } | null;
}

/** The shell's update operations, as the manager uses them. */
export interface UpdateShell {
  check(timeoutMs: number): Promise<unknown>;
  download(handle: number, onProgress: (event: DownloadEvent) => void, timeoutMs: number): Promise<unknown>;
  install(updateHandle: number, bytesHandle: number): Promise<unknown>;
  /** Releases an update record or downloaded bytes; failures are of no interest. */
  close(handle: number): Promise<unknown>;
}

export interface UpdateManagerOptions {
  mandatory: boolean;
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  now: () => number;
  canProceed: () => boolean;
  desktopTest: () => Promise<boolean>;
  versionQuery: () => Promise<string | undefined>;
  shell: UpdateShell;
}

export const REMIND_KEY_PREFIX = "orvex:update:remind:";
export const REMIND_LATER_MS = 3_600_000;
const INITIALIZE_DEADLINE_MS = 5_000;
const STARTUP_CHECK_DEADLINE_MS = 5_000;
const CHECK_DEADLINE_MS = 15_000;
const DOWNLOAD_DEADLINE_MS = 180_000;
const NOTES_LIMIT = 20_000;

export function initialUpdateState(mandatory: boolean): UpdateState {
  return {
    desktop: false,
    currentVersion: "",
    status: "idle",
    offer: null,
    open: false,
    error: "",
    downloaded: 0,
    total: null,
    startupReady: !mandatory,
    required: false,
  };
}

function readRecord(answer: unknown): UpdateRecord | null {
  if (typeof answer !== "object" || answer === null) return null;
  const record = answer as Record<string, unknown>;
  if (typeof record.handle !== "number" || typeof record.version !== "string") return null;
  return record as UpdateRecord;
}

function handleOf(answer: unknown): number | null {
  if (typeof answer === "number") return answer;
  if (typeof answer === "object" && answer !== null && typeof (answer as { handle?: unknown }).handle === "number") {
    return (answer as { handle: number }).handle;
  }
  return null;
}

function formOffer(record: UpdateRecord): UpdateOffer {
  const body = typeof record.body === "string" && record.body.trim() !== "" ? record.body : "";
  const notes = body ? Array.from(body).slice(0, NOTES_LIMIT).join("") : DEFAULT_NOTES;
  return { version: record.version, notes, date: typeof record.date === "string" ? record.date : "" };
}

function byteCount(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0;
}

export class UpdateManager {
  private state: UpdateState;
  private pending: UpdateRecord | null = null;
  private downloadedBytes: number | null = null;
  private disposed = false;
  private busy = false;
  private lastCheck = 0;
  private sequence = 0;
  private dismissedDuringCheck = false;
  private readonly subscribers = new Set<(state: UpdateState) => void>();

  constructor(private readonly options: UpdateManagerOptions) {
    this.state = initialUpdateState(options.mandatory);
  }

  snapshot(): UpdateState {
    return this.state;
  }

  lastCheckTime(): number {
    return this.lastCheck;
  }

  subscribe(listener: (state: UpdateState) => void): () => void {
    this.subscribers.add(listener);
    return () => {
      this.subscribers.delete(listener);
    };
  }

  private set(patch: Partial<UpdateState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.subscribers]) listener(this.state);
  }

  private blocking(): boolean {
    return this.options.mandatory && (!this.state.startupReady || this.state.required);
  }

  private canProceed(): boolean {
    try {
      return this.options.canProceed();
    } catch {
      return false;
    }
  }

  private close(handle: number | null | undefined): void {
    if (typeof handle !== "number") return;
    this.options.shell.close(handle).catch(() => {});
  }

  /** Drops the pending update and any bytes downloaded for it. */
  private releasePending(): void {
    this.close(this.pending?.handle);
    this.close(this.downloadedBytes);
    this.pending = null;
    this.downloadedBytes = null;
  }

  private remindKey(version: string): string {
    return REMIND_KEY_PREFIX + version;
  }

  private writeRemindLater(version: string): void {
    try {
      this.options.storage?.setItem(this.remindKey(version), String(this.options.now() + REMIND_LATER_MS));
    } catch {
      // A mark that cannot be written only means the offer comes back sooner.
    }
  }

  private remindLaterActive(): boolean {
    if (this.options.mandatory || !this.state.offer) return false;
    try {
      const stored = this.options.storage?.getItem(this.remindKey(this.state.offer.version));
      const until = stored == null ? NaN : Number(stored);
      return Number.isFinite(until) && until > this.options.now();
    } catch {
      return false;
    }
  }

  async initialize(): Promise<boolean> {
    const guess = this.options.mandatory;
    let desktopAnswer: boolean | undefined;
    try {
      const version = await withTimeout(async () => {
        desktopAnswer = await this.options.desktopTest();
        if (!desktopAnswer) return "";
        const answer = await this.options.versionQuery();
        // An updatable shell that names no version could never be checked: the gate would stay shut.
        if (typeof answer !== "string" || answer === "") throw new Error("no application version");
        return answer;
      }, { timeoutMs: INITIALIZE_DEADLINE_MS });
      if (this.disposed) return false;
      if (!desktopAnswer) {
        this.set({ startupReady: true });
        return false;
      }
      this.set({ desktop: true, currentVersion: version });
      return true;
    } catch {
      if (this.disposed) return false;
      this.set({
        desktop: desktopAnswer ?? guess,
        status: "error",
        startupReady: !this.state.required || this.state.startupReady,
        open: this.state.required,
        error: VERSION_UNREADABLE,
      });
      return false;
    }
  }

  async check(userAsked: boolean): Promise<void> {
    if (this.disposed || this.busy || !this.state.currentVersion || (!userAsked && this.state.open)) return;
    this.busy = true;
    this.dismissedDuringCheck = false;
    const sequence = ++this.sequence;
    this.lastCheck = this.options.now();
    const startup = !this.state.startupReady;
    const show = this.blocking() && (startup || this.state.open);
    try {
      this.set({
        status: "checking", error: "", offer: null, open: show || (userAsked && this.canProceed()), downloaded: 0, total: null,
      });
      this.releasePending();
      const deadline = startup ? STARTUP_CHECK_DEADLINE_MS : CHECK_DEADLINE_MS;
      const answer = await withTimeout(async (signal) => {
        const reply = await this.options.shell.check(deadline);
        if (signal.aborted) {
          this.close(handleOf(reply));
          return null;
        }
        return reply;
      }, { timeoutMs: deadline });
      if (this.disposed || sequence !== this.sequence) {
        this.close(handleOf(answer));
        return;
      }
      const record = readRecord(answer);
      if (!record || !isNewerVersion(record.version, this.state.currentVersion)) {
        this.close(handleOf(answer));
        if (this.state.required) {
          this.set({ status: "error", open: show || this.canProceed(), error: NO_NEWER_RELEASE });
        } else {
          this.set({
            status: "current",
            offer: null,
            startupReady: true,
            open: userAsked && !startup && !this.dismissedDuringCheck && this.canProceed(),
          });
        }
        return;
      }
      this.pending = record;
      const offer = formOffer(record);
      this.set({ status: "available", offer, required: this.options.mandatory, open: show });
      if (this.dismissedDuringCheck) this.writeRemindLater(offer.version);
      if (!this.dismissedDuringCheck && this.canProceed() && (userAsked || !this.remindLaterActive())) this.set({ open: true });
    } catch (error) {
      if (sequence === this.sequence) {
        const required = this.state.required;
        this.set({
          status: "error",
          offer: null,
          error: failureMessage(error, "check", this.options.mandatory),
          startupReady: !required || this.state.startupReady,
          open: required ? show || this.canProceed() : userAsked && !startup && !this.dismissedDuringCheck && this.canProceed(),
        });
      }
    } finally {
      this.busy = false;
    }
  }

  present(): void {
    if (this.disposed || this.busy || this.state.open) return;
    const offered = this.pending !== null && this.state.status === "available" && !this.remindLaterActive();
    const demanded = this.state.required && this.state.status === "error";
    if ((offered || demanded) && this.canProceed()) this.set({ open: true });
  }

  dismiss(): void {
    if (this.disposed || this.blocking()) return;
    if (this.state.status === "checking") {
      this.dismissedDuringCheck = true;
      this.set({ open: false });
      return;
    }
    if (this.busy || this.state.status === "installing") return;
    if (this.state.offer) this.writeRemindLater(this.state.offer.version);
    this.set({ open: false });
  }

  async install(): Promise<void> {
    const update = this.pending;
    if (this.disposed || this.busy || !update || (this.state.status !== "available" && this.state.status !== "ready")) return;
    if (!this.canProceed()) {
      this.set({ error: INSTALL_BLOCKED });
      return;
    }
    this.busy = true;
    try {
      if (this.state.status !== "ready" || this.downloadedBytes === null) {
        this.set({ status: "downloading", error: "", open: true, downloaded: 0, total: null });
        const answer = await this.options.shell.download(update.handle, (event) => this.onDownloadEvent(event), DOWNLOAD_DEADLINE_MS);
        const bytes = handleOf(answer);
        if (this.disposed || this.pending !== update) {
          this.close(bytes);
          return;
        }
        if (bytes === null) throw new Error("download answered without a handle");
        this.downloadedBytes = bytes;
      }
      if (this.disposed) return;
      this.set({ status: "ready", error: "" });
      if (!this.canProceed()) {
        this.set({ error: DOWNLOADED_WAITING });
        return;
      }
      this.set({ status: "installing" });
      await this.options.shell.install(update.handle, this.downloadedBytes);
    } catch (error) {
      this.set({ status: "error", error: failureMessage(error, "install", this.options.mandatory), open: true });
    } finally {
      this.busy = false;
    }
  }

  private onDownloadEvent(event: DownloadEvent): void {
    if (this.disposed || this.state.status !== "downloading" || !event || typeof event !== "object") return;
    if (event.event === "Started") {
      const length = event.data?.contentLength;
      this.set({ downloaded: 0, total: typeof length === "number" && Number.isFinite(length) && length > 0 ? length : null });
    } else if (event.event === "Progress") {
      this.set({ downloaded: this.state.downloaded + byteCount(event.data?.chunkLength) });
    }
  }

  async retry(): Promise<void> {
    if (this.disposed) return;
    if (!this.state.currentVersion && !(await this.initialize())) return;
    await this.check(true);
  }

  requireUpdate(): void {
    if (!this.options.mandatory || this.disposed || this.state.required) return;
    this.set({ required: true });
    void this.check(true);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.sequence += 1;
    this.subscribers.clear();
    this.releasePending();
  }
}
