import { describe, expect, it } from "vitest";
import { withoutTransient } from "../../../foundation/overlays";
import { goDecision, openDecision, resolvePage, selectedOrder } from "../../../foundation/frame";
import { resolveBooking, shapeCatalog, shapeWorkers } from "../rules";
import { PLAYER_TABLES } from "../tables";

describe("page resolution", () => {
  it.each([
    ["#/user/orders?status=x", "orders", "U07", { status: "x" }],
    ["#/user/play-menu", "play-menu", "U17", {}],
    ["#/user/login?overlay=agreement", "hall", "U01", { overlay: "agreement" }],
    ["#/user/nowhere", "hall", "U01", {}],
    ["#/user", "hall", "U01", {}],
    // Another workspace's route shows the hall and its query does not count.
    ["#/worker/orders?order=7", "hall", "U01", {}],
  ])("%s shows %s", (route, path, id, params) => {
    const resolved = resolvePage(PLAYER_TABLES, route);
    expect(resolved.page.path).toBe(path);
    expect(resolved.page.id).toBe(id);
    expect(resolved.params).toEqual(params);
  });
});

describe("go", () => {
  it("refuses targets in another workspace", () => {
    expect(goDecision(PLAYER_TABLES, "worker/pool", {}, "A1")).toEqual({ refused: true });
    expect(goDecision(PLAYER_TABLES, "hall", {}, null)).toEqual({ refused: true });
  });

  it.each([
    ["user/order", {}, "A1", { order: "A1" }],
    ["user/payment", {}, "A1", { order: "A1" }],
    ["user/chat", { channel: "support" }, "A1", { channel: "support", order: "A1" }],
    ["user/orders", { overlay: "refund" }, "A1", { overlay: "refund", order: "A1" }],
    ["user/order", { order: "B2" }, "A1", { order: "B2" }],
    ["user/orders", {}, "A1", {}],
    ["user/profile", { overlay: "edit-profile" }, "A1", { overlay: "edit-profile" }],
    ["user/order", {}, null, {}],
  ])("%s with %j and chosen order %s carries %j", (target, params, chosen, query) => {
    const decision = goDecision(PLAYER_TABLES, target, params, chosen);
    expect(decision).toEqual({ refused: false, path: target, query });
  });
});

describe("overlay parameters", () => {
  const current = { order: "R1", q: "x", overlay: "review", gift: "g", banner: "b", record: "r", application: "a", preview: "p", orderState: "s" };

  it("opening keeps the page's keys, drops the transient ones and adds the overlay", () => {
    expect(openDecision(PLAYER_TABLES, "edit-profile", current, { section: "details" }, null, null)).toEqual({ order: "R1", q: "x", section: "details", overlay: "edit-profile" });
  });

  it.each([
    ["the params' order", { order: "P1" }, { order: "R1" }, "S1", "F1", "P1"],
    ["the route's order", {}, { order: "R1" }, "S1", "F1", "R1"],
    ["the stored selection", {}, {}, "S1", "F1", "S1"],
    ["the first order", {}, {}, null, "F1", "F1"],
  ])("an order-bound overlay binds %s", (_name, params, route, stored, first, expected) => {
    expect(openDecision(PLAYER_TABLES, "cancel-order", route, params, stored, first)?.order).toBe(expected);
  });

  it("an order-bound overlay without any order does not open", () => {
    expect(openDecision(PLAYER_TABLES, "cancel-order", {}, {}, null, null)).toBeNull();
    expect(openDecision(PLAYER_TABLES, "schedule", {}, {}, null, null)).toEqual({ overlay: "schedule" });
  });

  it("closing removes every transient key", () => {
    expect(withoutTransient(current)).toEqual({ order: "R1", q: "x" });
  });
});

describe("selected order and shaped lists", () => {
  const orders = [{ id: "A" }, { id: "B" }];

  it("takes the route's order, then the stored one, then the first; an unknown id selects nothing", () => {
    expect(selectedOrder(orders, "B", "A")?.id).toBe("B");
    expect(selectedOrder(orders, undefined, "B")?.id).toBe("B");
    expect(selectedOrder(orders, undefined, null)?.id).toBe("A");
    expect(selectedOrder(orders, "Z", null)).toBeNull();
    expect(selectedOrder([], undefined, null)).toBeNull();
  });

  it("gives services tags and workers an image and a tag", () => {
    expect(shapeCatalog([{ id: 1, service: "战术护航" }, { id: 2, service: "x", tags: ["a"] }]).map((entry) => entry.tags)).toEqual([["战术护航"], ["a"]]);
    const [first, second, third] = shapeWorkers([{ avatar: "/a.png", image: "/b.png", certifiedTags: ["枪王"] }, { image: "/b.png", tag: "王牌" }, {}]);
    expect([first.image, first.tag]).toEqual(["/a.png", "枪王"]);
    expect([second.image, second.tag]).toEqual(["/b.png", "王牌"]);
    expect([third.image, third.tag]).toEqual(["club-brand.webp", "认证打手"]);
  });

  it("a booking is unavailable without the stored service, without packages, or with a worker who cannot take it", () => {
    const catalog = [{ id: "s1", service: "战术护航", packages: [{ name: "进阶双人" }] }, { id: "s2", service: "组队陪练", packages: [] }];
    const people = [
      { id: "w1", name: "阿狼", level: "S级", canAcceptOrders: true, status: "可接单", certifiedServices: ["战术护航"] },
      { id: "w2", name: "小鹰", level: "A级", canAcceptOrders: true, status: "休息中", certifiedServices: ["战术护航"] },
    ];
    const base = { server: "PC端 · QQ区", packageName: "进阶双人" };
    const check = (service: Record<string, string>) => resolveBooking({ ...base, service }, catalog, people, []);
    expect(check({}).available).toBe(true);
    expect(check({ id: "s9" }).available).toBe(false);
    expect(check({ id: "s2" }).available).toBe(false);
    expect(check({ id: "s1", workerId: "w1" })).toMatchObject({ available: true, desiredWorker: "指定阿狼 · 不朽" });
    expect(check({ id: "s1", workerId: "w2" }).available).toBe(false);
    expect(check({ id: "s1", workerId: "w9" }).available).toBe(false);
  });
});
