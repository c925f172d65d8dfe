// Front door of the player frame: the workspace view and what its views read from it.
export { PlayerFrame } from "./PlayerFrame";
export { usePlayerActions, usePlayerChoices, useBooking, useCatalog, usePeople } from "./model";
export type { PlayerActions, PlayerChoices } from "./model";
export { usePromotions, useBanners, useGiftStore, useRecruitment } from "./features";
export { PAGES, OVERLAYS, ORDER_BOUND, ORDER_ACTIONS, NAV_GROUPS, PLAYER_TABLES } from "./tables";
export type { PlayerPageDef } from "./tables";
export type { BookingSelection, ResolvedBooking } from "./rules";
