import { act, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SessionGate, useDraftGuard, useSession, WorkspaceSwitch, type LoginViewProps, type WorkspaceViewProps } from "..";
import { apiRequest, setSessionToken } from "../../api";
import { RECOVERY_KEY, RECOVERY_NOTICE } from "../messages";
import { pageLocation } from "../page";
import { deferred, fakeService, identities } from "./fakeService";

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
/** The API client's part of an expiry: the token goes, then the event. */
const expire = () =>
  act(async () => {
    setSessionToken(null);
    window.dispatchEvent(new Event("orvex:expired"));
  });

const seenAccounts: unknown[] = [];

function Workspace({ account, logout }: WorkspaceViewProps) {
  const session = useSession();
  const [logoutError, setLogoutError] = useState("");
  seenAccounts.push(account);
  return (
    <main>
      <h1>工作区 {String(account.name)}</h1>
      <WorkspaceSwitch />
      <button type="button" onClick={() => logout().catch((error: Error) => setLogoutError(error.message))}>退出</button>
      {logoutError ? <p>{logoutError}</p> : null}
      <span>{session.busy ? "busy" : "idle"}</span>
    </main>
  );
}

function Login({ enter }: LoginViewProps) {
  return (
    <button type="button" onClick={() => { setSessionToken("tok-new"); enter(); }}>登录</button>
  );
}

function Draft({ dirty }: { dirty: boolean }) {
  useDraftGuard(dirty);
  return null;
}

let replace: ReturnType<typeof vi.spyOn>;
let service: ReturnType<typeof fakeService>;

beforeEach(() => {
  vi.useFakeTimers();
  service = fakeService();
  replace = vi.spyOn(pageLocation, "replace").mockImplementation(() => {});
  seenAccounts.length = 0;
  setSessionToken("tok-1");
});
afterEach(() => {
  vi.useRealTimers();
});

function renderGate(workspace: "user" | "worker" = "user", extra?: React.ReactNode) {
  return render(
    <SessionGate
      workspace={workspace}
      view={(props) => <><Workspace {...props} />{extra}</>}
      login={workspace === "user" ? Login : undefined}
    />,
  );
}

describe("opening a page", () => {
  it.each([
    ["user", "worker", "/worker/workbench/", "正在切换到打手端…"],
    ["worker", "user", "/user/hall/", "正在切换到用户端…"],
  ] as const)("the %s page with currentRole %s moves to %s", async (page, current, url, message) => {
    service.always("GET", "/api/auth/identities", identities(current));
    renderGate(page);
    expect(screen.getByText(page === "user" ? "正在打开用户端…" : "正在打开打手端…")).toBeInTheDocument();
    await flush();
    expect(replace).toHaveBeenCalledWith(url);
    expect(screen.getByText(message)).toBeInTheDocument();
  });

  it("asks the service once to make the player workspace current when currentRole is not among the roles", async () => {
    service.always("GET", "/api/auth/identities", identities("worker", ["user"]));
    service.once("POST", "/api/auth/switch", identities("user", ["user"]));
    renderGate("user");
    await flush();
    expect(service.calls.filter((c) => c.path === "/api/auth/switch").map((c) => c.body)).toEqual([{ role: "user" }]);
    expect(screen.getByRole("heading", { name: "工作区 小岳" })).toBeInTheDocument();
    expect(replace).not.toHaveBeenCalled();
  });

  it("refuses accounts that may not use the client", async () => {
    service.always("GET", "/api/auth/identities", identities("admin", ["admin"]));
    renderGate("user");
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent("当前账号不能使用客户端，请使用管理后台。");
    expect(service.count("POST", "/api/auth/switch")).toBe(0);
  });

  it("does not reload without end for a current workspace it does not know", async () => {
    service.always("GET", "/api/auth/identities", identities("admin", ["admin", "user"]));
    service.always("POST", "/api/auth/switch", identities("admin", ["admin", "user"]));
    renderGate("user");
    await flush();
    expect(service.count("POST", "/api/auth/switch")).toBe(1);
    expect(replace).not.toHaveBeenCalled();
    expect(screen.getByRole("alert")).toBeInTheDocument();
  });

  it.each([
    [{ status: 500, body: { detail: "坏了" } }, "暂时无法确认账号身份，请检查网络和设备时间后重试。", "SESSION_HTTP_500"],
    ["drop" as const, "暂时无法确认账号身份，请检查网络和设备时间后重试。", "SESSION_CONNECTION"],
  ])("a failed first check shows the error screen (%#)", async (reply, text, code) => {
    service.once("GET", "/api/auth/identities", reply);
    service.always("GET", "/api/auth/identities", identities("user"));
    renderGate("user");
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent(text);
    expect(screen.getByText(code)).toBeInTheDocument();
    expect(sessionStorage.getItem("orvex:session:user")).toBe("tok-1");
    // No checks while the error screen stands.
    await advance(20_000);
    expect(service.count("GET", "/api/auth/identities")).toBe(1);
    await act(async () => screen.getByRole("button", { name: "重新连接" }).click());
    await flush();
    expect(screen.getByRole("heading", { name: "工作区 小岳" })).toBeInTheDocument();
  });

  it("a first check past its deadline shows the timeout text", async () => {
    service.always("GET", "/api/auth/identities", "hang");
    renderGate("user");
    await advance(12_000);
    expect(screen.getByRole("alert")).toHaveTextContent("连接超时，暂时无法确认账号身份。请重新连接。");
    expect(screen.getByText("SESSION_TIMEOUT")).toBeInTheDocument();
  });

  it("返回登录 removes the token and opens the player page", async () => {
    service.always("GET", "/api/auth/identities", { status: 502 });
    renderGate("worker");
    await flush();
    await act(async () => screen.getByRole("button", { name: "返回登录" }).click());
    expect(sessionStorage.getItem("orvex:session:user")).toBeNull();
    expect(replace).toHaveBeenCalledWith("/user/");
  });
});

