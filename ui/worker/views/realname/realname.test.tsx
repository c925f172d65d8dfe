import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiRequest } from "../../../foundation/api";
import { fakeService, lostConnection, type Answer, type SeenRequest } from "../../../test/fakeService";
import { RealnameDialog } from "./RealnameDialog";
import { bodyOf, idNumberProblem, readPendingRequest, typedIdNumber, UNCONFIRMED_CREATE, type Row } from "./rules";

const UNVERIFIED: Row = { status: "unverified", verified: false, configured: true, canAcceptOrders: false };
const PENDING: Row = {
  status: "pending", verified: false, configured: true, attemptId: "RN1", qrUrl: "/api/worker/realname/qr/RN1",
  expiresAt: "2026-12-14T02:00:00Z", message: "请用手机支付宝完成验证，当前窗口会自动更新。",
};
const FAILED: Row = { status: "failed", verified: false, configured: true, attemptId: "RN1", message: "身份验证未通过，请核对本人资料后重新认证。" };

let create: (request: SeenRequest) => Answer;
let current: Row;
let service: ReturnType<typeof fakeService>;
const path = (request: SeenRequest) => new URL(request.url, "http://localhost").pathname;
const creations = () => service.seen.filter((r) => path(r) === "/api/worker/realname" && r.method === "POST");
const bodyOfRequest = (r: SeenRequest) => JSON.parse(r.body ?? "{}") as Row;

function Host({ initial, onClose = () => {} }: { initial: Row | null; onClose?: () => void }) {
  const [state, setState] = useState<Row | null>(initial);
  const refresh = async () => {
    const answer = (await apiRequest("/api/worker/realname")) as Row;
    setState(answer);
    return answer;
  };
  return <RealnameDialog accountId="7" state={state} error="" busy={false} accept={setState} refresh={refresh} onClose={onClose} />;
}

const field = (name: string) => document.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
const nameField = () => screen.findByRole("textbox", { name: /真实姓名/ });

async function fill(name: string, id: string) {
  fireEvent.change(await nameField(), { target: { value: name } });
  fireEvent.change(field("idNumber"), { target: { value: id } });
  fireEvent.click(screen.getByRole("checkbox", { name: /我确认使用本人身份/ }));
}

const submitButton = () => screen.getByRole("button", { name: "生成支付宝认证二维码" });

beforeEach(() => {
  sessionStorage.clear();
  current = UNVERIFIED;
  create = () => ({ body: PENDING });
  service = fakeService((request) => {
    const at = path(request);
    if (at === "/api/worker/realname" && request.method === "POST") return create(request);
    if (at === "/api/worker/realname") return { body: current };
    if (at.startsWith("/api/worker/realname/qr/")) return { body: { content: "http://127.0.0.1:18780/realname/scan/abc" } };
    if (at === "/api/worker/realname/restart") return { body: UNVERIFIED };
    return { status: 404, body: { detail: "未找到" } };
  });
});
afterEach(() => vi.unstubAllGlobals());

describe("resident ID check", () => {
  it.each([
    ["11010519491231002X", ""],
    ["110101199003074477", ""],
    ["1101051949123100", "18位"],
    ["110105194912310021", "GB 11643"],
    ["1101051949123A002X", "前17位须为数字"],
    ["11010519491231002Y", "最后一位为数字或X"],
  ])("%s", (id, problem) => {
    if (problem) expect(idNumberProblem(id)).toContain(problem);
    else expect(idNumberProblem(id)).toBe("");
  });

  it("drops spaces and upper-cases a lower-case x as typed", () => {
    expect(typedIdNumber(" 110105 1949 1231002x ")).toBe("11010519491231002X");
  });
});

describe("which body the dialog shows", () => {
  it.each([
    ["no state", null, "", false, "loading"],
    ["unverified", UNVERIFIED, "", false, "form"],
    ["pending", PENDING, "", false, "waiting"],
    ["unknown", { status: "unknown", verified: false }, "", false, "waiting"],
    ["failed", FAILED, "", false, "result"],
    ["failed, re-filling", FAILED, "", true, "form"],
    ["verified", { status: "verified", verified: true }, "", false, "success"],
    ["pending, restart asked", PENDING, "restart", false, "question"],
  ] as const)("%s shows the body %5$s", (_label, state, question, refill, body) => {
    expect(bodyOf(state as Row | null, question, refill)).toBe(body);
  });
});

