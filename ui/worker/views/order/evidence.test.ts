import { describe, expect, it } from "vitest";
import { combine, decodedSize, DUPLICATE, fileAllowed, FILE_REFUSED, roomFor, TOO_LARGE, TOO_MANY, TWO_VIDEOS, type EvidenceFile } from "./evidence";

const MB = 1024 * 1024;
/** A data URL that decodes to exactly `bytes` bytes, different per `tag`. */
function fake(name: string, mime: string, bytes: number, tag = name): EvidenceFile {
  const body = btoa(tag).replace(/=+$/, "");
  const length = Math.ceil((bytes * 4) / 3);
  const padded = (body + "A".repeat(Math.max(0, length - body.length))).slice(0, length);
  const padding = (4 - (padded.length % 4)) % 4;
  return { name, data: `data:${mime};base64,${padded}${"=".repeat(padding)}` };
}

describe("one evidence file", () => {
  it.each<[string, string, number, boolean]>([
    ["a PNG of 2 MB", "image/png", 2 * MB, true],
    ["a JPEG just over 2 MB", "image/jpeg", 2 * MB + 1, false],
    ["a WebP", "image/webp", 1000, true],
    ["an empty PNG", "image/png", 0, false],
    ["an MP4 of 8 MB", "video/mp4", 8 * MB, true],
    ["a WebM over 8 MB", "video/webm", 8 * MB + 1, false],
    ["a GIF", "image/gif", 1000, false],
    ["a PDF", "application/pdf", 1000, false],
  ])("%s", (_, type, size, allowed) => {
    expect(fileAllowed({ type, size })).toBe(allowed);
  });
  it("measures a data URL as its decoded bytes", () => {
    expect(decodedSize("data:image/png;base64,QUJD")).toBe(3);
    expect(decodedSize("data:image/png;base64,QUI=")).toBe(2);
    expect(decodedSize("data:image/png;base64,QQ==")).toBe(1);
    expect(decodedSize(fake("a", "image/png", 2 * MB).data)).toBe(2 * MB);
  });
  it("names the refusal the dialogs show", () => {
    expect(FILE_REFUSED).toBe("请选择 2 MB 以内的图片或 8 MB 以内的 MP4、WebM 视频");
  });
});

describe("a choice added to the held files", () => {
  const img = (n: number, size = 1000) => fake(`${n}.png`, "image/png", size);
  const video = (n: number, size = 1000) => fake(`${n}.mp4`, "video/mp4", size);
  it("refuses a fourth file before reading anything", () => {
    expect(roomFor([img(1), img(2), img(3)], 1)).toBe(TOO_MANY);
    expect(roomFor([img(1)], 2)).toBeNull();
  });
  it.each<[string, EvidenceFile[], EvidenceFile[], string | null]>([
    ["three 2 MB images", [], [img(1, 2 * MB), img(2, 2 * MB), img(3, 2 * MB)], null],
    ["two 2 MB images and a 5 MB video", [img(1, 2 * MB), img(2, 2 * MB)], [video(1, 5 * MB)], TOO_LARGE],
    ["two videos in one choice", [], [video(1), video(2)], TWO_VIDEOS],
    ["a video beside a held one", [video(1)], [video(2)], TWO_VIDEOS],
    ["the same image again", [img(1)], [img(1)], DUPLICATE],
    ["the same image twice in one choice", [], [img(5), img(5)], DUPLICATE],
  ])("%s", (_, held, added, error) => {
    const result = combine(held, added);
    if (error) expect(result).toEqual({ error });
    else expect(result.files).toEqual([...held, ...added]);
  });
});
