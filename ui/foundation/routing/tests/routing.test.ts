import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  backDistance, backToParent, currentParams, currentRoute, headerInfo, interceptLink, navigate, onRouteChange, pageKey,
  readRecord, resolveView, routeHref, type HistoryState,
} from "..";

function openAt(url: string, state: unknown = null) {
  window.history.replaceState(state, "", url);
}

function record(): HistoryState["orvexMobileNavigation"] {
  return (window.history.state as HistoryState).orvexMobileNavigation;
}

function distanceHere(workspace = "user") {
  return backDistance(workspace, currentRoute(), window.history.state, 50);
}

afterEach(() => openAt("/"));

describe("reading the route", () => {
  it.each([
    ["/", "#/user"],
    ["/index.html", "#/user"],
    ["/user/", "#/user"],
    ["/user/hall/", "#/user/hall"],
    ["/user/login/index.html", "#/user/login"],
    ["/user/hall/?view=services", "#/user/hall?view=services"],
    ["/worker/pool/?tab=2", "#/worker/pool?tab=2"],
    ["/nowhere/", "#/user"],
    ["/user/orders/#/worker/pool?x=1", "#/worker/pool?x=1"],
    ["/user/hall/#section", "#/user/hall"],
  ])("%s reads as %s", (url, route) => {
    openAt(url);
    expect(currentRoute()).toBe(route);
  });

  it.each([
    ["/", "user", "hall", ""],
    ["/user/login/", "user", "hall", ""],
    ["/user/orders/?order=A1", "user", "orders", "order=A1"],
    ["/user/#/worker/pool?x=1", "user", "hall", ""],
    ["/worker/", "worker", "workbench", ""],
    ["/worker/unknown/?a=1", "worker", "workbench", "a=1"],
    ["/worker/#/worker/income?finance=3", "worker", "income", "finance=3"],
  ])("%s resolves on the %s page to %s", (url, workspace, view, query) => {
    openAt(url);
    const resolved = resolveView(workspace as "user" | "worker");
    expect(resolved.view).toBe(view);
    expect(resolved.query.toString()).toBe(query);
  });

  it("builds links in the form the page is using and reads the query", () => {
    openAt("/user/hall/?q=%E6%8A%A4%E8%88%AA&view=services");
    expect(routeHref("user/orders")).toBe("/user/orders/");
    expect(routeHref("user/orders", "order=A1")).toBe("/user/orders/?order=A1");
    expect(currentParams()).toEqual({ q: "护航", view: "services" });
    openAt("/#/user/hall");
    expect(routeHref("user/orders", "order=A1")).toBe("#/user/orders?order=A1");
  });
});