describe("real-name dialog", { timeout: 30_000 }, () => {
  it("sends the filling trimmed and upper-cased, then shows the QR code", async () => {
    render(<Host initial={UNVERIFIED} />);
    await fill(" 张三丰 ", "110105 19491231002x");
    await waitFor(() => expect(submitButton()).toBeEnabled());
    fireEvent.click(submitButton());
    await screen.findByAltText("支付宝实名认证二维码", {}, { timeout: 8000 });
    const sent = bodyOfRequest(creations()[0]);
    expect(sent).toMatchObject({ realName: "张三丰", idNumber: "11010519491231002X", consent: true });
    expect(typeof sent.requestId).toBe("string");
    expect(screen.getByText("扫一扫左侧二维码")).toBeInTheDocument();
    expect(readPendingRequest("7")).toBe("");
  });

  it("keeps the submit disabled for 17 characters or a wrong check digit", async () => {
    render(<Host initial={UNVERIFIED} />);
    await fill("张三丰", "11010519491231002");
    expect(submitButton()).toBeDisabled();
    fireEvent.change(field("idNumber"), { target: { value: "110105194912310021" } });
    expect(await screen.findByText(/校验位不正确/)).toBeInTheDocument();
    expect(submitButton()).toBeDisabled();
  });

  it("after a lost creation answer queries the status and repeats the same requestId", async () => {
    create = () => lostConnection();
    render(<Host initial={UNVERIFIED} />);
    await fill("张三丰", "11010519491231002X");
    await waitFor(() => expect(submitButton()).toBeEnabled());
    fireEvent.click(submitButton());
    expect(await screen.findByText(UNCONFIRMED_CREATE)).toBeInTheDocument();
    const first = bodyOfRequest(creations()[0]).requestId as string;
    // The status was read instead of a second creation, and the id is kept for this window.
    await waitFor(() => expect(service.seen.some((r) => path(r) === "/api/worker/realname" && r.method === "GET")).toBe(true));
    expect(creations()).toHaveLength(1);
    expect(readPendingRequest("7")).toBe(first);
    expect(field("realName")).toHaveValue("");

    // The state stayed unverified: the form shows again and the repeat carries the same id.
    create = () => ({ body: PENDING });
    await fill("张三丰", "11010519491231002X");
    await waitFor(() => expect(submitButton()).toBeEnabled());
    fireEvent.click(submitButton());
    await screen.findByAltText("支付宝实名认证二维码", {}, { timeout: 8000 });
    expect(creations().map((r) => bodyOfRequest(r).requestId)).toEqual([first, first]);
    expect(readPendingRequest("7")).toBe("");
    expect(screen.queryByText(UNCONFIRMED_CREATE)).not.toBeInTheDocument();
  });

  it("a dialog reopened after a lost answer resumes the kept requestId", async () => {
    create = () => lostConnection();
    const { unmount } = render(<Host initial={UNVERIFIED} />);
    await fill("张三丰", "11010519491231002X");
    await waitFor(() => expect(submitButton()).toBeEnabled());
    fireEvent.click(submitButton());
    await screen.findByText(UNCONFIRMED_CREATE);
    unmount();
    create = () => ({ body: PENDING });
    render(<Host initial={UNVERIFIED} />);
    await fill("张三丰", "11010519491231002X");
    await waitFor(() => expect(submitButton()).toBeEnabled());
    fireEvent.click(submitButton());
    await screen.findByAltText("支付宝实名认证二维码", {}, { timeout: 8000 });
    const [a, b] = creations().map((r) => bodyOfRequest(r).requestId);
    expect(b).toBe(a);
  });

  it("shows a 4xx message and keeps what was typed", async () => {
    create = () => ({ status: 409, body: { detail: "已有进行中的实名认证，请先完成或重新填写认证" } });
    render(<Host initial={UNVERIFIED} />);
    await fill("张三丰", "11010519491231002X");
    await waitFor(() => expect(submitButton()).toBeEnabled());
    fireEvent.click(submitButton());
    expect(await screen.findByText("已有进行中的实名认证，请先完成或重新填写认证")).toBeInTheDocument();
    expect(field("realName")).toHaveValue("张三丰");
    expect(readPendingRequest("7")).toBe("");
  });

  it("re-filling after a failure starts a new requestId", async () => {
    render(<Host initial={UNVERIFIED} />);
    await fill("张三丰", "11010519491231002X");
    create = () => ({ body: FAILED });
    await waitFor(() => expect(submitButton()).toBeEnabled());
    fireEvent.click(submitButton());
    fireEvent.click(await screen.findByRole("button", { name: "重新填写认证" }));
    create = () => ({ body: PENDING });
    await fill("张三丰", "11010519491231002X");
    await waitFor(() => expect(submitButton()).toBeEnabled());
    fireEvent.click(submitButton());
    await screen.findByAltText("支付宝实名认证二维码", {}, { timeout: 8000 });
    const [a, b] = creations().map((r) => bodyOfRequest(r).requestId);
    expect(b).not.toBe(a);
  });

  it("asks before closing with a typed name, and restarts a waiting attempt on confirmation", async () => {
    const onClose = vi.fn();
    const { unmount } = render(<Host initial={UNVERIFIED} onClose={onClose} />);
    fireEvent.change(await nameField(), { target: { value: "张三丰" } });
    fireEvent.click(screen.getByRole("button", { name: "稍后认证" }));
    expect(screen.getByText("放弃未提交的实名资料？")).toBeInTheDocument();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "放弃并关闭" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    unmount();

    render(<Host initial={PENDING} />);
    fireEvent.click(await screen.findByRole("button", { name: "资料填错了？重新填写认证" }));
    fireEvent.click(screen.getByRole("button", { name: "确认重新填写" }));
    expect(await nameField()).toBeInTheDocument();
    const restart = service.seen.find((r) => path(r) === "/api/worker/realname/restart");
    expect(bodyOfRequest(restart!)).toEqual({ attemptId: "RN1", consent: true });
  });

  it("keeps the submit disabled and says so when the service is not configured", async () => {
    render(<Host initial={{ ...UNVERIFIED, configured: false }} />);
    await fill("张三丰", "11010519491231002X");
    expect(screen.getByText("认证服务暂未配置完成，请联系平台管理员。")).toBeInTheDocument();
    expect(submitButton()).toBeDisabled();
  });
});