describe("signing out", () => {
  it("shows the login view without a token and checks again after login", async () => {
    setSessionToken(null);
    service.always("GET", "/api/auth/identities", identities("user"));
    renderGate("user");
    await flush();
    expect(service.count("GET", "/api/auth/identities")).toBe(0);
    await act(async () => screen.getByRole("button", { name: "登录" }).click());
    await flush();
    expect(screen.getByRole("heading", { name: "工作区 小岳" })).toBeInTheDocument();
    expect(service.calls.at(-1)?.authorization).toBe("Bearer tok-new");
  });

  it("a 401 on the worker page leaves a notice that the player page shows until 知道了", async () => {
    service.once("GET", "/api/auth/identities", identities("worker"));
    service.always("GET", "/api/auth/identities", { status: 401, body: { detail: "登录已失效" } });
    const worker = renderGate("worker");
    await flush();
    expect(screen.getByRole("heading", { name: "工作区 小岳" })).toBeInTheDocument();
    await advance(5_000);
    expect(sessionStorage.getItem(RECOVERY_KEY)).toBe(RECOVERY_NOTICE);
    expect(sessionStorage.getItem("orvex:session:user")).toBeNull();
    expect(replace).toHaveBeenCalledWith("/user/");
    expect(screen.getByText("正在打开用户端…")).toBeInTheDocument();
    worker.unmount();

    const player = renderGate("user");
    await flush();
    expect(screen.getByRole("status")).toHaveTextContent(RECOVERY_NOTICE);
    expect(screen.getByRole("button", { name: "登录" })).toBeInTheDocument();
    await act(async () => screen.getByRole("button", { name: "知道了" }).click());
    expect(screen.queryByText(RECOVERY_NOTICE)).not.toBeInTheDocument();
    player.unmount();
    renderGate("user");
    expect(screen.queryByText(RECOVERY_NOTICE)).not.toBeInTheDocument();
  });

  it("a 403 on the worker page leads to the player page without a notice", async () => {
    service.always("GET", "/api/auth/identities", { status: 403, body: { detail: "无权访问" } });
    renderGate("worker");
    await flush();
    expect(replace).toHaveBeenCalledWith("/user/");
    expect(sessionStorage.getItem(RECOVERY_KEY)).toBeNull();
    expect(sessionStorage.getItem("orvex:session:user")).toBeNull();
  });

  it("never runs two identity checks at once after the cycle restarts", async () => {
    service.once("GET", "/api/auth/identities", identities("user"));
    const slow = deferred();
    service.once("GET", "/api/auth/identities", slow.promise);
    service.always("GET", "/api/auth/identities", "hang");
    renderGate("user");
    await flush();
    // A check is out when the session expires and the user signs in again at once.
    await advance(5_000);
    await expire();
    await act(async () => screen.getByRole("button", { name: "登录" }).click());
    await flush();
    expect(service.count("GET", "/api/auth/identities")).toBe(3);
    // The old check's end must not free the new cycle for a second check.
    slow.answer(identities("user"));
    await flush();
    await act(async () => window.dispatchEvent(new Event("focus")));
    await flush();
    expect(service.count("GET", "/api/auth/identities")).toBe(3);
  });

  it("a late answer after expiry changes nothing", async () => {
    service.once("GET", "/api/auth/identities", identities("user"));
    const late = deferred();
    service.once("GET", "/api/auth/identities", late.promise);
    renderGate("user");
    await flush();
    await advance(5_000);
    await expire();
    expect(screen.getByRole("button", { name: "登录" })).toBeInTheDocument();
    late.answer(identities("worker"));
    await flush();
    expect(replace).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "登录" })).toBeInTheDocument();
  });

  it("logout keeps the session when the service refuses and ends it when it agrees", async () => {
    service.always("GET", "/api/auth/identities", identities("user"));
    service.once("POST", "/api/auth/logout", { status: 500, body: { detail: "暂时无法退出" } });
    service.once("POST", "/api/auth/logout", { status: 204 });
    renderGate("user");
    await flush();
    await act(async () => screen.getByRole("button", { name: "退出" }).click());
    await flush();
    expect(screen.getByText("暂时无法退出")).toBeInTheDocument();
    expect(sessionStorage.getItem("orvex:session:user")).toBe("tok-1");
    expect(replace).not.toHaveBeenCalled();
    await act(async () => screen.getByRole("button", { name: "退出" }).click());
    await flush();
    expect(sessionStorage.getItem("orvex:session:user")).toBeNull();
    expect(replace).toHaveBeenCalledWith("/user/");
  });
});