describe("page keys and history records", () => {
  it.each([
    ["#/user/workers?overlay=book&target=7&sort=new", "#/user/workers?sort=new"],
    ["#/user/order?order=A1&overlay=cancel", "#/user/order?order=A1"],
    ["#/user/payment?order=A1", "#/user/payment?order=A1"],
    ["#/worker/chat?order=A1&channel=x", "#/worker/chat?order=A1&channel=x"],
    ["#/user/orders?order=A1", "#/user/orders"],
    ["/worker/income?finance=2&record=3&gift=1&giftId=2&giftRecordId=3&notice=4", "/worker/income"],
  ])("page key of %s is %s", (route, key) => {
    expect(pageKey(route)).toBe(key);
  });

  it.each([
    ["path form", "/user/hall/"],
    ["fragment form", "/#/user/hall"],
  ])("follows the worked example in %s", (_, start) => {
    openAt(start);
    const replace = vi.spyOn(window.history, "replaceState");
    navigate("user/workers");
    expect(replace).toHaveBeenCalledTimes(1);
    const stamped = replace.mock.calls[0][0] as HistoryState;
    expect(stamped.orvexBack).toBeNull();
    expect(stamped.orvexMobileNavigation).toEqual({ version: 1, index: 0, page: "#/user/hall", pageIndex: 0, parent: null });
    expect(record()).toEqual({ version: 1, index: 1, page: "#/user/workers", pageIndex: 1, parent: { index: 0, href: "#/user/hall" } });

    navigate("user/workers", "overlay=book&target=7");
    expect(record()).toMatchObject({ index: 2, pageIndex: 1, parent: { index: 0, href: "#/user/hall" } });
    expect(distanceHere()).toBe(2);

    navigate("user/worker", "id=9");
    expect(record()).toEqual({ version: 1, index: 3, page: "#/user/worker?id=9", pageIndex: 3, parent: { index: 1, href: "#/user/workers" } });
    expect((window.history.state as HistoryState).orvexBack).toBe("#/user/workers");
    expect(distanceHere()).toBe(2);
    expect(replace).toHaveBeenCalledTimes(1);
  });

  it("keeps other state of the first entry and replaces an invalid record", () => {
    openAt("/user/hall/", { scroll: 120, orvexMobileNavigation: { version: 2 } });
    const replace = vi.spyOn(window.history, "replaceState");
    navigate("user/orders");
    expect(replace.mock.calls[0][0]).toMatchObject({ scroll: 120, orvexBack: null, orvexMobileNavigation: { index: 0 } });
  });

  it("a page first opened with a dialog has no clean entry, so the next view falls back to the fixed parent", () => {
    openAt("/user/workers/?overlay=book");
    navigate("user/worker", "id=3");
    expect(record()).toMatchObject({ index: 1, pageIndex: 1, parent: null });
    expect(distanceHere()).toBeUndefined();
    const go = vi.fn();
    backToParent("user", "worker", go);
    expect(go).toHaveBeenCalledWith("user/hall", "view=services");
  });

  it("gives a view in another workspace no parent", () => {
    openAt("/#/user/hall");
    navigate("worker/order", "order=A1");
    expect(record()).toMatchObject({ index: 1, pageIndex: 1, parent: null });
    expect(distanceHere("worker")).toBeUndefined();
  });

  it("pushes nothing and raises nothing for the route already shown", () => {
    openAt("/user/orders/?order=A1");
    const listener = vi.fn();
    const stop = onRouteChange(listener);
    const push = vi.spyOn(window.history, "pushState");
    expect(navigate("user/orders", "order=A1")).toBe("#/user/orders?order=A1");
    expect(push).not.toHaveBeenCalled();
    expect(listener).not.toHaveBeenCalled();
    navigate("user/orders");
    expect(push).toHaveBeenCalledTimes(1);
    expect(listener).toHaveBeenCalledTimes(1);
    stop();
    navigate("user/hall");
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("counts as no record whatever disagrees with the entry", () => {
    const route = "#/user/worker?id=9";
    const good = { orvexBack: "#/user/workers", orvexMobileNavigation: { version: 1, index: 3, page: "#/user/worker?id=9", pageIndex: 3, parent: { index: 1, href: "#/user/workers" } } };
    expect(readRecord(good, route)).not.toBeNull();
    const broken: Array<[string, unknown]> = [
      ["back disagrees with parent", { ...good, orvexBack: "#/user/hall" }],
      ["back missing", { ...good, orvexBack: null }],
      ["other version", { ...good, orvexMobileNavigation: { ...good.orvexMobileNavigation, version: 2 } }],
      ["page of another route", { ...good, orvexMobileNavigation: { ...good.orvexMobileNavigation, page: "#/user/hall" } }],
      ["fractional index", { ...good, orvexMobileNavigation: { ...good.orvexMobileNavigation, index: 3.5 } }],
      ["unsafe index", { ...good, orvexMobileNavigation: { ...good.orvexMobileNavigation, index: 2 ** 53 } }],
      ["pageIndex above index", { ...good, orvexMobileNavigation: { ...good.orvexMobileNavigation, pageIndex: 4 } }],
      ["parent not before", { ...good, orvexMobileNavigation: { ...good.orvexMobileNavigation, parent: { index: 3, href: "#/user/workers" } } }],
      ["parent href with dialog", { orvexBack: "#/user/workers?overlay=x", orvexMobileNavigation: { ...good.orvexMobileNavigation, parent: { index: 1, href: "#/user/workers?overlay=x" } } }],
      ["parent in other workspace", { orvexBack: "#/worker/pool", orvexMobileNavigation: { ...good.orvexMobileNavigation, parent: { index: 1, href: "#/worker/pool" } } }],
      ["not an object", "state"],
    ];
    for (const [why, state] of broken) expect(readRecord(state, route), why).toBeNull();
  });

  it("uses the distance only inside the history and the given workspace", () => {
    const state = { orvexBack: "#/user/hall", orvexMobileNavigation: { version: 1, index: 4, page: "#/user/workers", pageIndex: 4, parent: { index: 0, href: "#/user/hall" } } };
    expect(backDistance("user", "#/user/workers", state, 5)).toBe(4);
    expect(backDistance("user", "#/user/workers", state, 4)).toBeUndefined();
    expect(backDistance("worker", "#/user/workers", state, 9)).toBeUndefined();
  });

  it("goes back through the history when there is a parent", () => {
    openAt("/user/hall/");
    navigate("user/workers");
    navigate("user/workers", "overlay=book");
    const back = vi.spyOn(window.history, "go").mockImplementation(() => {});
    const go = vi.fn();
    backToParent("user", "workers", go);
    expect(back).toHaveBeenCalledWith(-2);
    expect(go).not.toHaveBeenCalled();
  });

  it.each([
    ["worker", "order", "worker/orders", undefined],
    ["worker", "income", "worker/profile", undefined],
    ["user", "checkout", "user/hall", "view=services"],
    ["user", "payment", "user/orders", undefined],
    ["user", "favorites", "user/profile", undefined],
  ])("the fixed parent of %s %s is %s", (workspace, view, path, query) => {
    openAt(`/${workspace}/${view}/`);
    const go = vi.fn();
    backToParent(workspace as "user" | "worker", view, go);
    expect(go).toHaveBeenCalledWith(path, query);
  });
});

describe("link interception", () => {
  let link: HTMLAnchorElement;
  beforeEach(() => {
    openAt("/user/hall/");
    link = document.createElement("a");
    document.body.append(link);
  });
  afterEach(() => link.remove());

  function click(href: string, init: MouseEventInit = {}) {
    link.setAttribute("href", href);
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init });
    link.dispatchEvent(event);
    return { handled: interceptLink(event, "user"), event };
  }

  it.each([
    ["/user/orders/?order=A1", {}, true],
    ["/user/orders/", { ctrlKey: true }, false],
    ["/user/orders/", { button: 1 }, false],
    ["/worker/pool/", {}, false],
    ["/user/orders/#top", {}, false],
    ["http://elsewhere.example/user/orders/", {}, false],
  ])("%s with %j is handled: %s", (href, init, handled) => {
    const result = click(href, init);
    expect(result.handled).toBe(handled);
    expect(result.event.defaultPrevented).toBe(handled);
    if (handled) expect(currentRoute()).toBe("#/user/orders?order=A1");
    else expect(currentRoute()).toBe("#/user/hall");
  });

  it("ignores a click that was already handled", () => {
    link.setAttribute("href", "/user/orders/");
    const event = new MouseEvent("click", { cancelable: true, button: 0 });
    event.preventDefault();
    expect(interceptLink(event as MouseEvent & { target: EventTarget }, "user")).toBe(false);
  });
});

describe("headerInfo", () => {
  it.each([
    ["user", "hall", {}, { primary: true, directory: false, title: "首页", home: true }],
    ["user", "hall", { view: "services" }, { primary: true, directory: true, title: "服务大厅", home: false }],
    ["user", "hall", { q: "护航" }, { primary: true, directory: true, title: "服务大厅", home: false }],
    ["user", "profile", {}, { primary: true, directory: false, title: "我的", home: false }],
    ["user", "profile", { section: "details" }, { primary: false, directory: false, title: "个人资料", home: false }],
    ["user", "workers", {}, { primary: false, directory: false, title: "实力打手", home: false }],
    ["worker", "pool", {}, { primary: true, directory: false, title: "接单大厅", home: false }],
    ["worker", "income", {}, { primary: false, directory: false, title: "收入明细", home: false }],
    ["worker", "hall", { view: "services" }, { primary: false, directory: false, title: "", home: false }],
  ])("%s %s %j", (workspace, view, query, info) => {
    expect(headerInfo(workspace as "user" | "worker", view, query)).toEqual(info);
  });

  it("prefers the given view title", () => {
    expect(headerInfo("worker", "order", {}, "订单 A1").title).toBe("订单 A1");
  });
});
