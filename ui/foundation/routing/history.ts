import { useSyncExternalStore } from "react";
import { currentRoute, NAVIGATE_EVENT, pageWorkspace, routeHref, routeOfLocation, routeWorkspace } from "./routes";

// Each history entry remembers the clean entry of the view that led to it, so the mobile back
// button can close dialogs and return to that view in one step.

const DIALOG_KEYS = ["overlay", "finance", "record", "notice", "target", "gift", "giftId", "giftRecordId"];
const ORDER_VIEWS = new Set(["order", "payment", "chat"]);
const PAGE_KEY_BASE = "http://page.invalid";


export interface NavigationRecord {
  version: 1;
  index: number;
  page: string;
  pageIndex: number | null;
  parent: { index: number; href: string } | null;
}

export interface HistoryState {
  orvexBack: string | null;
  orvexMobileNavigation: NavigationRecord;
  [other: string]: unknown;
}

function decodeKey(part: string): string {
  const raw = part.split("=", 1)[0].replace(/\+/g, " ");
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

/** The route without the keys of an open dialog (and without `order` outside order views). */
export function pageKey(route: string): string {
  const fragment = route.startsWith("#");
  const url = new URL(fragment ? route.slice(1) : route, PAGE_KEY_BASE);
  const view = url.pathname.split("/").filter(Boolean)[1] ?? "";
  const dropped = ORDER_VIEWS.has(view) ? DIALOG_KEYS : [...DIALOG_KEYS, "order"];
  // Kept pairs stay as written, so a route without dialog keys is its own page key.
  const kept = url.search.slice(1).split("&").filter((part) => part && !dropped.includes(decodeKey(part)));
  return `${fragment ? "#" : ""}${url.pathname}${kept.length ? `?${kept.join("&")}` : ""}`;
}

function isIndex(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The record of an entry whose route is `route`, or null when missing or not consistent. */
export function readRecord(state: unknown, route: string): NavigationRecord | null {
  try {
    if (!isObject(state)) return null;
    const record = state.orvexMobileNavigation;
    if (!isObject(record) || record.version !== 1 || !isIndex(record.index)) return null;
    if (record.page !== pageKey(route)) return null;
    const { pageIndex, parent } = record;
    if (pageIndex !== null && !(isIndex(pageIndex) && pageIndex <= record.index)) return null;
    let parentHref: string | null = null;
    if (parent !== null) {
      if (!isObject(parent) || !isIndex(parent.index) || parent.index >= record.index) return null;
      if (typeof parent.href !== "string" || parent.href !== pageKey(parent.href)) return null;
      if (routeWorkspace(parent.href) !== routeWorkspace(route)) return null;
      parentHref = parent.href;
    }
    if ((state.orvexBack ?? null) !== parentHref) return null;
    return {
      version: 1,
      index: record.index,
      page: record.page,
      pageIndex: pageIndex as number | null,
      parent: parent === null ? null : { index: (parent as { index: number }).index, href: parentHref! },
    };
  } catch {
    return null;
  }
}

/** The route a link will show once the location points to it. */
function routeOfHref(href: string): string {
  const url = new URL(href, window.location.href);
  return routeOfLocation(url);
}

function ensureCurrentRecord(): NavigationRecord {
  const route = currentRoute();
  const existing = readRecord(window.history.state, route);
  if (existing) return existing;
  const page = pageKey(route);
  const first: NavigationRecord = { version: 1, index: 0, page, pageIndex: route === page ? 0 : null, parent: null };
  const previous = isObject(window.history.state) ? window.history.state : {};
  window.history.replaceState({ ...previous, orvexBack: null, orvexMobileNavigation: first }, "");
  return first;
}

/** State object for a new entry showing `target` (an href as made by `routeHref`). */
export function historyRecord(target: string): HistoryState {
  const current = ensureCurrentRecord();
  const currentRouteText = currentRoute();
  const targetRoute = routeOfHref(target);
  const targetPage = pageKey(targetRoute);
  const index = current.index + 1;
  let parent: NavigationRecord["parent"];
  let pageIndex: number | null;
  if (targetPage === current.page) {
    parent = current.parent;
    pageIndex = current.pageIndex;
  } else {
    const sameWorkspace = routeWorkspace(currentRouteText) === routeWorkspace(targetRoute);
    parent = current.pageIndex !== null && sameWorkspace ? { index: current.pageIndex, href: current.page } : null;
    pageIndex = null;
  }
  if (targetRoute === targetPage && pageIndex === null) pageIndex = index;
  return {
    orvexBack: parent ? parent.href : null,
    orvexMobileNavigation: { version: 1, index, page: targetPage, pageIndex, parent },
  };
}

/** Moves to a view without loading a page; returns the new current route. */
export function navigate(viewPath: string, query?: string): string {
  const target = routeHref(viewPath, query);
  const { pathname, search, hash } = window.location;
  const differs = target.startsWith("#") ? hash !== target : `${pathname}${search}${hash}` !== target;
  if (differs) {
    window.history.pushState(historyRecord(target), "", target);
    window.dispatchEvent(new Event(NAVIGATE_EVENT));
  }
  return currentRoute();
}

/** Listens to every route change; returns the function that stops listening. */
export function onRouteChange(listener: () => void): () => void {
  const events = ["hashchange", "popstate", NAVIGATE_EVENT];
  events.forEach((name) => window.addEventListener(name, listener));
  return () => events.forEach((name) => window.removeEventListener(name, listener));
}

/** Steps back to the parent view, or nothing. */
export function backDistance(workspace: string, route: string, state: unknown, historyLength: number): number | undefined {
  const record = readRecord(state, route);
  if (!record?.parent) return undefined;
  if (routeWorkspace(route) !== workspace || routeWorkspace(record.parent.href) !== workspace) return undefined;
  const distance = record.index - record.parent.index;
  return distance > 0 && distance < historyLength ? distance : undefined;
}

interface LinkClick {
  defaultPrevented: boolean;
  button: number;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  target: EventTarget | null;
  currentTarget?: EventTarget | null;
  preventDefault(): void;
}

/** Turns a plain click on a link into the workspace into `navigate`; true when it did. */
export function interceptLink(event: LinkClick, workspace: string = pageWorkspace()): boolean {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return false;
  const start = (event.currentTarget instanceof Element && event.currentTarget.closest("a")) || (event.target instanceof Element ? event.target.closest("a") : null);
  if (!(start instanceof HTMLAnchorElement) || !start.getAttribute("href")) return false;
  let url: URL;
  try {
    url = new URL(start.href, window.location.href);
  } catch {
    return false;
  }
  if (url.origin !== window.location.origin || url.hash || !url.pathname.startsWith(`/${workspace}/`)) return false;
  event.preventDefault();
  navigate(url.pathname.replace(/^\/+|\/+$/g, ""), url.search.slice(1));
  return true;
}


/** The current route, kept up to date for a view. */
export function useCurrentRoute(): string {
  return useSyncExternalStore(onRouteChange, currentRoute, () => "#/user");
}