describe("background checks", () => {
  it("keep equal accounts, and show a failed check under the switch control until a good one", async () => {
    service.always("GET", "/api/auth/identities", identities("user"));
    renderGate("user");
    await flush();
    await advance(5_000);
    const drawn = seenAccounts.length;
    await advance(5_000);
    expect(service.count("GET", "/api/auth/identities")).toBe(3);
    expect(new Set(seenAccounts).size).toBe(1);
    // A check that finds nothing new draws nothing.
    expect(seenAccounts.length).toBe(drawn);

    service.once("GET", "/api/auth/identities", "hang");
    await advance(5_000);
    await advance(12_000);
    expect(screen.getByRole("heading", { name: "工作区 小岳" })).toBeInTheDocument();
    expect(screen.getByText("连接超时，暂时无法确认账号身份。请重新连接。")).toBeInTheDocument();
    await advance(5_000);
    expect(screen.queryByText("连接超时，暂时无法确认账号身份。请重新连接。")).not.toBeInTheDocument();
  });

  it("pause while the document is hidden and run again on focus", async () => {
    service.always("GET", "/api/auth/identities", identities("user"));
    renderGate("user");
    await flush();
    const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    await advance(15_000);
    expect(service.count("GET", "/api/auth/identities")).toBe(1);
    hidden.mockReturnValue(false);
    await act(async () => window.dispatchEvent(new Event("focus")));
    await flush();
    expect(service.count("GET", "/api/auth/identities")).toBe(2);
  });

  it("a changed identity makes the window re-check at once and follow", async () => {
    service.once("GET", "/api/auth/identities", identities("user"));
    service.always("GET", "/api/auth/identities", identities("worker"));
    renderGate("user");
    await flush();
    await act(async () => window.dispatchEvent(new Event("orvex:identity")));
    await flush();
    expect(replace).toHaveBeenCalledWith("/worker/workbench/");
  });
});

