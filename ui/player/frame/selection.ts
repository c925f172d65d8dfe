import { readStored, writeStored } from "../../foundation/frame";
import { DEFAULT_PACKAGE, DEFAULT_SERVER, type BookingSelection } from "./rules";

// The booking, coupon and order choices live in the session store, per account, so they
// survive a reload of the window and end with it.

export const bookingKey = (accountId: string) => `orvex:booking:${accountId}`;
export const couponKey = (accountId: string) => `orvex:coupon:${accountId}`;
export const LOGIN_STORAGE_WARNING_KEY = "orvex:login-storage-warning";

const read = readStored;
const write = writeStored;

function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : typeof value === "number" ? String(value) : undefined;
}

export function readBooking(accountId: string): BookingSelection {
  let raw: Record<string, unknown> = {};
  try {
    const parsed = JSON.parse(read(bookingKey(accountId)) ?? "{}");
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) raw = parsed;
  } catch {
    // A damaged entry counts as no selection.
  }
  const service = (raw.service && typeof raw.service === "object" ? raw.service : {}) as Record<string, unknown>;
  const workers = Number(service.bookingWorkers);
  return {
    service: {
      id: text(service.id),
      workerId: text(service.workerId),
      workerName: text(service.workerName),
      desiredWorker: text(service.desiredWorker),
      reorderId: text(service.reorderId),
      bookingWorkers: workers === 1 || workers === 2 ? workers : undefined,
    },
    server: text(raw.server) ?? DEFAULT_SERVER,
    packageName: text(raw.packageName) ?? DEFAULT_PACKAGE,
  };
}

export function writeBooking(accountId: string, selection: BookingSelection): void {
  write(bookingKey(accountId), JSON.stringify(selection));
}

/** The login-storage warning for this account, read once: the entry goes in any case. */
export function takeLoginStorageWarning(accountId: string): string {
  const raw = read(LOGIN_STORAGE_WARNING_KEY);
  write(LOGIN_STORAGE_WARNING_KEY, null);
  if (!raw) return "";
  try {
    const parsed = JSON.parse(raw) as { accountId?: unknown; message?: unknown };
    if (parsed && String(parsed.accountId) === accountId && typeof parsed.message === "string") return parsed.message;
  } catch {
    // Not a record this frame understands.
  }
  return "";
}
