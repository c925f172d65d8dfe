import type { ReactNode } from "react";
import { SoundControl } from "../alerts";
import { Icon } from "../components";
import { useSession, type Workspace } from "./context";
import { WORKSPACE_NAMES } from "./messages";

export interface WorkspaceSwitchProps {
  /** The alert sound control, shown first (by default the order alerts' own). */
  soundControl?: ReactNode;
}

const TARGET_ICON: Record<Workspace, string> = { user: "gamepad", worker: "swords" };
const TARGET_HINT: Record<Workspace, string> = { worker: "查看订单与结算", user: "发现玩法 · 预约服务" };

/** Moves the account to its other workspace; shown only when the account holds it. */
export function WorkspaceSwitch({ soundControl }: WorkspaceSwitchProps) {
  const { role, roles, dirty, busy, error, switchRole } = useSession();
  const other: Workspace = role === "worker" ? "user" : "worker";
  if (!roles.includes(other)) return null;
  const label = `切换到${WORKSPACE_NAMES[other]}`;
  const hint = dirty ? "请先完成或取消填写" : busy ? "正在处理，请稍候" : TARGET_HINT[other];
  return (
    <div className="orvex-switch">
      {soundControl ?? <SoundControl />}
      <button type="button" className="orvex-switch__button" aria-label={label} disabled={busy} onClick={() => switchRole(other)}>
        <Icon name={TARGET_ICON[other]} />
        <span className="orvex-switch__text">
          <strong>{label}</strong>
          <span className="orvex-switch__hint">{hint}</span>
        </span>
        <Icon name="arrow" />
      </button>
      {error ? <p className="orvex-switch__error" role="status">{error}</p> : null}
    </div>
  );
}
