import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService, lostConnection, type Answer, type SeenRequest } from "../../../test/fakeService";
import { until } from "../../../test/until";
import { PlayerFrame } from "../../frame";
import { CREDENTIAL_TEXT } from "./rules";

let onPut: (request: SeenRequest) => Answer;
let service: ReturnType<typeof fakeService>;
let remembered: { username: string; password: string } | null;
let saves: Array<{ username: string; password: string }>;

function answer(request: SeenRequest): Answer {
  const path = new URL(request.url).pathname;
  if (path === "/api/account/credentials" && request.method === "PUT") return onPut(request);
  if (path === "/api/account/credentials") return { body: { maskedPhone: "138****0001", username: "player01" } };
  if (path === "/api/account/credentials/challenge") return { body: { challengeId: "c1", expiresIn: 300, resendAfter: 60, maskedPhone: "138****0001" } };
  if (path === "/api/account/phone") return { body: { maskedPhone: "138****0001" } };
  if (path === "/api/workspace") return { body: { records: {}, notices: [] } };
  if (path.startsWith("/api/promotions")) return { body: { membership: null, coupons: [] } };
  return { body: [] };
}

function installShell() {
  window.orvexShell = {
    invoke: async (command: string, args?: Record<string, unknown>) => {
      if (command === "load_remembered_login") return { supported: true, credentials: remembered };
      if (command === "save_remembered_login") {
        saves.push({ username: String(args?.username), password: String(args?.password) });
        return { saved: true };
      }
      throw new Error("unknown command");
    },
  };
}

async function showProfile(account: Record<string, unknown>) {
  window.history.replaceState(null, "", "/#/user/profile");
  render(<PlayerFrame account={{ id: 7, name: "阿杰", ...account }} logout={async () => {}} />);
  await until(() => expect(screen.getByRole("heading", { name: "个人资料" })).toBeInTheDocument());
}

async function changePassword(username: string) {
  fireEvent.click(screen.getByRole("button", { name: "修改账号和密码" }));
  await until(() => expect(screen.getByText("验证绑定手机 138****0001 后即可保存。保存后其他设备需重新登录。")).toBeInTheDocument());
  const dialog = screen.getByRole("dialog", { name: "账号和密码" });
  fireEvent.change(within(dialog).getByRole("textbox", { name: /^登录账号/ }), { target: { value: username } });
  fireEvent.change(within(dialog).getByLabelText(/^新密码/, { selector: "input" }), { target: { value: "New-Secret-2027" } });
  fireEvent.change(within(dialog).getByLabelText(/^确认密码/, { selector: "input" }), { target: { value: "New-Secret-2027" } });
  fireEvent.click(within(dialog).getByRole("button", { name: "获取验证码" }));
  await until(() => expect(within(dialog).getByText("验证码已提交至 138****0001，5分钟内有效。")).toBeInTheDocument());
  fireEvent.change(within(dialog).getByRole("textbox", { name: /^短信验证码/ }), { target: { value: "123456" } });
  await until(() => expect(within(dialog).getByRole("button", { name: "保存账号和密码" })).toBeEnabled());
  fireEvent.click(within(dialog).getByRole("button", { name: "保存账号和密码" }));
  return dialog;
}

beforeAll(async () => {
  await Promise.all([import("."), import("./Credentials")]);
});

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  remembered = null;
  saves = [];
  onPut = (request) => ({ body: { username: JSON.parse(request.body!).username } });
  service = fakeService(answer);
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});
afterEach(() => {
  delete window.orvexShell;
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

describe("profile details", { timeout: 30_000 }, () => {
  it("an SMS-only account shows its login as to be set", async () => {
    await showProfile({ username: "mobile-7" });
    await until(() => screen.getByText("待设置"));
    expect(screen.getAllByText("手机验证账号").length).toBeGreaterThan(0);
    expect(screen.getByRole("button", { name: "设置账号和密码" })).toBeInTheDocument();
    await until(() => screen.getByText("138****0001"));
  });

  it("a password change replaces the remembered pair of the same account in the shell", async () => {
    installShell();
    remembered = { username: "PLAYER01", password: "Player-2026" };
    await showProfile({ username: "player01" });
    await changePassword("player.new");
    await until(() => screen.getByText(CREDENTIAL_TEXT.saved));
    expect(saves).toEqual([{ username: "player.new", password: "New-Secret-2027" }]);
    const put = service.seen.find((r) => r.method === "PUT")!;
    expect(JSON.parse(put.body!)).toEqual({ challengeId: "c1", code: "123456", username: "player.new", password: "New-Secret-2027" });
  });

  it("leaves a remembered pair of another account alone", async () => {
    installShell();
    remembered = { username: "someone.else", password: "x" };
    await showProfile({ username: "player01" });
    await changePassword("player.new");
    await until(() => screen.getByText(CREDENTIAL_TEXT.saved));
    expect(saves).toEqual([]);
  });

  it("a lost answer is reported as unconfirmed and keeps the dialog", async () => {
    onPut = () => lostConnection();
    await showProfile({ username: "player01" });
    const dialog = await changePassword("player.new");
    await until(() => within(dialog).getByText(CREDENTIAL_TEXT.unconfirmed));
    await act(async () => {});
    expect(screen.getByRole("dialog", { name: "账号和密码" })).toBeInTheDocument();
  });
});
