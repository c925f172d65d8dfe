import { ArrowUp, CircleCheck, CloudDownload } from "lucide-react";
import { useRef } from "react";
import { Button, Dialog } from "../components";
import type { UpdateManager, UpdateState } from "./manager";

/** Class on the update dialog's layer: the guard's "other dialog open" test skips it. */
export const UPDATE_DIALOG_MARKER = "orvex-update-layer";

const MB = 1_048_576;
const megabytes = (bytes: number) => (bytes / MB).toFixed(1);

/** Whole percent of the download when its size is known, at most 100. */
export function downloadPercent(state: Pick<UpdateState, "downloaded" | "total">): number | null {
  if (state.total === null || state.total <= 0) return null;
  return Math.min(100, Math.floor((state.downloaded / state.total) * 100));
}

function title(state: UpdateState, mustUpdate: boolean): string {
  switch (state.status) {
    case "current": return "已是最新版本";
    case "checking": return "正在检查更新";
    case "error": return "更新暂未完成";
    case "installing": return "正在安装更新";
    case "downloading": return "正在下载更新";
    default: return mustUpdate ? "需要更新客户端" : "发现新版本";
  }
}

function description(state: UpdateState, mustUpdate: boolean): string {
  if (state.status === "current") return `当前版本 v${state.currentVersion}，已经是最新版本。`;
  if (state.status === "checking") return "正在连接云端获取最新版本…";
  if (state.status === "installing") return "安装完成后会自动重新打开软件，请稍候。";
  if (state.offer) {
    return `v${state.currentVersion} → v${state.offer.version}，${mustUpdate ? "更新后才能继续使用。" : "更新后体验最新功能。"}`;
  }
  if (mustUpdate) return "请重试更新，完成后即可继续使用。";
  return "检查网络连接后可以重新尝试，当前软件仍可使用。";
}

function ProgressSection({ state }: { state: UpdateState }) {
  const installing = state.status === "installing";
  const percent = downloadPercent(state);
  let line = "正在安全下载更新包…";
  if (installing) line = "正在安装并重启…";
  else if (state.total !== null && state.downloaded >= state.total) line = "下载完成，正在校验…";
  const fill = installing ? 100 : percent ?? 35;
  const indeterminate = !installing && percent === null;
  return (
    <div className="orvex-update__progress" role="status" aria-live="polite">
      <div className="orvex-update__progress-line">
        <span>{line}</span>
        {state.status === "downloading" ? (
          <span className="orvex-update__amount">{percent !== null ? `${percent}%` : `${megabytes(state.downloaded)} MB`}</span>
        ) : null}
      </div>
      <div
        className={`orvex-update__bar${indeterminate ? " orvex-update__bar--indeterminate" : ""}`}
        role="progressbar"
        aria-label="更新下载进度"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={installing ? 100 : percent ?? undefined}
      >
        <span className="orvex-update__fill" style={{ width: `${fill}%` }} />
      </div>
      {state.status === "downloading" && state.total !== null ? (
        <p className="orvex-update__size">{`${megabytes(state.downloaded)} / ${megabytes(state.total)} MB`}</p>
      ) : null}
    </div>
  );
}

export interface UpdateDialogProps {
  state: UpdateState;
  manager: UpdateManager;
  /** Held back by the session gate (switching, writing, unsaved input). */
  blocked: boolean;
}

export function UpdateDialog({ state: live, manager, blocked }: UpdateDialogProps) {
  // While the dialog fades out it keeps what it showed last: a start-up check that fails closes it,
  // and its error must not flash up on the way out.
  const lastShown = useRef(live);
  if (live.open) lastShown.current = live;
  const state = live.open ? live : lastShown.current;
  const busy = state.status === "downloading" || state.status === "installing";
  const mustUpdate = state.required || !state.startupReady;
  const installable = state.status === "available" || state.status === "ready";
  const Symbol = state.status === "current" ? CircleCheck : busy ? CloudDownload : ArrowUp;

  let footer = null;
  if (busy) {
    footer = <p className="orvex-update__keep-running">更新过程中请保持软件运行</p>;
  } else {
    const secondary = mustUpdate ? null : (
      <Button variant="secondary" onClick={() => manager.dismiss()}>{state.offer ? "稍后提醒" : "知道了"}</Button>
    );
    let primary = null;
    if (installable) {
      primary = (
        <Button variant="primary" disabled={blocked} onClick={() => void manager.install()}>
          {state.status === "ready" ? "安装并重启" : "立即更新"}
        </Button>
      );
    } else if (state.status === "error") {
      primary = <Button variant="primary" onClick={() => void manager.retry()}>{mustUpdate ? "重试更新" : "重新检查"}</Button>;
    }
    if (secondary || primary) footer = <>{secondary}{primary}</>;
  }

  return (
    <Dialog
      open={live.open}
      className={UPDATE_DIALOG_MARKER}
      eyebrow="澜岳电竞 · 软件更新"
      title={
        <span className="orvex-update__title">
          <Symbol className="orvex-update__symbol" size={20} aria-hidden="true" />
          <span>{title(state, mustUpdate)}</span>
        </span>
      }
      description={description(state, mustUpdate)}
      onClose={() => manager.dismiss()}
      closeOnEscape={!busy && !mustUpdate}
      closeOnBackdrop={false}
      closeButton={busy || mustUpdate ? false : "关闭更新提示"}
      footer={footer}
    >
      {state.offer ? (
        <section className="orvex-update__notes" aria-label="更新内容">
          <h3>本次更新</h3>
          <p>{state.offer.notes}</p>
        </section>
      ) : null}
      {busy ? <ProgressSection state={state} /> : null}
      {state.error ? <p className="orvex-update__error" role="alert">{state.error}</p> : null}
      {blocked && installable ? <p className="orvex-update__hint">请先完成或取消当前操作，再安装更新。</p> : null}
    </Dialog>
  );
}
