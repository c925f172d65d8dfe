// Rules the hall, the service page and the worker pages share: category labels, sorts,
// search matching, worker offers with level surcharges, and the ranking clock.
import { tierLabel } from "../../../foundation/components";
import type { SiteFields } from "../../../foundation/content";

type Row = Record<string, unknown>;

export interface CategoryInfo {
  id: string;
  name: string;
  icon: string;
  intro: string;
}

/** The four built-in categories; the site content's "category-" + id sections override them. */
export const CATEGORIES: readonly CategoryInfo[] = [
  { id: "escort", name: "战术护航", icon: "shield", intro: "了解搜索、行进与撤离中的战术协作方式。" },
  { id: "practice", name: "组队陪练", icon: "target", intro: "了解操作练习、对局复盘与配合训练的内容。" },
  { id: "missions", name: "任务协助", icon: "clipboardList", intro: "查看任务推进、成就收集与地图探索的说明。" },
  { id: "squad", name: "多人组队", icon: "users", intro: "了解小队沟通、分工与开黑配合。" },
];

/** A category's id, label, icon and introduction, with the site content applied. */
export function categoryInfo(name: string, section: (name: string) => SiteFields): CategoryInfo {
  const builtIn = CATEGORIES.find((entry) => entry.name === name);
  if (!builtIn) return { id: name, name, icon: "gamepad", intro: "" };
  const own = section(`category-${builtIn.id}`);
  const text = (key: string, fallback: string) => (typeof own[key] === "string" && own[key] !== "" ? String(own[key]) : fallback);
  return { id: builtIn.id, name: text("name", builtIn.name), icon: text("icon", builtIn.icon), intro: text("intro", builtIn.intro) };
}

export type SortId = "default" | "rating" | "online" | "newcomer" | "popular";

export const SORTS: ReadonlyArray<{ id: Exclude<SortId, "default">; label: string }> = [
  { id: "rating", label: "高分好评" },
  { id: "online", label: "即刻接单" },
  { id: "newcomer", label: "新人推荐" },
  { id: "popular", label: "人气服务" },
];

const num = (value: unknown, fallback: number): number => {
  if (value === null || value === undefined || value === "") return fallback;
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
};

/** `startingPrice`, else `price`. */
export const servicePrice = (service: Row): number => num(service.startingPrice, num(service.price, 0));

/** The catalog in the chosen order; equal keys keep the catalog order. */
export function sortServices(services: readonly Row[], sort: SortId): Row[] {
  const key: Record<Exclude<SortId, "default">, (s: Row) => number> = {
    rating: (s) => -num(s.rating, -1),
    online: (s) => -num(s.online, 0),
    newcomer: (s) => servicePrice(s),
    popular: (s) => -num(s.orderCount, 0),
  };
  if (sort === "default") return [...services];
  const by = key[sort];
  return services.map((s, i) => [s, i] as const).sort((a, b) => by(a[0]) - by(b[0]) || a[1] - b[1]).map(([s]) => s);
}

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.map((v) => String(v)) : []);

/** The term lower-cased, as search boxes and the route's `q` give it. */
export const searchTerm = (q: unknown): string => (typeof q === "string" ? q.trim().toLowerCase() : "");

/** Name, category, description and tags, joined without separators, contain the term. */
export function serviceMatches(service: Row, term: string): boolean {
  if (!term) return true;
  return [service.name, service.service, service.description, ...texts(service.tags)].map((v) => (v == null ? "" : String(v))).join("").toLowerCase().includes(term);
}

/** Name, certified services and certified tags, joined by spaces, contain the term. */
export function workerMatches(worker: Row, term: string): boolean {
  if (!term) return false;
  return [String(worker.name ?? ""), ...texts(worker.certifiedServices), ...texts(worker.certifiedTags)].join(" ").toLowerCase().includes(term);
}

export interface Offer {
  id: string;
  serviceName: string;
  service: Row;
  packageName: string;
  price: number;
}

/** The service's surcharge for a worker level ("tier" + level in its terms), 0 when absent. */
export function levelSurcharge(service: Row, level: unknown): number {
  const terms = (service.terms && typeof service.terms === "object" ? service.terms : {}) as Row;
  return num(terms[`tier${String(level ?? "")}`], 0);
}

/** One offer per enabled package of every service in a category the worker is certified for. */
export function workerOffers(worker: Row, catalog: readonly Row[]): Offer[] {
  const certified = new Set(texts(worker.certifiedServices));
  const offers: Offer[] = [];
  for (const service of catalog) {
    if (!certified.has(String(service.service))) continue;
    const surcharge = levelSurcharge(service, worker.level);
    for (const pkg of Array.isArray(service.packages) ? (service.packages as Row[]) : []) {
      if (pkg.enabled === false) continue;
      offers.push({
        id: JSON.stringify([service.id, pkg.name]),
        serviceName: String(service.name ?? ""),
        service,
        packageName: String(pkg.name ?? ""),
        price: Math.round((num(pkg.price, 0) + surcharge) * 100) / 100,
      });
    }
  }
  return offers;
}

/** The lowest offer price, or null when the worker has no open offer. */
export function lowestOfferPrice(worker: Row, catalog: readonly Row[]): number | null {
  const offers = workerOffers(worker, catalog);
  return offers.length ? Math.min(...offers.map((o) => o.price)) : null;
}

export function isBookable(worker: Row, offers: readonly Offer[]): boolean {
  return worker.canAcceptOrders === true && (worker.status === "可接单" || worker.status === "服务中") && offers.length > 0;
}

/** "S级", "S" and "不朽" all match the filter "S级". */
export const levelMatches = (worker: Row, level: string): boolean => level === "" || tierLabel(worker.level) === tierLabel(level);

const DAY_MS = 86_400_000;
const BEIJING_MS = 8 * 3_600_000;

/** Delay from the service's `now` until 20 ms past the next Beijing midnight; at least 20 ms. */
export function nextMidnightDelay(now: number): number {
  const next = (Math.floor((now + BEIJING_MS) / DAY_MS) + 1) * DAY_MS;
  return Math.max(20, next - BEIJING_MS - now + 20);
}

/** YYYY-MM-DD of a moment in Beijing. */
export function beijingDay(ms: number): string {
  return new Date(ms + BEIJING_MS).toISOString().slice(0, 10);
}

/** HH:MM of a moment in Beijing. */
export function beijingClock(ms: number): string {
  return new Date(ms + BEIJING_MS).toISOString().slice(11, 16);
}

/** Yuan from cents with digit grouping and exactly two decimals. */
export function centsText(cents: unknown): string {
  const value = Math.round(num(cents, 0));
  const sign = value < 0 ? "-" : "";
  const abs = Math.abs(value);
  const whole = Math.floor(abs / 100).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return `${sign}${whole}.${String(abs % 100).padStart(2, "0")}`;
}

export interface CarouselState {
  count: number;
  reducedMotion: boolean;
  hovered: boolean;
  focused: boolean;
  overlayOpen: boolean;
}

/** The carousel moves on by itself only with two slides or more and nobody looking closely. */
export const carouselAdvances = (s: CarouselState): boolean =>
  s.count >= 2 && !s.reducedMotion && !s.hovered && !s.focused && !s.overlayOpen;

/** A horizontal swipe: more than 50 px and more than 1.4 times the vertical movement. */
export function swipeDirection(dx: number, dy: number): -1 | 0 | 1 {
  if (Math.abs(dx) <= 50 || Math.abs(dx) <= 1.4 * Math.abs(dy)) return 0;
  return dx < 0 ? 1 : -1;
}
