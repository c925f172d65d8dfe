// The avatar editor's rules, apart from the dialog: what a file must be, what an answer must
// look like, and when an answer proves that a save took effect.

export type AvatarWorkspace = "user" | "worker";

export const AVATAR_TEXT = {
  badState: "头像状态未能确认，请重新读取，暂不重复保存。",
  otherEpoch: "打手身份已更新，请关闭后重新打开头像设置。",
  recoveredSaved: "已核对，当前头像与所选图片一致，保存已生效。",
  recoveredNot: "已读取当前头像。所选图片已保留，请核对后再决定是否保存；系统没有自动重试。",
  readFailed: "暂时无法读取头像，请重试。",
  badFile: "请选择 2 MB 以内的 PNG、JPG 或 WebP 图片。",
  readFile: "图片读取失败，请重新选择。",
  aborted: "图片读取已中断，请重新选择。",
  noPreview: "无法预览这张图片，请重新选择。",
  tooLarge: "图片分辨率过大，请选择不超过 1200 万像素的图片。",
  noDigest: "当前环境无法安全校验图片，请更新客户端后重试。",
  noDraft: "请先选择有效图片。",
  saved: "头像已保存。",
  savedThenChanged: "本次头像已保存，随后已有更新。当前显示服务器最新头像。",
  savedReadFailed: "头像已保存，当前状态读取暂时失败。可重新读取核对，无需重复保存。",
  refused: "头像未保存，请重试。",
  refreshed: "当前头像已刷新，所选图片仍保留。请核对后再保存。",
  unknown: "保存结果待确认。请先查询当前头像；关闭窗口不会撤销已经提交的保存。",
  busy: "正在处理图片或核对头像状态，请稍候…",
  sameImage: "这张图片已经是当前头像，无需重复保存。",
} as const;

export const AVATAR_TYPES = ["image/png", "image/jpeg", "image/webp"] as const;
export const MAX_AVATAR_BYTES = 2_097_152;
export const MAX_AVATAR_PIXELS = 12_000_000;
const MAX_URL_CHARS = 2_800_000;
const WEBP_URL = /^data:image\/webp;base64,[A-Za-z0-9+/]*={0,2}$/;
const FILE_NAME = /^[A-Za-z0-9][A-Za-z0-9_.-]*\.(webp|png|jpg|jpeg)$/;
const SHA256 = /^[0-9a-f]{64}$/;

export interface AvatarState {
  inputSha256: string | null;
  version: number;
  /** The picture: `url` of a player, `image` of a worker. */
  image: string | null;
  identityEpoch?: number;
}

/** The expected result of a save: its input, the version it replaced and (worker) the epoch. */
export interface ExpectedSave {
  inputSha256: string;
  version: number;
  identityEpoch?: number;
}

export interface Draft {
  data: string;
  inputSha256: string;
  name: string;
  size: number;
  width: number;
  height: number;
  previewUrl: string;
}

/** A failure with the status it counts as (409 for a state of another epoch). */
export class AvatarStateError extends Error {
  constructor(message: string, readonly status?: number) {
    super(message);
  }
}

const wholeAtLeastZero = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value) && value >= 0;

export function fileProblem(file: { type: string; size: number }): string | null {
  if (!(AVATAR_TYPES as readonly string[]).includes(file.type)) return AVATAR_TEXT.badFile;
  if (!Number.isInteger(file.size) || file.size < 1 || file.size > MAX_AVATAR_BYTES) return AVATAR_TEXT.badFile;
  return null;
}

export function dimensionProblem(width: number, height: number): string | null {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1) return AVATAR_TEXT.tooLarge;
  return width * height > MAX_AVATAR_PIXELS ? AVATAR_TEXT.tooLarge : null;
}

