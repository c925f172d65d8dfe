import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, type Answer, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { Platform } from "../../frame";

interface Notice {
  id: string;
  title: string;
  body: string;
  position: string;
  time: string;
  seen: boolean;
  revision: number;
  order_id?: string;
}

let notices: Notice[];
let writes: Array<{ path: string; body: string | undefined }>;

function answer(request: SeenRequest): Answer {
  const path = new URL(request.url, "http://localhost").pathname;
  if (request.method === "POST") {
    writes.push({ path, body: request.body });
    if (path === "/api/publications/mark-all-read") notices = notices.map((n) => ({ ...n, seen: true }));
    const read = /^\/api\/publications\/([^/]+)\/read$/.exec(path);
    if (read) notices = notices.map((n) => (n.id === decodeURIComponent(read[1]) ? { ...n, seen: true } : n));
    return { body: { ok: true } };
  }
  if (path === "/api/worker/realname") return { body: { status: "verified", verified: true, canAcceptOrders: true, depositSatisfied: true } };
  if (path === "/api/orders") return { body: [] };
  if (path === "/api/workspace") return { body: { records: {}, notices, reviews: [], performance: { records: [] }, discipline: [] } };
  const publication = /^\/api\/publications\/([^/]+)$/.exec(path);
  if (publication) {
    const found = notices.find((n) => n.id === decodeURIComponent(publication[1]));
    return found ? { body: { ...found, cover: false } } : { status: 404, body: { detail: "消息不存在或已下线" } };
  }
  if (path === "/api/workers") return { body: [] };
  return { status: 404, body: { detail: "未找到" } };
}

const show = (route = "#/worker/notifications") => {
  window.history.replaceState(null, "", `/worker/${route}`);
  render(<Platform account={{ id: 7, name: "阿杰" }} logout={async () => {}} />);
};

beforeAll(async () => {
  await Promise.all([import("."), import("./NoticeBody")]);
});
beforeEach(() => {
  vi.useFakeTimers();
  notices = [
    { id: "N1", title: "提现已到账", body: "¥ 120.00 已转入", position: "资金通知", time: "2026-12-13T02:00:00Z", seen: false, revision: 1 },
    { id: "N2", title: "平台维护", body: "周五凌晨维护", position: "平台公告", time: "2026-12-12T02:00:00Z", seen: true, revision: 2, order_id: "A9" },
  ];
  writes = [];
  fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("worker message centre", { timeout: 30_000 }, () => {
  it("filters notices by type and marks one read with its revision", async () => {
    show();
    const main = () => screen.getByRole("main");
    await until(() => expect(within(main()).getAllByRole("button", { name: "查看消息：提现已到账" }).length).toBeGreaterThan(0));
    expect(within(main()).getAllByRole("button", { name: "查看消息：平台维护" }).length).toBeGreaterThan(0);
    fireEvent.click(within(main()).getByRole("button", { name: "平台公告" }));
    expect(within(main()).queryAllByRole("button", { name: "查看消息：提现已到账" })).toHaveLength(0);
    fireEvent.click(within(main()).getByRole("button", { name: "全部消息" }));

    fireEvent.click(within(main()).getAllByRole("button", { name: "查看消息：提现已到账" })[0]);
    await until(() => expect(screen.getByRole("dialog", { name: "消息详情" })).toBeInTheDocument());
    const dialog = screen.getByRole("dialog", { name: "消息详情" });
    await until(() => expect(within(dialog).getByText("¥ 120.00 已转入")).toBeInTheDocument());
    expect(within(dialog).getByRole("button", { name: "取消" })).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "标记已读" }));
    await until(() => expect(screen.getByText("已标记为已读")).toBeInTheDocument());
    expect(writes).toEqual([{ path: "/api/publications/N1/read", body: JSON.stringify({ revision: 1 }) }]);
    await until(() => expect(within(main()).getByRole("button", { name: "全部已读" })).toBeDisabled());
  });

  it("a seen notice only closes and sends nothing; it leads to its order", async () => {
    show("#/worker/notifications?overlay=notification&notice=N2");
    await until(() => expect(screen.getByRole("dialog", { name: "消息详情" })).toBeInTheDocument());
    const dialog = screen.getByRole("dialog", { name: "消息详情" });
    await until(() => expect(within(dialog).getByText("周五凌晨维护")).toBeInTheDocument());
    expect(within(dialog).queryByRole("button", { name: "标记已读" })).toBeNull();
    expect(within(dialog).getByRole("button", { name: "查看关联订单" })).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole("button", { name: "关闭" }));
    await until(() => expect(screen.queryByRole("dialog", { name: "消息详情" })).toBeNull());
    expect(writes).toEqual([]);
  });

  it("marks every notice read from the heading", async () => {
    show();
    await until(() => expect(screen.getByRole("button", { name: "全部已读" })).toBeEnabled());
    fireEvent.click(screen.getByRole("button", { name: "全部已读" }));
    await until(() => expect(screen.getByText("全部消息已标记为已读")).toBeInTheDocument());
    expect(writes.map((w) => w.path)).toEqual(["/api/publications/mark-all-read"]);
    await until(() => expect(screen.getByRole("button", { name: "全部已读" })).toBeDisabled());
  });
});
