import { useEffect, useState, useSyncExternalStore } from "react";
import { onUiEvent, UI_EVENTS } from "../api";
import { visiblePoller } from "../feature-data";
import { WORKSPACE_POLL_MS, WorkspaceStore, type WorkspacePart, type WorkspaceState } from "./store";

export interface WorkspaceData extends WorkspaceState {
  store: WorkspaceStore;
}

/**
 * Keeps a frame's workspace data fresh: a full load on mount and on "orvex:refresh", a
 * background load every 4.5 s while the document is visible and on focus or visibility.
 * The parts list is read once per mount (the frame is remounted per account). The caller is
 * not subscribed: views read through selectors over the store.
 */
export function useWorkspaceCycle(parts: readonly WorkspacePart[]): WorkspaceStore {
  const [store] = useState(() => new WorkspaceStore(parts));
  useEffect(() => {
    const poller = visiblePoller(WORKSPACE_POLL_MS, () => void store.load({ background: true }));
    const stopRefresh = onUiEvent(UI_EVENTS.refresh, () => {
      poller.restart();
      void store.load();
    });
    void store.load();
    return () => {
      poller.stop();
      stopRefresh();
      store.dispose();
    };
  }, [store]);
  return store;
}

/** The cycle plus a subscription to the whole state. */
export function useWorkspaceData(parts: readonly WorkspacePart[]): WorkspaceData {
  const store = useWorkspaceCycle(parts);
  const state = useSyncExternalStore(store.subscribe, store.snapshot, store.snapshot);
  return { ...state, store };
}