/** Checks an answer of GET or PUT and gives the state, or throws `AvatarStateError`. */
export function readAvatarState(value: unknown, workspace: AvatarWorkspace, epoch?: number): AvatarState {
  const bad = () => new AvatarStateError(AVATAR_TEXT.badState);
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw bad();
  const record = value as Record<string, unknown>;
  const sha = record.inputSha256;
  if (!(sha === null || (typeof sha === "string" && SHA256.test(sha)))) throw bad();
  const webp = (text: unknown) => typeof text === "string" && text.length <= MAX_URL_CHARS && WEBP_URL.test(text);
  if (workspace === "user") {
    if (!wholeAtLeastZero(record.version)) throw bad();
    if (!(record.url === null || webp(record.url))) throw bad();
    return { inputSha256: sha, version: record.version, image: record.url as string | null };
  }
  if (!wholeAtLeastZero(record.profileVersion) || !wholeAtLeastZero(record.identityEpoch)) throw bad();
  const image = record.image;
  if (!(webp(image) || (typeof image === "string" && FILE_NAME.test(image)))) throw bad();
  if (record.identityEpoch !== epoch) throw new AvatarStateError(AVATAR_TEXT.otherEpoch, 409);
  return { inputSha256: sha, version: record.profileVersion, image: image as string, identityEpoch: record.identityEpoch };
}

export function sameInput(a: { inputSha256: string | null } | null, b: { inputSha256: string | null } | null): boolean {
  return !!a?.inputSha256 && !!b?.inputSha256 && a.inputSha256 === b.inputSha256;
}

export function confirms(state: AvatarState, expected: ExpectedSave): boolean {
  return (
    sameInput(state, expected) &&
    state.version > expected.version &&
    (expected.identityEpoch === undefined || state.identityEpoch === expected.identityEpoch)
  );
}

/** The body of a save, or null when the draft is not fit to send. */
export function saveBody(workspace: AvatarWorkspace, draft: Draft | null, current: AvatarState): Record<string, unknown> | null {
  if (!draft || !SHA256.test(draft.inputSha256) || !draft.data.startsWith("data:")) return null;
  return workspace === "user"
    ? { data: draft.data, version: current.version }
    : { data: draft.data, profileVersion: current.version, expectedEpoch: current.identityEpoch };
}

/** "{width} × {height} 像素 · {kB} KB". */
export function draftLine(draft: Pick<Draft, "width" | "height" | "size">): string {
  return `${draft.width} × ${draft.height} 像素 · ${Math.max(1, Math.ceil(draft.size / 1024))} KB`;
}

export interface PrepareDeps {
  measure: (url: string) => Promise<{ width: number; height: number }>;
  readDataUrl: (file: Blob) => Promise<string>;
  readBytes: (file: Blob) => Promise<ArrayBuffer>;
  digest: ((bytes: ArrayBuffer) => Promise<ArrayBuffer>) | null;
}

const hex = (buffer: ArrayBuffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, "0")).join("");

/** Measures, reads and hashes a chosen file; throws an Error carrying the message to show. */
export async function prepareImage(file: File, previewUrl: string, deps: PrepareDeps): Promise<Draft> {
  let size: { width: number; height: number };
  try {
    size = await deps.measure(previewUrl);
  } catch {
    throw new Error(AVATAR_TEXT.noPreview);
  }
  const problem = dimensionProblem(size.width, size.height);
  if (problem) throw new Error(problem);
  const [data, bytes] = await Promise.all([deps.readDataUrl(file), deps.readBytes(file)]);
  if (!deps.digest) throw new Error(AVATAR_TEXT.noDigest);
  const inputSha256 = hex(await deps.digest(bytes));
  return { data, inputSha256, name: file.name, size: file.size, width: size.width, height: size.height, previewUrl };
}

function readAs(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error(AVATAR_TEXT.readFile)));
    reader.onerror = () => reject(new Error(AVATAR_TEXT.readFile));
    reader.onabort = () => reject(new Error(AVATAR_TEXT.aborted));
    reader.readAsDataURL(file);
  });
}

/** The page's own facilities. */
export const browserDeps = (): PrepareDeps => ({
  measure: (url) =>
    new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
      image.onerror = () => reject(new Error(AVATAR_TEXT.noPreview));
      image.src = url;
    }),
  readDataUrl: readAs,
  readBytes: (file) => file.arrayBuffer().catch(() => Promise.reject(new Error(AVATAR_TEXT.readFile))),
  digest: typeof crypto !== "undefined" && crypto.subtle ? (bytes) => crypto.subtle.digest("SHA-256", bytes) : null,
});
