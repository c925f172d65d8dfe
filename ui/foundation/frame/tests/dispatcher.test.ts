import { describe, expect, it, vi } from "vitest";
import { makeDispatcher, NO_ORDER, NOT_CONNECTED, reportBody, type DispatchDeps, type DispatchRules } from "../dispatcher";

function deps(over: Partial<DispatchDeps> = {}): DispatchDeps {
  return {
    accountId: "7",
    params: () => ({}),
    order: () => ({ id: "A1" }),
    logout: vi.fn(),
    open: vi.fn(),
    close: vi.fn(),
    go: vi.fn(),
    notify: vi.fn(),
    act: vi.fn(async () => ({ id: "A1", status: "服务中" })),
    savePref: vi.fn(async () => ({})),
    post: vi.fn(async () => ({ id: "RQ1" })),
    reload: vi.fn(),
    ...over,
  };
}

const RULES: DispatchRules = {
  orderActions: { "start-service": "start" },
  requests: { "report-chat": reportBody },
  prefs: new Set(["schedule"]),
  closers: new Set(["agreement"]),
};

describe("overlay dispatch", () => {
  it.each([
    [{ 举报原因: "不当言论", 说明: "辱骂" }, "不当言论 · 辱骂"],
    [{ 举报原因: "其他", 说明: "  " }, "其他"],
    [{ 举报原因: "诱导线下交易" }, "诱导线下交易"],
  ])("a chat report of %j is described as %j", (values, description) => {
    expect(reportBody(values)).toEqual({ kind: "会话举报", description });
  });

  it.each([
    [{ target: "O9" }, "O9"],
    [{ channel: "support" }, "support:7"],
    [{}, "A1"],
  ])("files a report with the target of the route %j", async (params, target) => {
    const d = deps({ params: () => params });
    await makeDispatcher(RULES, d)("report-chat", { 举报原因: "其他", 说明: "x", files: [{ name: "a.png" }] });
    expect(d.post).toHaveBeenCalledWith("/api/requests", { kind: "会话举报", description: "其他 · x", target, file: { name: "a.png" } });
    expect(d.close).toHaveBeenCalled();
    expect(d.notify).toHaveBeenCalledWith("记录已提交 · RQ1");
  });

  it("sends an order action under its own name, for the route's order when that comes first", async () => {
    const d = deps({ params: () => ({ order: "B2" }) });
    await makeDispatcher({ ...RULES, routeOrderFirst: true }, d)("start-service", { note: "x" });
    expect(d.act).toHaveBeenCalledWith("start", { note: "x" }, "B2");
    await makeDispatcher(RULES, d)("start-service", {});
    expect(d.act).toHaveBeenLastCalledWith("start", {}, "A1");
    expect(d.close).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["an unknown overlay", "nothing", deps(), NOT_CONNECTED],
    ["an order action without an order", "start-service", deps({ order: () => null }), NO_ORDER],
    ["a service refusal", "schedule", deps({ savePref: vi.fn(async () => Promise.reject(Object.assign(new Error("时段已满"), { status: 409, message: "时段已满" }))) }), null],
  ])("shows %s as an error toast and reloads, the overlay open", async (_, id, d, text) => {
    await makeDispatcher(RULES, d)(id, {});
    expect(d.notify).toHaveBeenCalledWith(text ?? expect.any(String), "error");
    expect(d.reload).toHaveBeenCalled();
    expect(d.close).not.toHaveBeenCalled();
  });

  it("hands failures to the workspace's routing when it has one", async () => {
    const routeFailure = vi.fn();
    const d = deps({ order: () => null });
    await makeDispatcher({ ...RULES, routeFailure }, d)("start-service", {});
    expect(routeFailure).toHaveBeenCalledWith("start-service", expect.anything(), NO_ORDER, d);
    expect(d.notify).not.toHaveBeenCalled();
  });
});
