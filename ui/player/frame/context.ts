import { createContext, useContext } from "react";
import type { FeatureData } from "../../foundation/feature-data";
import type { RouteParams } from "../../foundation/overlays";
import type { SessionAccount } from "../../foundation/session";
import type { ToastKind } from "../../foundation/toast";
import type { BookingSelection, ResolvedBooking } from "./rules";
import type { PlayerPageDef } from "./tables";

export type Row = Record<string, unknown>;

/** What every page and overlay of the player workspace receives from the frame. */
export interface PlayerWorkspace {
  account: SessionAccount;
  page: PlayerPageDef;
  params: RouteParams;
  go: (target: string, params?: RouteParams) => void;
  open: (overlay: string, params?: RouteParams) => void;
  close: () => void;
  notify: (text: string, kind?: ToastKind) => void;
  selectOrder: (orderId: string) => void;
  refresh: () => Promise<void>;
  addOrder: (values: Row) => Promise<string | null>;
  act: (action: string, body: Row, orderId: string) => Promise<Row | null>;
  applyAction: (overlay: string, values: Row) => Promise<void>;
  savePref: (key: string, values: Row) => Promise<unknown>;
  favorite: (workerName: string, enabled: boolean) => Promise<void>;
  /** Writes the account avatar record at once, ahead of any load in flight. */
  setAvatar: (record: Row) => void;
  ready: boolean;
  error: string;
  orders: Row[];
  order: Row | null;
  workspace: Row | null;
  records: Row;
  people: Row[];
  marketServices: Row[];
  promos: Row | null;
  promotionsReady: boolean;
  promotionError: string;
  promotions: FeatureData<Row | null>;
  selectedCoupon: string | null;
  setSelectedCoupon: (couponId: string | null) => void;
  banners: Row[];
  bannerError: string;
  bannerRevision: unknown;
  giftStore: FeatureData<Row | null>;
  recruitment: FeatureData<Row[]>;
  marketSelection: BookingSelection;
  booking: ResolvedBooking;
  setMarketSelection: (change: (current: BookingSelection) => BookingSelection) => void;
  serviceServer: string;
  packageName: string;
  setServiceServer: (server: string) => void;
  setPackageName: (name: string) => void;
}

export const PlayerWorkspaceContext = createContext<PlayerWorkspace | null>(null);

export function usePlayerWorkspace(): PlayerWorkspace {
  const value = useContext(PlayerWorkspaceContext);
  if (!value) throw new Error("usePlayerWorkspace outside the player frame");
  return value;
}
