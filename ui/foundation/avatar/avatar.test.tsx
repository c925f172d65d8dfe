import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, lostConnection, type Answer, type SeenRequest } from "../../test/fakeService";
import { setSessionToken } from "../api";
import { AvatarEditor } from "./AvatarEditor";
import {
  AVATAR_TEXT, confirms, dimensionProblem, draftLine, fileProblem, prepareImage, readAvatarState, type PrepareDeps,
} from "./rules";

const SHA_A = "a".repeat(64);
const SHA_B = "b".repeat(64);
const WEBP = "data:image/webp;base64,UklGRg==";

describe("avatar file checks", () => {
  it.each([
    ["a PNG of exactly 2 MB", { type: "image/png", size: 2_097_152 }, null],
    ["a PNG one byte over", { type: "image/png", size: 2_097_153 }, AVATAR_TEXT.badFile],
    ["a JPEG", { type: "image/jpeg", size: 10 }, null],
    ["a WebP", { type: "image/webp", size: 10 }, null],
    ["a GIF", { type: "image/gif", size: 10 }, AVATAR_TEXT.badFile],
    ["an empty file", { type: "image/png", size: 0 }, AVATAR_TEXT.badFile],
    ["a text file", { type: "text/plain", size: 10 }, AVATAR_TEXT.badFile],
  ])("%s", (_, file, expected) => expect(fileProblem(file)).toBe(expected));

  it.each([
    [4000, 3000, null],
    [4001, 3000, AVATAR_TEXT.tooLarge],
    [0, 10, AVATAR_TEXT.tooLarge],
    [1.5, 10, AVATAR_TEXT.tooLarge],
  ])("%i × %i", (w, h, expected) => expect(dimensionProblem(w, h)).toBe(expected));

  it("states the draft's size in whole kB, at least 1", () => {
    expect(draftLine({ width: 640, height: 480, size: 1 })).toBe("640 × 480 像素 · 1 KB");
    expect(draftLine({ width: 640, height: 480, size: 1025 })).toBe("640 × 480 像素 · 2 KB");
  });
});

describe("avatar state", () => {
  it.each([
    ["a fresh player", "user", { inputSha256: null, version: 0, url: null }, true],
    ["a saved player", "user", { inputSha256: SHA_A, version: 3, url: WEBP }, true],
    ["a PNG url", "user", { inputSha256: SHA_A, version: 3, url: "data:image/png;base64,AAAA" }, false],
    ["upper-case hex", "user", { inputSha256: SHA_A.toUpperCase(), version: 3, url: WEBP }, false],
    ["a negative version", "user", { inputSha256: null, version: -1, url: null }, false],
    ["a worker file name", "worker", { inputSha256: null, profileVersion: 2, identityEpoch: 1, image: "club-brand.webp" }, true],
    ["a worker path", "worker", { inputSha256: null, profileVersion: 2, identityEpoch: 1, image: "../x.png" }, false],
  ] as const)("%s", (_, workspace, value, good) => {
    const read = () => readAvatarState(value, workspace, 1);
    if (good) expect(read).not.toThrow();
    else expect(read).toThrow(AVATAR_TEXT.badState);
  });

  it("refuses a worker state of another epoch as a 409", () => {
    try {
      readAvatarState({ inputSha256: null, profileVersion: 2, identityEpoch: 2, image: WEBP }, "worker", 1);
      expect.unreachable();
    } catch (error) {
      expect((error as Error).message).toBe(AVATAR_TEXT.otherEpoch);
      expect((error as { status?: number }).status).toBe(409);
    }
  });

  it.each([
    ["same input, newer version", { inputSha256: SHA_A, version: 4, image: null }, true],
    ["same input, same version", { inputSha256: SHA_A, version: 3, image: null }, false],
    ["other input, newer version", { inputSha256: SHA_B, version: 4, image: null }, false],
    ["no input", { inputSha256: null, version: 4, image: null }, false],
  ])("confirms a save: %s", (_, state, expected) => {
    expect(confirms(state, { inputSha256: SHA_A, version: 3 })).toBe(expected);
  });
});

