import { useCallback, useEffect, useRef, useState, type ChangeEvent, type FormEvent, type ReactNode } from "react";
import { apiRequest, ApiError, sessionToken } from "../api";
import { Avatar, Button, Dialog, Notice } from "../components";
import { useDraftGuard } from "../session";
import {
  AVATAR_TEXT, AvatarStateError, browserDeps, confirms, draftLine, fileProblem, prepareImage, readAvatarState, sameInput, saveBody,
  type AvatarState, type AvatarWorkspace, type Draft, type ExpectedSave, type PrepareDeps,
} from "./rules";
import "./avatar.css";

export interface AvatarEditorProps {
  workspace: AvatarWorkspace;
  accountId: string;
  /** The worker identity epoch of the account (worker only). */
  epoch?: number;
  /** Receives every confirmed avatar state. */
  onState?: (state: AvatarState) => void;
  /** Draws the current avatar; the default is the kit's avatar. */
  renderCurrent?: (state: AvatarState | null) => ReactNode;
  /** The page's facilities for reading a chosen file (tests give their own). */
  prepareDeps?: () => PrepareDeps;
}

type Busy = "" | "read" | "preview" | "save";
const DEADLINE_MS = 12_000;

function statusOf(error: unknown): number | undefined {
  if (error instanceof ApiError) return error.status;
  if (error instanceof AvatarStateError) return error.status;
  return undefined;
}

