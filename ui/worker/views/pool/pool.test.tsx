import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type Answer, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { Platform } from "../../frame";

const READY = { status: "verified", verified: true, canAcceptOrders: true, depositSatisfied: true };
const order = (id: string, extra: Record<string, unknown> = {}) => ({
  id, status: "待接单", service: "组队陪练 · 进阶", server: "微信区", user: "玩家", time: "2026-12-13 20:00", amount: 90, requiredWorkers: 1,
  participants: [], dispatchMode: "pool", billingUnit: "hour", packageHours: 1, quantity: 1, feeBps: 2000, canAcceptOrder: true, acceptanceBlockedReason: "", ...extra,
});

let orders: Record<string, unknown>[];
let service: ReturnType<typeof fakeService>;
const path = (request: SeenRequest) => new URL(request.url, "http://localhost").pathname;
const bodyOf = (request: SeenRequest) => JSON.parse(request.body ?? "{}") as Record<string, unknown>;

function answer(request: SeenRequest): Answer {
  const at = path(request);
  if (at === "/api/worker/realname") return { body: READY };
  if (at === "/api/orders") return { body: orders };
  if (at === "/api/workspace") return { body: { records: {}, notices: [], performance: { records: [] }, reviews: [] } };
  if (at === "/api/workers") return { body: [{ id: 7, name: "阿杰", status: "可接单", publicServers: ["微信区"] }] };
  if (at === "/api/orders/TWO/teammates") return { body: { items: [{ id: "9", name: "小北", status: "可接单" }], total: 1 } };
  const acted = /^\/api\/orders\/(\w+)\/actions\/([\w-]+)$/.exec(at);
  if (acted) {
    const current = orders.find((entry) => entry.id === acted[1]) ?? {};
    return { body: { ...current, status: acted[2] === "accept" ? "待打手确认" : "待验收", participants: [{ name: "阿杰", status: "accepted" }] } };
  }
  return { status: 404, body: { detail: "未找到" } };
}

