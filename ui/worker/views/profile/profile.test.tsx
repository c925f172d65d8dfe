import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type Answer, type SeenRequest } from "../../../test/fakeService";
import { Platform } from "../../frame";
import { appealCounts, ratingSummary } from "../ratings/rules";
import { giftFigures } from "../gifts/rules";
import { appealKind, formOf, profileBody, readProfile, requestBody, validateProfile } from "./rules";

describe("public profile form rules", () => {
  const form = (bio: string, parallel: string) => ({ bio, servers: ["移动端 · QQ区", "PC端 · QQ区"], parallel });
  it.each([
    ["", "2", 2, { bio: "请填写公开简介" }],
    ["   ", "2", 2, { bio: "请填写公开简介" }],
    ["字".repeat(301), "2", 2, { bio: "公开简介不能超过300个字" }],
    ["字".repeat(300), "10", 2, {}],
    ["简介", "", 2, { parallel: "请填写个人并行上限" }],
    ["简介", "0", 2, { parallel: "个人并行上限须为 1～10 的整数" }],
    ["简介", "11", 2, { parallel: "个人并行上限须为 1～10 的整数" }],
    ["简介", "1.5", 2, { parallel: "个人并行上限须为 1～10 的整数" }],
    ["简介", "", 0, {}],
  ])("bio of %s…, limit %j with platform %i", (bio, parallel, platform, errors) => {
    expect(validateProfile(form(bio, parallel), platform)).toEqual(errors);
  });

  it("sends no personal limit when the platform has none, and keeps the regions in their fixed order", () => {
    expect(profileBody(form(" 夜猫 ", "3"), 2)).toEqual({ bio: "夜猫", servers: ["PC端 · QQ区", "移动端 · QQ区"], parallel: 3 });
    expect(profileBody(form("夜猫", "3"), 0)).toEqual({ bio: "夜猫", servers: ["PC端 · QQ区", "移动端 · QQ区"] });
  });

  it("starts the personal limit at the platform's when the worker follows it", () => {
    const profile = readProfile({ publicBio: "x", publicServers: ["网页端", "PC端 · 微信区"], parallel: null, platformLimit: 3 });
    expect(formOf(profile)).toEqual({ bio: "x", servers: ["PC端 · 微信区"], parallel: "3" });
    expect(formOf({ ...profile, parallel: 1 }).parallel).toBe("1");
  });
});

describe("request bodies", () => {
  it.each([
    ["P20261214001", "处罚申诉"],
    ["P1", "处罚申诉"],
    ["OD20261214ab12", "评价申诉"],
    ["p123", "评价申诉"],
    ["P12a", "评价申诉"],
    ["", "评价申诉"],
  ])("an appeal of %j is filed as %s", (target, kind) => {
    expect(appealKind(target)).toBe(kind);
    expect(requestBody("appeal", { 申诉原因: "恶意差评", files: [] }, target)).toEqual({ kind, target, description: "恶意差评", file: null });
  });

  it("files a qualification proof without a target, with its type and first image", () => {
    const file = { name: "rank.png", data: "data:image/png;base64,AA==" };
    expect(requestBody("qualification", { 资质类型: "战绩证明", 证明材料: "rank.png", files: [file] }, "OD1")).toEqual({
      kind: "资质审核", target: "", description: "资质类型：战绩证明", file,
    });
  });
});

describe("ratings and gifts figures", () => {
  const NOW = Date.parse("2026-12-13T02:00:00Z");
  const day = 86_400_000;
  const at = (offset: number) => new Date(NOW + offset).toISOString();

  it("leaves reviews dated tomorrow, older than 30 days or hidden out of the summary", () => {
    const summary = ratingSummary([
      { score: 5, time: at(-day) },
      { score: 3, time: at(-2 * day) },
      { score: 1, time: at(day) },
      { score: 1, time: at(-31 * day) },
      { score: 1, time: at(-day), hidden: true },
    ], NOW);
    expect(summary).toEqual({ score: "4.0 / 5", scoreDetail: "近30天 2 条本人评价", goodRate: "50.0%", goodRateDetail: "近30天 4～5 星评价占比" });
    expect(ratingSummary([{ score: 5, time: at(day) }], NOW)).toEqual({ score: "—", scoreDetail: "近30天 0 条本人评价", goodRate: "—", goodRateDetail: "近30天暂无评价" });
  });

  it("counts only the worker's own review and penalty appeals", () => {
    expect(appealCounts([
      { actor: "7", kind: "评价申诉", status: "待处理" },
      { actor: "7", kind: "处罚申诉", status: "处理中" },
      { actor: "7", kind: "处罚申诉", status: "已解决" },
      { actor: "7", kind: "资质审核", status: "待处理" },
      { actor: "8", kind: "评价申诉", status: "待处理" },
    ], "7")).toEqual({ open: 2, handled: 1 });
  });

  it("sums gift totals in cents", () => {
    expect(giftFigures([{ total: 0.1, quantity: 1, sender: "甲" }, { total: 0.2, quantity: 2, sender: "甲" }])).toEqual({ total: "¥0.30", quantity: 3, count: 2, senders: 1 });
  });
});

let profile: Answer;
let saved: Answer;

