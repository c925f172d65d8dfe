import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, lostConnection, type SeenRequest } from "../../test/fakeService";
import { mergeOrder, WorkspaceStore, type WorkspacePart } from ".";

const PARTS: WorkspacePart[] = [
  { name: "orders", path: "/api/orders" },
  { name: "workspace", path: "/api/workspace" },
  { name: "workers", path: "/api/workers", fullOnly: true },
];

const paths = (seen: SeenRequest[]) => seen.map((request) => new URL(request.url).pathname);

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("workspace data loads", () => {
  it("runs one load at a time and reads the workers only on full loads, at most every 30 s", async () => {
    const { seen } = fakeService(() => ({ body: [] }));
    const store = new WorkspaceStore(PARTS);
    const first = store.load();
    expect(store.load({ background: true })).toBe(first);
    await first;
    expect(paths(seen)).toEqual(["/api/orders", "/api/workspace", "/api/workers"]);

    seen.length = 0;
    await vi.advanceTimersByTimeAsync(29_000);
    await store.load({ background: true });
    expect(paths(seen)).toEqual(["/api/orders", "/api/workspace"]);

    seen.length = 0;
    await vi.advanceTimersByTimeAsync(1_000);
    await store.load({ background: true });
    expect(paths(seen)).toContain("/api/workers");

    seen.length = 0;
    await store.load();
    expect(paths(seen)).toContain("/api/workers");
    expect(store.snapshot()).toMatchObject({ ready: true, error: "" });
  });

  it("a background load that answers after an order was merged does not roll the order back", async () => {
    const gate = deferred<{ body: unknown }>();
    let holdOrders = false;
    fakeService((request) => {
      if (request.url.endsWith("/api/orders")) return holdOrders ? gate.promise : { body: [{ id: "A", status: "待付款" }] };
      return { body: {} };
    });
    const store = new WorkspaceStore(PARTS);
    await store.load();
    holdOrders = true;
    const background = store.load({ background: true });
    store.update("orders", (current) => mergeOrder(current, { id: "A", status: "待接单" }));
    gate.resolve({ body: [{ id: "A", status: "待付款" }] });
    await background;
    expect(store.snapshot().data.orders).toEqual([{ id: "A", status: "待接单" }]);
  });

  it("a load asked for after a write does not join a poll that started before it", async () => {
    const gate = deferred<{ body: unknown }>();
    let reviews: unknown[] = [];
    let holdWorkspace = false;
    fakeService((request) => {
      if (request.url.endsWith("/api/workspace")) return holdWorkspace ? gate.promise : { body: { reviews } };
      return { body: [] };
    });
    const store = new WorkspaceStore(PARTS);
    await store.load();
    holdWorkspace = true;
    const poll = store.load({ background: true });
    // The review is posted while the poll is out; the writer asks for a reload.
    reviews = [{ order_id: "A" }];
    holdWorkspace = false;
    const reload = store.load();
    expect(reload).not.toBe(poll);
    gate.resolve({ body: { reviews: [] } });
    await reload;
    expect(store.snapshot().data.workspace).toEqual({ reviews: [{ order_id: "A" }] });
    // Polls that come while the follow-up waits share it rather than stacking up.
    expect(store.load({ background: true })).toBe(store.load({ background: true }));
  });

  it("an unchanged answer notifies nobody, and a changed one keeps the records that did not change", async () => {
    let orders = [{ id: "A", status: "待付款" }, { id: "B", status: "服务中", crew: [{ name: "阿杰" }] }];
    fakeService((request) => (request.url.endsWith("/api/orders") ? { body: orders } : { body: { records: { favorite: { 阿杰: true } } } }));
    const store = new WorkspaceStore(PARTS);
    await store.load();
    const before = store.snapshot();
    const heard = vi.fn();
    store.subscribe(heard);
    await store.load({ background: true });
    expect(heard).not.toHaveBeenCalled();
    expect(store.snapshot()).toBe(before);

    orders = [{ id: "C", status: "待接单" }, { id: "A", status: "已取消" }, { id: "B", status: "服务中", crew: [{ name: "阿杰" }] }];
    await store.load({ background: true });
    expect(heard).toHaveBeenCalledTimes(1);
    const after = store.snapshot().data;
    const [, , unchanged] = after.orders as unknown[];
    expect(unchanged).toBe((before.data.orders as unknown[])[1]);
    expect(after.workspace).toBe(before.data.workspace);
  });

  it("keeps the data on failure and tells a lost connection from a service answer", async () => {
    let mode: "ok" | "lost" | "refused" = "ok";
    fakeService(() => {
      if (mode === "lost") return lostConnection();
      if (mode === "refused") return { status: 503, body: { detail: "维护中" } };
      return { body: [{ id: "A" }] };
    });
    const store = new WorkspaceStore(PARTS);
    await store.load();
    mode = "lost";
    await store.load();
    expect(store.snapshot()).toMatchObject({ ready: true, error: "无法连接服务，请检查网络后重新连接", data: { orders: [{ id: "A" }] } });
    mode = "refused";
    await store.load();
    expect(store.snapshot().error).toBe("维护中");
  });

  it("puts a merged order first and replaces its old copy", () => {
    expect(mergeOrder([{ id: "A", n: 1 }, { id: "B" }], { id: "B", n: 2 })).toEqual([{ id: "B", n: 2 }, { id: "A", n: 1 }]);
  });
});