function show(route: string) {
  window.history.replaceState(null, "", `/worker/${route}`);
  return render(<Platform account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
}

beforeEach(() => {
  vi.useFakeTimers();
  orders = [
    order("ONE"),
    order("TWO", { requiredWorkers: 2, amount: 180 }),
    order("MANUAL", { dispatchMode: "manual" }),
    order("FULL", { status: "已接单", participants: [{ name: "乙", status: "accepted" }] }),
    order("MINE", { status: "服务中", participants: [{ name: "阿杰", status: "accepted" }] }),
  ];
  service = fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("the pool", { timeout: 120_000 }, () => {
  it("lists the open seats only and counts what the worker may take", async () => {
    show("#/worker/pool");
    await until(() => expect(screen.getByRole("heading", { name: "接单大厅" })).toBeInTheDocument());
    await until(() => expect(screen.getByText("ONE")).toBeInTheDocument());
    expect(screen.getByText("TWO")).toBeInTheDocument();
    for (const hidden of ["MANUAL", "FULL", "MINE"]) expect(screen.queryByText(hidden)).toBeNull();
    expect(screen.getByText("2 / 2")).toBeInTheDocument();
    expect(screen.getByText("还缺2人")).toBeInTheDocument();
  });

  it("redraws the rows and figures a poll changed", async () => {
    show("#/worker/pool");
    await until(() => expect(screen.getByText("2 / 2")).toBeInTheDocument());
    const twoRow = () => screen.getByText("TWO").closest("tr")!;
    expect(within(twoRow()).getByText("还缺2人")).toBeInTheDocument();
    // Another worker takes ONE and is invited to a seat of TWO: new objects for those two only.
    orders = [
      order("ONE", { status: "已接单", participants: [{ name: "乙", status: "accepted" }] }),
      order("TWO", { requiredWorkers: 2, amount: 180, participants: [{ name: "乙", status: "invited" }] }),
      ...orders.slice(2),
    ];
    await act(() => vi.advanceTimersByTimeAsync(4_600));
    await until(() => expect(screen.queryByText("ONE")).toBeNull());
    expect(screen.getByText("1 / 1")).toBeInTheDocument();
    expect(within(twoRow()).getByText("还缺1人")).toBeInTheDocument();
    expect(within(twoRow()).getByText("乙 待确认")).toBeInTheDocument();
  });

  it("takes a two-person order with a fixed teammate only once one is chosen", async () => {
    show("#/worker/pool?order=TWO&overlay=accept-order");
    await until(() => expect(screen.getByRole("dialog")).toHaveTextContent("双人接单方式"));
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent("双人个人收入待配置，订单总价不是每人的收入。");
    act(() => void fireEvent.click(within(dialog).getByRole("radio", { name: /邀请固定队友/ })));
    act(() => void fireEvent.click(within(dialog).getByRole("button", { name: "确认接单" })));
    await until(() => expect(dialog).toHaveTextContent("请先选择一位固定队友"));
    const actions = () => service.seen.filter((request) => path(request).includes("/actions/"));
    expect(actions()).toHaveLength(0);
    // The search waits 200 ms after the last change.
    await act(() => vi.advanceTimersByTimeAsync(250));
    await until(() => expect(within(dialog).getByRole("radio", { name: /小北/ })).toBeInTheDocument());
    act(() => void fireEvent.click(within(dialog).getByRole("radio", { name: /小北/ })));
    act(() => void fireEvent.click(within(dialog).getByRole("button", { name: "确认接单" })));
    await until(() => expect(actions()).toHaveLength(1));
    expect(path(actions()[0])).toBe("/api/orders/TWO/actions/accept");
    expect(bodyOf(actions()[0])).toMatchObject({ teammateId: "9", expectedInvitationId: null, files: [] });
    await until(() => expect(window.location.hash).toBe("#/worker/order?order=TWO"));
  });
});

describe("the order workbench", { timeout: 120_000 }, () => {
  it("offers completion while the service runs and asks for evidence before sending", async () => {
    show("#/worker/order?order=MINE");
    await until(() => expect(screen.getByRole("heading", { name: "订单工作台 · 阿杰" })).toBeInTheDocument());
    expect(screen.getByRole("button", { name: "上报异常" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "更新进度" })).toBeInTheDocument();
    act(() => void fireEvent.click(screen.getByRole("button", { name: "提交结单" })));
    await until(() => expect(screen.getByRole("dialog")).toHaveTextContent("选择1–3张服务结果截图"));
    const dialog = screen.getByRole("dialog");
    act(() => void fireEvent.click(within(dialog).getByRole("button", { name: "提交验收" })));
    await until(() => expect(dialog).toHaveTextContent("请添加至少一份凭证"));
    expect(dialog).toHaveTextContent("请填写结单说明");
    // Four files at once are refused before anything is read.
    const input = dialog.querySelector('input[type="file"]') as HTMLInputElement;
    const files = [1, 2, 3, 4].map((n) => new File([`img${n}`], `${n}.png`, { type: "image/png" }));
    act(() => void fireEvent.change(input, { target: { files } }));
    await until(() => expect(dialog).toHaveTextContent("最多上传3份结单凭证，请先移除不需要的图片。"));
    expect(dialog).toHaveTextContent("已选 0 / 3 份");
    act(() => void fireEvent.change(input, { target: { files: files.slice(0, 2) } }));
    await until(() => expect(dialog).toHaveTextContent("已选 2 / 3 份"));
    expect(within(dialog).getByRole("button", { name: "移除凭证 1.png" })).toBeInTheDocument();
    act(() => void fireEvent.change(within(dialog).getByRole("textbox", { name: "结单说明" }), { target: { value: "三局完成" } }));
    act(() => void fireEvent.click(within(dialog).getByRole("button", { name: "提交验收" })));
    await until(() => expect(service.seen.some((request) => path(request) === "/api/orders/MINE/actions/completion")).toBe(true));
    const sent = bodyOf(service.seen.find((request) => path(request) === "/api/orders/MINE/actions/completion")!);
    expect(sent["结单说明"]).toBe("三局完成");
    expect((sent.files as Array<{ name: string; data: string }>).map((file) => file.name)).toEqual(["1.png", "2.png"]);
    expect((sent.files as Array<{ data: string }>)[0].data.startsWith("data:image/png;base64,")).toBe(true);
  });
});