describe("switching workspace", () => {
  async function readyPlayer(extra?: React.ReactNode) {
    service.always("GET", "/api/auth/identities", identities("user"));
    renderGate("user", extra);
    await flush();
  }

  it("posts the switch and moves to the worker workbench", async () => {
    await readyPlayer();
    service.once("POST", "/api/auth/switch", identities("worker"));
    await act(async () => screen.getByRole("button", { name: "切换到打手端" }).click());
    expect(screen.getByText("正在切换到打手端…")).toBeInTheDocument();
    await flush();
    expect(service.calls.filter((c) => c.path === "/api/auth/switch").map((c) => c.body)).toEqual([{ role: "worker" }]);
    expect(replace).toHaveBeenCalledWith("/worker/workbench/");
  });

  it("follows the fallback check when the switch answer is lost", async () => {
    await readyPlayer();
    service.once("POST", "/api/auth/switch", "drop");
    service.once("GET", "/api/auth/identities", identities("worker"));
    await act(async () => screen.getByRole("button", { name: "切换到打手端" }).click());
    await flush();
    expect(replace).toHaveBeenCalledWith("/worker/workbench/");
  });

  it("ends on the login view when the session expires during the switch", async () => {
    await readyPlayer();
    service.once("POST", "/api/auth/switch", { status: 401, body: { detail: "登录已失效" } });
    service.once("GET", "/api/auth/identities", { status: 401, body: { detail: "登录已失效" } });
    await act(async () => screen.getByRole("button", { name: "切换到打手端" }).click());
    await flush();
    expect(screen.getByRole("button", { name: "登录" })).toBeInTheDocument();
    expect(screen.queryByText("暂时无法确认切换结果，请重新连接。")).not.toBeInTheDocument();
  });

  it("ends on the error screen when switch and fallback both fail", async () => {
    await readyPlayer();
    service.once("POST", "/api/auth/switch", { status: 503 });
    service.once("GET", "/api/auth/identities", { status: 502 });
    await act(async () => screen.getByRole("button", { name: "切换到打手端" }).click());
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent("暂时无法确认切换结果，请重新连接。");
    expect(screen.getByText("SESSION_HTTP_502")).toBeInTheDocument();
  });

  it("gives up after 30 s when the page move does not happen", async () => {
    await readyPlayer();
    service.once("POST", "/api/auth/switch", identities("worker"));
    // The service now holds the worker workspace; later checks keep asking for the move.
    service.always("GET", "/api/auth/identities", identities("worker"));
    await act(async () => screen.getByRole("button", { name: "切换到打手端" }).click());
    await flush();
    await advance(29_999);
    expect(replace.mock.calls.length).toBeGreaterThan(1);
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    await advance(1);
    expect(screen.getByRole("alert")).toHaveTextContent("切换暂未完成，请重新连接以确认当前身份。");
    expect(screen.getByText("WORKSPACE_SWITCH_TIMEOUT")).toBeInTheDocument();
  });

  it("waits while a write is in flight", async () => {
    await readyPlayer();
    const order = deferred();
    service.once("POST", "/api/orders", order.promise);
    await act(async () => {
      void apiRequest("/api/orders", { method: "POST", body: {} });
    });
    await flush();
    const button = screen.getByRole("button", { name: "切换到打手端" });
    expect(button).toBeDisabled();
    expect(button).toHaveTextContent("正在处理，请稍候");
    await act(async () => button.click());
    expect(service.count("POST", "/api/auth/switch")).toBe(0);
    order.answer({ status: 201, body: { id: "A1" } });
    await flush();
    expect(button).toBeEnabled();
  });

  it("waits while any view holds unsaved input, until every view has withdrawn it", async () => {
    function Drafts() {
      const [first, setFirst] = useState(true);
      const [second, setSecond] = useState(true);
      return (
        <>
          <Draft dirty={first} />
          <Draft dirty={second} />
          <button type="button" onClick={() => setFirst(false)}>完成一</button>
          <button type="button" onClick={() => setSecond(false)}>完成二</button>
        </>
      );
    }
    await readyPlayer(<Drafts />);
    const button = screen.getByRole("button", { name: "切换到打手端" });
    expect(button).toHaveTextContent("请先完成或取消填写");
    await act(async () => screen.getByRole("button", { name: "完成一" }).click());
    expect(button).toHaveTextContent("请先完成或取消填写");
    expect(button).toBeDisabled();
    await act(async () => screen.getByRole("button", { name: "完成二" }).click());
    expect(button).toHaveTextContent("查看订单与结算");
    expect(button).toBeEnabled();
  });

  it("shows no switch for an account without the other workspace", async () => {
    service.always("GET", "/api/auth/identities", identities("user", ["user"]));
    renderGate("user");
    await flush();
    expect(screen.queryByRole("button", { name: "切换到打手端" })).not.toBeInTheDocument();
  });
});