function answer(request: SeenRequest): Answer {
  const path = new URL(request.url, "http://localhost").pathname;
  if (path === "/api/worker/realname") return { body: { status: "verified", verified: true, canAcceptOrders: true, depositSatisfied: true, depositBalanceCents: 20000 } };
  if (path === "/api/orders") return { body: [] };
  if (path === "/api/workspace") return { body: { records: { availability: { 服务日: "周末", 开始时间: "14:00", 结束时间: "22:00" } }, notices: [], reviews: [] } };
  if (path === "/api/workers") return { body: [{ id: 7, name: "阿杰", status: "可接单", publicBio: "夜间护航" }] };
  if (path === "/api/account/phone") return { body: { maskedPhone: "138****0000" } };
  if (path === "/api/requests" && request.method === "GET") return { body: [] };
  if (path === "/api/requests") return { body: { id: "RQ1" } };
  if (path === "/api/profiles/worker") return request.method === "PUT" ? saved : profile;
  return { status: 404, body: { detail: "未找到" } };
}

describe("service profile view", { timeout: 90_000 }, () => {
  let seen: SeenRequest[];
  beforeEach(() => {
    profile = { body: { publicBio: "", certifiedTags: [], certifiedServices: ["组队陪练"], publicServers: [], parallel: null, platformLimit: 2 } };
    saved = { body: {} };
    seen = fakeService(answer).seen;
    vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  });
  afterEach(() => {
    window.history.replaceState(null, "", "/");
  });
  const show = (route: string) => {
    window.history.replaceState(null, "", `/worker/#/${route}`);
    render(<Platform account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
  };

  it("edits the public profile: a refused field keeps the form, a save reloads it", async () => {
    show("worker/profile");
    const panel = (await screen.findByRole("heading", { name: "公开服务资料" }, { timeout: 40_000 })).closest("section")!;
    await waitFor(() => expect(within(panel).getByText("跟随平台")).toBeInTheDocument());
    expect(within(panel).getByText("2 单")).toBeInTheDocument();
    expect(within(panel).getByText("周末 14:00–22:00")).toBeInTheDocument();
    fireEvent.click(within(panel).getByRole("button", { name: "编辑公开资料" }));
    fireEvent.click(within(panel).getByRole("button", { name: "保存公开资料" }));
    expect(await within(panel).findByText("请填写公开简介")).toBeInTheDocument();
    expect(seen.some((request) => request.method === "PUT")).toBe(false);

    fireEvent.change(within(panel).getByRole("textbox", { name: "公开简介" }), { target: { value: "夜间护航" } });
    fireEvent.click(within(panel).getByRole("checkbox", { name: "移动端 · 微信区" }));
    fireEvent.change(within(panel).getByRole("spinbutton", { name: "个人并行上限" }), { target: { value: "1" } });
    saved = { status: 422, body: { detail: "公开简介含有不允许的内容" } };
    fireEvent.click(within(panel).getByRole("button", { name: "保存公开资料" }));
    expect(await within(panel).findByText("公开简介含有不允许的内容")).toBeInTheDocument();
    expect(within(panel).getByRole("textbox", { name: "公开简介" })).toHaveValue("夜间护航");

    saved = { body: {} };
    profile = { body: { publicBio: "夜间护航", certifiedServices: ["组队陪练"], publicServers: ["移动端 · 微信区"], parallel: 1, platformLimit: 2 } };
    fireEvent.click(within(panel).getByRole("button", { name: "保存公开资料" }));
    await waitFor(() => expect(within(panel).getByText("1 单")).toBeInTheDocument());
    const put = seen.filter((request) => request.method === "PUT").pop()!;
    expect(JSON.parse(put.body!)).toEqual({ bio: "夜间护航", servers: ["移动端 · 微信区"], parallel: 1 });
    expect(await screen.findByText("公开资料已保存")).toBeInTheDocument();
  });

  it("hides the personal limit without a platform limit", async () => {
    profile = { body: { publicBio: "擅长护航", publicServers: [], parallel: null, platformLimit: 0 } };
    show("worker/profile");
    expect(await screen.findByText("不限", {}, { timeout: 40_000 })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "编辑公开资料" }));
    expect(screen.queryByRole("spinbutton", { name: "个人并行上限" })).toBeNull();
    expect(screen.getByText(/当前同时接单不限。/)).toBeInTheDocument();
  });

  it("refuses a proof that is not a small image and files a good one as a qualification review", async () => {
    show("worker/profile?overlay=qualification");
    const dialog = await screen.findByRole("dialog", { name: "上传资质证明" });
    fireEvent.click(within(dialog).getByRole("button", { name: "提交审核" }));
    expect(await within(dialog).findByText("请添加至少一份凭证")).toBeInTheDocument();
    const input = dialog.querySelector('input[type="file"]') as HTMLInputElement;
    const big = new File([new Uint8Array(2 * 1024 * 1024 + 1)], "big.png", { type: "image/png" });
    fireEvent.change(input, { target: { files: [big] } });
    expect(await within(dialog).findByText("请选择 2 MB 以内的 PNG、JPG 或 WebP 图片")).toBeInTheDocument();
    const pdf = new File(["%PDF"], "proof.pdf", { type: "application/pdf" });
    fireEvent.change(input, { target: { files: [pdf] } });
    expect(await within(dialog).findByText("请选择 2 MB 以内的 PNG、JPG 或 WebP 图片")).toBeInTheDocument();

    fireEvent.change(input, { target: { files: [new File([new Uint8Array([137, 80, 78, 71])], "rank.png", { type: "image/png" })] } });
    await within(dialog).findByText("rank.png");
    fireEvent.click(within(dialog).getByRole("button", { name: "提交审核" }));
    expect(await screen.findByText("记录已提交 · RQ1")).toBeInTheDocument();
    const post = seen.find((request) => request.method === "POST" && request.url.endsWith("/api/requests"))!;
    const body = JSON.parse(post.body!);
    expect(body).toMatchObject({ kind: "资质审核", target: "", description: "资质类型：游戏段位", file: { name: "rank.png" } });
    expect(body.file.data).toMatch(/^data:image\/png;base64,/);
  });
});
