// The evidence rules of the worker's dialogs: what one file may be, and what a choice of files
// may add to the ones already held. The checks run on what was read, so they are pure.
export interface EvidenceFile {
  name: string;
  /** The whole file as a data URL. */
  data: string;
  /** An object URL to play a video from (media may not load data URLs); its holder revokes it. */
  preview?: string;
}

/** The file as the service takes it. */
export const sent = ({ name, data }: EvidenceFile): EvidenceFile => ({ name, data });

export const IMAGE_TYPES = ["image/png", "image/jpeg", "image/webp"];
export const VIDEO_TYPES = ["video/mp4", "video/webm"];
export const ACCEPT = [...IMAGE_TYPES, ...VIDEO_TYPES].join(",");
export const MAX_IMAGE_BYTES = 2 * 1024 * 1024;
export const MAX_VIDEO_BYTES = 8 * 1024 * 1024;
export const MAX_TOTAL_BYTES = 8_388_608;
export const MAX_FILES = 3;

export const FILE_REFUSED = "请选择 2 MB 以内的图片或 8 MB 以内的 MP4、WebM 视频";
export const FILE_UNREADABLE = "文件读取失败";
export const CHOICE_UNREADABLE = "文件读取失败，请重新选择。";
export const TOO_MANY = "最多上传3份结单凭证，请先移除不需要的图片。";
export const DUPLICATE = "这份凭证已经添加，请选择其他图片。";
export const TWO_VIDEOS = "每次最多上传一段短视频。";
export const TOO_LARGE = "凭证总大小不能超过8 MB，请移除或压缩后重新选择。";
export const SINGLE_HINT = "图片不超过 2 MB；短视频支持 MP4/WebM，最长60秒、最高1080p、8 MB以内";
export const PICKER_HINT = "图片支持 PNG、JPG、WebP，单张不超过2 MB。也可添加一段60秒内、最高1080p的 MP4/WebM 短视频；共最多3份，总大小不超过8 MB。";

/** Whether a chosen file may be read at all: an accepted type, not empty, within its limit. */
export function fileAllowed(file: { type: string; size: number }): boolean {
  if (file.size <= 0) return false;
  if (IMAGE_TYPES.includes(file.type)) return file.size <= MAX_IMAGE_BYTES;
  if (VIDEO_TYPES.includes(file.type)) return file.size <= MAX_VIDEO_BYTES;
  return false;
}

export const isVideo = (file: EvidenceFile): boolean => /^data:video\//.test(file.data);

/** Bytes a data URL decodes to: 3/4 of the base64 length, less one per trailing "=". */
export function decodedSize(dataUrl: string): number {
  const comma = dataUrl.indexOf(",");
  const base64 = comma >= 0 ? dataUrl.slice(comma + 1) : dataUrl;
  const padding = base64.endsWith("==") ? 2 : base64.endsWith("=") ? 1 : 0;
  return Math.floor((base64.length * 3) / 4) - padding;
}

/** Before reading: a choice that would pass three files is refused outright. */
export function roomFor(held: readonly EvidenceFile[], chosen: number): string | null {
  return held.length + chosen > MAX_FILES ? TOO_MANY : null;
}

export type Combined = { files: EvidenceFile[]; error?: undefined } | { error: string; files?: undefined };

/** After reading: the held files plus the new ones, or why the whole new choice is refused. */
export function combine(held: readonly EvidenceFile[], added: readonly EvidenceFile[]): Combined {
  const seen = new Set(held.map((file) => file.data));
  for (const file of added) {
    if (seen.has(file.data)) return { error: DUPLICATE };
    seen.add(file.data);
  }
  const files = [...held, ...added];
  if (files.length > MAX_FILES) return { error: TOO_MANY };
  if (files.filter(isVideo).length > 1) return { error: TWO_VIDEOS };
  if (files.reduce((sum, file) => sum + decodedSize(file.data), 0) > MAX_TOTAL_BYTES) return { error: TOO_LARGE };
  return { files };
}

/** Reads one file as a data URL after its type and size are checked. */
export function readEvidence(file: File): Promise<EvidenceFile> {
  if (!fileAllowed(file)) return Promise.reject(new Error(FILE_REFUSED));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      if (typeof reader.result !== "string") return reject(new Error(FILE_UNREADABLE));
      resolve({ name: file.name, data: reader.result, ...(VIDEO_TYPES.includes(file.type) ? { preview: URL.createObjectURL(file) } : {}) });
    };
    reader.onerror = () => reject(new Error(FILE_UNREADABLE));
    reader.readAsDataURL(file);
  });
}