/** The avatar dialog of both workspaces: checked file, versioned save, proof by SHA-256. */
export function AvatarEditor({ workspace, accountId, epoch, onState, renderCurrent, prepareDeps = browserDeps }: AvatarEditorProps) {
  const [open, setOpen] = useState(false);
  const [current, setCurrent] = useState<AvatarState | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [busy, setBusyState] = useState<Busy>("");
  const [error, setError] = useState("");
  const [message, setMessage] = useState("");
  const [unknown, setUnknown] = useState<ExpectedSave | null>(null);
  const [saved, setSaved] = useState(false);
  const generation = useRef(0);
  const busyRef = useRef<Busy>("");
  const draftRef = useRef<Draft | null>(null);
  const unknownRef = useRef<ExpectedSave | null>(null);
  const onStateRef = useRef(onState);
  onStateRef.current = onState;
  const titleRef = useRef<HTMLHeadingElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const path = workspace === "worker" ? "/api/profiles/worker/avatar" : "/api/profiles/avatar";
  const scope = `${workspace}:${accountId}:${workspace === "worker" ? String(epoch) : ""}`;

  useDraftGuard(open && (draft !== null || unknown !== null || busy !== ""));

  const setBusy = (value: Busy) => {
    busyRef.current = value;
    setBusyState(value);
  };
  const putDraft = (value: Draft | null) => {
    const old = draftRef.current;
    if (old && old !== value) URL.revokeObjectURL(old.previewUrl);
    draftRef.current = value;
    setDraft(value);
  };
  const putUnknown = (value: ExpectedSave | null) => {
    unknownRef.current = value;
    setUnknown(value);
  };
  const accept = (state: AvatarState) => {
    setCurrent(state);
    onStateRef.current?.(state);
  };

  /** A check that the work started in `gen` under `token` may still apply its result. */
  const live = (gen: number, token: string | null | undefined) => generation.current === gen && sessionToken() === token;

  const reset = useCallback((opening: boolean) => {
    generation.current += 1;
    busyRef.current = "";
    setBusyState("");
    const old = draftRef.current;
    if (old) URL.revokeObjectURL(old.previewUrl);
    draftRef.current = null;
    setDraft(null);
    setCurrent(null);
    unknownRef.current = null;
    setUnknown(null);
    setError("");
    setMessage("");
    setSaved(false);
    setOpen(opening);
  }, []);

  // A new scope closes the dialog and forgets everything of the old one.
  const seenScope = useRef(scope);
  useEffect(() => {
    if (seenScope.current === scope) return;
    seenScope.current = scope;
    reset(false);
  }, [scope, reset]);
  useEffect(() => () => {
    generation.current += 1;
    if (draftRef.current) URL.revokeObjectURL(draftRef.current.previewUrl);
  }, []);

  const get = () => apiRequest(path, { headers: { "X-Orvex-Workspace": workspace }, timeoutMs: DEADLINE_MS });

  async function read(recover = false) {
    if (busyRef.current) return;
    const gen = generation.current;
    const token = sessionToken();
    setBusy("read");
    setError("");
    try {
      const state = readAvatarState(await get(), workspace, epoch);
      if (!live(gen, token)) return;
      accept(state);
      const expected = unknownRef.current;
      if (recover && expected) {
        putUnknown(null);
        if (confirms(state, expected)) {
          setSaved(true);
          setMessage(AVATAR_TEXT.recoveredSaved);
        } else {
          setSaved(false);
          setMessage(AVATAR_TEXT.recoveredNot);
        }
      }
    } catch (failure) {
      if (!live(gen, token)) return;
      setError(failure instanceof Error && failure.message ? failure.message : AVATAR_TEXT.readFailed);
    } finally {
      if (live(gen, token)) setBusy("");
    }
  }

  function openDialog() {
    if (busyRef.current === "save") return;
    reset(true);
    void read();
  }

  function closeDialog() {
    if (busyRef.current === "save") return;
    reset(false);
  }

  useEffect(() => {
    if (open) titleRef.current?.focus();
  }, [open]);

  async function choose(event: ChangeEvent<HTMLInputElement>) {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (!file || busyRef.current || unknownRef.current) return;
    setError("");
    setMessage("");
    setSaved(false);
    putDraft(null);
    const problem = fileProblem(file);
    if (problem) {
      setError(problem);
      return;
    }
    const gen = generation.current;
    const token = sessionToken();
    setBusy("preview");
    const previewUrl = URL.createObjectURL(file);
    try {
      const prepared = await prepareImage(file, previewUrl, prepareDeps());
      if (!live(gen, token)) {
        URL.revokeObjectURL(previewUrl);
        return;
      }
      putDraft(prepared);
    } catch (failure) {
      URL.revokeObjectURL(previewUrl);
      if (!live(gen, token)) return;
      setError(failure instanceof Error && failure.message ? failure.message : AVATAR_TEXT.readFile);
    } finally {
      if (live(gen, token)) setBusy("");
    }
  }

  const canSave = !busy && !unknown && !saved && current !== null && draft !== null && !sameInput(draft, current);

  async function save(event: FormEvent) {
    event.preventDefault();
    const chosen = draftRef.current;
    if (busyRef.current || unknownRef.current || !current || !chosen || saved || sameInput(chosen, current)) return;
    const gen = generation.current;
    const token = sessionToken();
    setBusy("save");
    setError("");
    setMessage("");
    const expected: ExpectedSave = { inputSha256: chosen.inputSha256, version: current.version, identityEpoch: current.identityEpoch };
    try {
      const body = saveBody(workspace, chosen, current);
      if (!body) {
        setError(AVATAR_TEXT.noDraft);
        return;
      }
      let answer: unknown;
      try {
        answer = await apiRequest(path, { method: "PUT", body, headers: { "X-Orvex-Workspace": workspace }, timeoutMs: DEADLINE_MS });
      } catch (failure) {
        if (!live(gen, token)) return;
        const status = statusOf(failure);
        if (status !== undefined && status < 500) {
          setError(failure instanceof Error && failure.message ? failure.message : AVATAR_TEXT.refused);
          if (status === 409) {
            try {
              const fresh = readAvatarState(await get(), workspace, epoch);
              if (!live(gen, token)) return;
              accept(fresh);
              // The browser may resend a save whose connection was cut: the conflict is then our own
              // earlier save, proven by the stored file's digest.
              if (confirms(fresh, expected)) {
                setError("");
                setSaved(true);
                setMessage(AVATAR_TEXT.saved);
                return;
              }
              setMessage(AVATAR_TEXT.refreshed);
            } catch {
              if (live(gen, token)) setCurrent(null);
            }
          }
          return;
        }
        putUnknown(expected);
        setError(AVATAR_TEXT.unknown);
        return;
      }
      if (!live(gen, token)) return;
      let state: AvatarState;
      try {
        state = readAvatarState(answer, workspace, epoch);
      } catch {
        state = { inputSha256: null, version: -1, image: null };
      }
      if (!confirms(state, expected)) {
        putUnknown(expected);
        setError(AVATAR_TEXT.unknown);
        return;
      }
      accept(state);
      setSaved(true);
      setMessage(AVATAR_TEXT.saved);
      setBusy("read");
      try {
        const fresh = readAvatarState(await get(), workspace, epoch);
        if (!live(gen, token)) return;
        accept(fresh);
        if (!sameInput(fresh, chosen)) setMessage(AVATAR_TEXT.savedThenChanged);
      } catch {
        if (live(gen, token)) setMessage(AVATAR_TEXT.savedReadFailed);
      }
    } finally {
      if (live(gen, token)) setBusy("");
    }
  }

  const worker = workspace === "worker";
  const same = draft !== null && current !== null && !saved && sameInput(draft, current);
  const drawCurrent = renderCurrent ?? ((state: AvatarState | null) => <Avatar src={state?.image ?? null} name="当前已保存头像" size={96} />);
  const title = worker ? "更换打手头像" : "更换用户头像";

  return (
    <>
      <Button icon="photo" onClick={openDialog}>更换头像</Button>
      <Dialog
        open={open}
        title={<span ref={titleRef} tabIndex={-1}>{title}</span>}
        eyebrow="PROFILE / AVATAR"
        onClose={closeDialog}
        closeOnBackdrop={false}
        closeOnEscape={busy !== "save"}
        closeButton="关闭头像设置"
        closeDisabled={busy === "save"}
        className="avatar-editor"
      >
        <form onSubmit={(event) => void save(event)} aria-label={title}>
          <p className="avatar-editor__lead">
            选择一张适合你的头像，预览满意后再保存。{worker ? "打手头像用于服务资料和公开主页。" : "用户头像用于个人资料和用户端导航。"}
          </p>
          <div className="avatar-editor__previews">
            <figure>
              {drawCurrent(current)}
              <figcaption>当前已保存头像</figcaption>
            </figure>
            <span aria-hidden="true">→</span>
            <figure>
              {draft ? (
                <img className="avatar-editor__draft" src={draft.previewUrl} alt="所选图片的头像预览" width={96} height={96} />
              ) : (
                <span className="avatar-editor__placeholder">选择图片后在此预览</span>
              )}
              {draft ? <figcaption>所选图片预览</figcaption> : null}
            </figure>
          </div>
          <fieldset className="avatar-editor__file">
            <legend>头像图片</legend>
            <input
              ref={fileInput}
              type="file"
              accept="image/png,image/jpeg,image/webp"
              hidden
              aria-label="头像图片文件"
              onChange={(event) => void choose(event)}
            />
            <Button onClick={() => fileInput.current?.click()} disabled={busy !== "" || unknown !== null || current === null}>
              {draft ? "重新选择图片" : "选择图片"}
            </Button>
            <p className="avatar-editor__hint">PNG、JPG 或 WebP，最大 2 MB</p>
            {draft ? (
              <p className="avatar-editor__chosen">
                <strong>{draft.name}</strong> <span>{draftLine(draft)}</span>
              </p>
            ) : null}
          </fieldset>
          <p className="avatar-editor__hint">
            {worker
              ? "图片会压缩后保存，圆形头像居中显示。更换头像不会修改你的昵称、认证、押金或接单资格，也不会改动用户头像。"
              : "保存时图片会居中裁成正方形。更换用户头像不会修改你的昵称，也不会改动打手服务头像。"}
          </p>
          <div className="avatar-editor__status" aria-live="polite">
            {busy ? <p role="status">{AVATAR_TEXT.busy}</p> : null}
            {message ? <Notice tone={saved ? "success" : "info"} icon={saved ? "check" : "shield"}>{message}</Notice> : null}
            {same ? <p role="status">{AVATAR_TEXT.sameImage}</p> : null}
          </div>
          {error ? <p className="avatar-editor__error" role="alert">{error}</p> : null}
          {(current === null && !busy && !unknown) || (saved && !busy) ? (
            <Button variant="ghost" onClick={() => void read()}>重新读取当前头像</Button>
          ) : null}
          <div className="orvex-overlay-form__actions">
            <Button onClick={closeDialog} disabled={busy === "save"}>{saved ? "完成" : unknown ? "关闭" : "取消"}</Button>
            {unknown ? (
              <Button variant="primary" onClick={() => void read(true)} disabled={busy !== ""}>查询保存结果</Button>
            ) : (
              <Button type="submit" variant="primary" disabled={!canSave}>{busy ? "正在处理…" : "保存头像"}</Button>
            )}
          </div>
        </form>
      </Dialog>
    </>
  );
}
