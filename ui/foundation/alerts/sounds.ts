import type { SoundKind } from "./rules";

export const SOUND_FILES: Readonly<Record<SoundKind, string>> = { dispatch: "/audio/dispatch.wav", gift: "/audio/customer-message.wav" };
export const SOUND_NAMES: Readonly<Record<SoundKind, string>> = { dispatch: "派单提示音播放器", gift: "收礼提示音播放器" };

/**
 * A packaged sound as an object URL: the shell's media stack cannot read the embedded
 * scheme, so the file is fetched and played from a blob.
 */
export async function soundUrl(kind: SoundKind, signal: AbortSignal): Promise<string> {
  const response = await fetch(SOUND_FILES[kind], { signal });
  if (!response.ok) throw new Error(`sound ${kind}: ${response.status}`);
  return URL.createObjectURL(await response.blob());
}

/** `blocked` when the host wants a user gesture first, `error` for anything else. */
export function refusalState(error: unknown): "blocked" | "error" {
  return error instanceof DOMException && error.name === "NotAllowedError" ? "blocked" : "error";
}
