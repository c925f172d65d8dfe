// Front door of the player frame: the workspace view and what its pages read from it.
export { PlayerFrame } from "./PlayerFrame";
export { usePlayerWorkspace, PlayerWorkspaceContext } from "./context";
export type { PlayerWorkspace } from "./context";
export { PAGES, OVERLAYS, ORDER_BOUND, ORDER_ACTIONS, NAV_GROUPS } from "./tables";
export type { PlayerPageDef } from "./tables";
export type { BookingSelection, ResolvedBooking } from "./rules";