describe("preparing a chosen file", () => {
  const deps = (over: Partial<PrepareDeps> = {}): PrepareDeps => ({
    measure: async () => ({ width: 100, height: 80 }),
    readDataUrl: async () => "data:image/png;base64,AAAA",
    readBytes: async () => new Uint8Array([1, 2, 3]).buffer,
    digest: async () => new Uint8Array(32).fill(0xab).buffer,
    ...over,
  });
  const file = new File([new Uint8Array([1, 2, 3])], "me.png", { type: "image/png" });

  it("hashes the bytes into lowercase hex", async () => {
    const draft = await prepareImage(file, "blob:x", deps());
    expect(draft).toMatchObject({ inputSha256: "ab".repeat(32), width: 100, height: 80, name: "me.png", size: 3 });
  });
  it.each([
    ["no preview", { measure: () => Promise.reject(new Error("x")) }, AVATAR_TEXT.noPreview],
    ["too many pixels", { measure: async () => ({ width: 4001, height: 3000 }) }, AVATAR_TEXT.tooLarge],
    ["no platform digest", { digest: null }, AVATAR_TEXT.noDigest],
    ["an interrupted read", { readDataUrl: () => Promise.reject(new Error(AVATAR_TEXT.aborted)) }, AVATAR_TEXT.aborted],
  ] as const)("fails on %s", async (_, over, message) => {
    await expect(prepareImage(file, "blob:x", deps(over as Partial<PrepareDeps>))).rejects.toThrow(message);
  });
});

