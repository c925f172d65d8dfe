import { RefreshCw } from "lucide-react";
import { useUpdate } from "./guard";

export interface UpdateControlProps {
  /** A smaller look for tight places (a header, a mobile bar). */
  compact?: boolean;
}

/** Lets the user check for updates by hand; shown only in a desktop shell that can update. */
export function UpdateControl({ compact = false }: UpdateControlProps) {
  const update = useUpdate();
  if (!update || !update.manager || !update.state.desktop) return null;
  const { state, manager } = update;
  const working = state.status === "checking" || state.status === "downloading" || state.status === "installing";
  let text = "检查更新";
  if (state.status === "checking") text = "正在检查更新…";
  else if (state.offer) text = `发现新版本 · ${state.offer.version}`;
  return (
    <button
      type="button"
      className={`orvex-update-control${compact ? " orvex-update-control--compact" : ""}`}
      disabled={working}
      onClick={() => void manager.retry()}
    >
      <RefreshCw className="orvex-update-control__icon" size={compact ? 14 : 16} aria-hidden="true" />
      <span className="orvex-update-control__text">{text}</span>
      {state.currentVersion ? <small className="orvex-update-control__version">v{state.currentVersion}</small> : null}
      {state.offer ? <span className="orvex-update-control__dot" role="img" aria-label="有新版本" /> : null}
    </button>
  );
}