describe("the avatar dialog", { timeout: 30_000 }, () => {
  const testDeps = (): PrepareDeps => ({
    measure: async () => ({ width: 64, height: 64 }),
    readDataUrl: async () => "data:image/png;base64,AAAA",
    readBytes: async () => new ArrayBuffer(3),
    digest: async () => new Uint8Array(32).fill(0xcd).buffer,
  });
  const chosenSha = "cd".repeat(32);
  let stored = { inputSha256: null as string | null, version: 0, url: null as string | null };
  let onPut: (request: SeenRequest) => Answer | Promise<Answer>;
  let service: ReturnType<typeof fakeService>;

  beforeEach(() => {
    setSessionToken("token-1");
    stored = { inputSha256: null, version: 0, url: null };
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:preview", revokeObjectURL: () => {} }));
    service = fakeService((request) => (request.method === "PUT" ? onPut(request) : { body: stored }));
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  async function openAndChoose() {
    const user = userEvent.setup();
    render(<AvatarEditor workspace="user" accountId="7" prepareDeps={testDeps} />);
    await user.click(screen.getByRole("button", { name: "更换头像" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "选择图片" })).toBeEnabled());
    await user.upload(screen.getByLabelText("头像图片文件", { selector: "input" }), new File(["abc"], "me.png", { type: "image/png" }));
    await screen.findByText("64 × 64 像素 · 1 KB");
    return user;
  }

  it("after a lost answer offers only the question, and the question confirms the save", async () => {
    onPut = () => {
      stored = { inputSha256: chosenSha, version: 1, url: WEBP };
      return lostConnection();
    };
    const user = await openAndChoose();
    const put = service.seen.filter((r) => r.method === "PUT");
    await user.click(screen.getByRole("button", { name: "保存头像" }));
    expect(await screen.findByText(AVATAR_TEXT.unknown)).toBeInTheDocument();
    expect(put).toHaveLength(0);
    expect(service.seen.filter((r) => r.method === "PUT")).toHaveLength(1);
    expect(JSON.parse(service.seen.find((r) => r.method === "PUT")!.body!)).toEqual({ data: "data:image/png;base64,AAAA", version: 0 });
    expect(service.seen.at(-1)!.headers.get("X-Orvex-Workspace")).toBe("user");
    expect(screen.queryByRole("button", { name: "保存头像" })).toBeNull();
    expect(screen.getByRole("button", { name: "重新选择图片" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "关闭" })).toBeEnabled();

    await user.click(screen.getByRole("button", { name: "查询保存结果" }));
    expect(await screen.findByText(AVATAR_TEXT.recoveredSaved)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "完成" })).toBeInTheDocument();
    expect(service.seen.filter((r) => r.method === "PUT")).toHaveLength(1);
  });

  it("after a lost answer that did not take, keeps the draft and does not retry", async () => {
    onPut = () => ({ status: 503, body: { detail: "服务暂不可用" } });
    const user = await openAndChoose();
    await user.click(screen.getByRole("button", { name: "保存头像" }));
    await screen.findByText(AVATAR_TEXT.unknown);
    await user.click(screen.getByRole("button", { name: "查询保存结果" }));
    expect(await screen.findByText(AVATAR_TEXT.recoveredNot)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "保存头像" })).toBeEnabled();
    expect(service.seen.filter((r) => r.method === "PUT")).toHaveLength(1);
  });

  it("a 409 keeps the chosen image and refreshes the current avatar", async () => {
    onPut = () => {
      stored = { inputSha256: SHA_B, version: 5, url: WEBP };
      return { status: 409, body: { detail: "头像已在别处更新，请核对当前头像后再保存。" } };
    };
    const user = await openAndChoose();
    await user.click(screen.getByRole("button", { name: "保存头像" }));
    expect(await screen.findByText(AVATAR_TEXT.refreshed)).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("头像已在别处更新");
    expect(screen.getByRole("img", { name: "所选图片的头像预览" })).toBeInTheDocument();
    onPut = (request) => {
      expect(JSON.parse(request.body!).version).toBe(5);
      stored = { inputSha256: chosenSha, version: 6, url: WEBP };
      return { body: stored };
    };
    await user.click(screen.getByRole("button", { name: "保存头像" }));
    expect(await screen.findByText(AVATAR_TEXT.saved)).toBeInTheDocument();
  });

  it("a 409 whose stored file is the chosen one counts as this save", async () => {
    // What a resent save finds after the first one took.
    onPut = () => {
      stored = { inputSha256: chosenSha, version: 1, url: WEBP };
      return { status: 409, body: { detail: "头像已在别处更新，请核对当前头像后再保存。" } };
    };
    const user = await openAndChoose();
    await user.click(screen.getByRole("button", { name: "保存头像" }));
    expect(await screen.findByText(AVATAR_TEXT.saved)).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("button", { name: "完成" })).toBeInTheDocument();
    expect(service.seen.filter((r) => r.method === "PUT")).toHaveLength(1);
  });

  it("the image already in place cannot be saved again", async () => {
    stored = { inputSha256: chosenSha, version: 2, url: WEBP };
    await openAndChoose();
    expect(screen.getByText(AVATAR_TEXT.sameImage)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "保存头像" })).toBeDisabled();
  });

  it("a file that is not an accepted picture is refused before anything is read", async () => {
    const user = userEvent.setup({ applyAccept: false });
    render(<AvatarEditor workspace="user" accountId="7" prepareDeps={testDeps} />);
    await user.click(screen.getByRole("button", { name: "更换头像" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "选择图片" })).toBeEnabled());
    await user.upload(screen.getByLabelText("头像图片文件", { selector: "input" }), new File(["GIF89a"], "a.gif", { type: "image/gif" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(AVATAR_TEXT.badFile);
    expect(screen.getByRole("button", { name: "保存头像" })).toBeDisabled();
  });

  it("drops the answer of a read started before the dialog was closed and reopened", async () => {
    let release: (answer: Answer) => void = () => {};
    let first = true;
    service.fetchMock.mockImplementation(async () => {
      if (first) {
        first = false;
        const answer = await new Promise<Answer>((resolve) => (release = resolve));
        return new Response(JSON.stringify((answer as { body: unknown }).body));
      }
      return new Response(JSON.stringify({ inputSha256: null, version: 9, url: null }));
    });
    const user = userEvent.setup();
    render(<AvatarEditor workspace="user" accountId="7" prepareDeps={testDeps} />);
    await user.click(screen.getByRole("button", { name: "更换头像" }));
    await user.click(screen.getByRole("button", { name: "取消" }));
    await user.click(screen.getByRole("button", { name: "更换头像" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "选择图片" })).toBeEnabled());
    await act(async () => release({ body: { inputSha256: SHA_A, version: 1, url: WEBP } }));
    // The late answer would have set a current input; choosing the same digest stays saveable.
    await user.upload(screen.getByLabelText("头像图片文件", { selector: "input" }), new File(["abc"], "me.png", { type: "image/png" }));
    await screen.findByText("64 × 64 像素 · 1 KB");
    expect(screen.getByRole("button", { name: "保存头像" })).toBeEnabled();
  });
});
