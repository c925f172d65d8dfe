import { describe, expect, it } from "vitest";
import { appealImageError, APPEAL_IMAGE_ERROR } from "./parts";
import {
  centsText, depositGuard, depositShortfall, depositStatusText, parseWithdrawAmount, readPendingExit, readPrecheck, readReceipt,
  remainingText, timingCell, withdrawableFigure, withdrawBlocker, writePendingExit,
} from "./rules";

describe("settlement timing", () => {
  const base = { settlementDays: 3, eligibleAt: "2026-12-16T02:00:00Z", settlementTimingKnown: true, canSettle: false, settlementHoldReason: "" };

  it("shows the gift hold text for a held gift, not a remaining time", () => {
    const cell = timingCell({ ...base, source: "gift", status: "结算期内", settlementRemainingSeconds: 90_000 });
    expect(cell).toEqual({ bold: "2026-12-16 10:00", small: "礼物支付成功后需满3天，且不得早于本笔原结算时间" });
    // The order's own hold reason counts as no reason for a gift.
    expect(timingCell({ ...base, source: "gift", status: "结算期内", settlementRemainingSeconds: 5, settlementHoldReason: "客户验收后需满3天" }).small)
      .toBe("礼物支付成功后需满3天，且不得早于本笔原结算时间");
  });

  it("rounds minutes up and drops empty parts", () => {
    expect(timingCell({ ...base, status: "结算期内", settlementRemainingSeconds: 3661 }).small).toBe("还需 1小时2分钟");
    const table: Array<[unknown, string]> = [
      [1, "还需 1分钟"], [60, "还需 1分钟"], [86_400, "还需 1天"], [90_061, "还需 1天1小时2分钟"],
      [0, "已满结算周期"], [-5, "已满结算周期"], [Number.NaN, "时间待核验"], ["3600", "时间待核验"], [undefined, "时间待核验"],
    ];
    for (const [seconds, text] of table) expect(remainingText(seconds)).toBe(text);
  });

  it("puts the hold reason, missing evidence and due rows before the remaining time", () => {
    expect(timingCell({ ...base, status: "售后冻结", settlementHoldReason: "售后处理中" }).small).toBe("售后处理中");
    expect(timingCell({ status: "结算期内", settlementTimingKnown: false, settlementRemainingSeconds: 100 })).toEqual({ bold: "到期时间待核验", small: "验收或支付时间证据不完整" });
    expect(timingCell({ ...base, status: "待结算", canSettle: true, settlementRemainingSeconds: 0 }).small).toBe("到期，系统正在入账");
    expect(timingCell({ status: "已结算", creditedAt: "2026-12-16T02:00:00Z" })).toEqual({ bold: "已结算入账", small: "2026-12-16 10:00" });
    expect(timingCell({ status: "已结算" }).small).toBe("保留原入账记录");
  });
});

describe("money figures", () => {
  it("writes cents without floating point", () => {
    expect([centsText(5000), centsText(1), centsText(undefined), centsText(123456789012), centsText(-250)]).toEqual(["¥ 50.00", "¥ 0.01", "¥ 0.00", "¥ 1234567890.12", "¥ -2.50"]);
  });

  it("shows the held settled balance while the deposit blocks withdrawals", () => {
    expect(withdrawableFigure({ depositWithdrawalBlocked: true, balance: { depositHeldAvailable: 5000, available: 5000 } })).toEqual({ label: "已结算余额", cents: 5000, held: true });
    expect(withdrawableFigure({ depositWithdrawalBlocked: true, balance: { depositHeldAvailable: 0, available: 7 } }).label).toBe("可提现余额");
    expect(withdrawableFigure({ balance: { netAvailable: 300, available: 900 } }).cents).toBe(300);
    expect(withdrawableFigure({ balance: { available: 900 } }).cents).toBe(900);
  });
});

describe("withdrawal amount", () => {
  it("normalises full-width digits and a comma", () => {
    expect(parseWithdrawAmount("１００，５", 50_000)).toEqual({ ok: true, cents: 10050, text: "100.50" });
    expect(parseWithdrawAmount("  150 ", 50_000)).toEqual({ ok: true, cents: 15000, text: "150.00" });
  });

  it("refuses in order: empty, malformed, below 100 yuan, above the balance", () => {
    const table: Array<[string, number, string]> = [
      ["", 50_000, "请输入提现金额。"],
      ["   ", 50_000, "请输入提现金额。"],
      ["100.001", 50_000, "请输入正确的金额，最多保留两位小数。"],
      ["1e4", 50_000, "请输入正确的金额，最多保留两位小数。"],
      ["-100", 50_000, "请输入正确的金额，最多保留两位小数。"],
      ["100.", 50_000, "请输入正确的金额，最多保留两位小数。"],
      ["99.99", 50_000, "普通提现最低 100 元。"],
      ["99.99", 5, "普通提现最低 100 元。"],
      ["500.01", 50_000, "提现金额超过可提现余额。"],
    ];
    for (const [input, available, error] of table) expect(parseWithdrawAmount(input, available)).toEqual({ ok: false, error });
    // Exactly the balance, and a value that floating point would round wrongly.
    expect(parseWithdrawAmount("500.00", 50_000)).toMatchObject({ ok: true, cents: 50_000 });
    expect(parseWithdrawAmount("100.29", 50_000)).toMatchObject({ ok: true, cents: 10029, text: "100.29" });
  });

  it("names the first blocker of a withdrawal", () => {
    const account = { channel: "支付宝", tail: "1234", hasDetails: true };
    expect(withdrawBlocker({ depositWithdrawalBlocked: true, account, balance: { available: 99_999 } })).toBe("deposit");
    expect(withdrawBlocker({ balance: { available: 99_999 } })).toBe("account");
    expect(withdrawBlocker({ account: { ...account, hasDetails: false }, balance: { available: 99_999 } })).toBe("account");
    expect(withdrawBlocker({ sandbox: true, account: { ...account, hasDetails: false }, balance: { available: 99_999 } })).toBe("");
    expect(withdrawBlocker({ account, balance: { available: 9_999 } })).toBe("balance");
    expect(withdrawBlocker({ account, balance: { available: 10_000 } })).toBe("");
  });
});

describe("deposit guard", () => {
  const failedReturn = { deposits: [{ id: "DR1", kind: "退还", status: "退款失败" }] };

  it("takes 200 yuan as the requirement when the service gives none", () => {
    expect(depositShortfall({ depositCents: 5000 })).toBe(15000);
    expect(depositShortfall({ depositCents: 5000, depositRequiredCents: -1 })).toBe(15000);
    expect(depositShortfall({ depositCents: 5000, depositRequiredCents: 3000 })).toBe(0);
  });

  it("refuses the dialogs by the first rule that applies", () => {
    expect(depositGuard({ depositExempt: true, ...failedReturn }, "deposit-pay")).toBe("后台已设免押金，无需缴纳新的保证金。");
    expect(depositGuard({ depositCents: 100, ...failedReturn }, "deposit-pay")).toBe("已有退还申请，请先在保证金记录中查看进度。");
    expect(depositGuard({ depositCents: 100, ...failedReturn }, "deposit-return")).toBe("已有退还申请，请先在保证金记录中查看进度。");
    expect(depositGuard({ depositCents: 20000 }, "deposit-pay")).toBe("保证金已足额缴纳。");
    expect(depositGuard({ depositCents: 0 }, "deposit-return")).toBe("当前没有可退还的保证金。");
    expect(depositGuard({ depositCents: 0 }, "deposit-pay")).toBe("");
    expect(depositGuard({ depositCents: 20000 }, "deposit-return")).toBe("");
    // A finished return is no longer open.
    expect(depositGuard({ depositCents: 100, deposits: [{ kind: "退还", status: "已退还" }] }, "deposit-return")).toBe("");
    expect(depositGuard({ depositExempt: true }, "withdraw")).toBe("");
  });

  it("names the account's state", () => {
    expect(depositStatusText({ depositCents: 0 })).toBe("待缴纳");
    expect(depositStatusText({ depositCents: 100 })).toBe("待补缴");
    expect(depositStatusText({ depositCents: 100, depositFromEarnings: true })).toBe("佣金补缴中");
    expect(depositStatusText({ depositCents: 0, depositExempt: true, depositRequiredCents: 0 })).toBe("免押金");
    expect(depositStatusText({ depositCents: 20000 })).toBe("已足额");
    expect(depositStatusText({ depositCents: 20000, ...failedReturn })).toBe("退款失败");
  });

  it("refuses an appeal image over 2 MB or of another type before reading it", () => {
    expect(appealImageError({ size: 3 * 1024 * 1024, type: "image/png" })).toBe(APPEAL_IMAGE_ERROR);
    expect(appealImageError({ size: 1000, type: "image/gif" })).toBe(APPEAL_IMAGE_ERROR);
    expect(appealImageError({ size: 2 * 1024 * 1024, type: "image/webp" })).toBe("");
    expect(appealImageError(null)).toBe("");
  });
});

describe("exit settlement answers", () => {
  const pending = { requestId: "r-1", expectedAmountCents: 4321, note: "离开" };
  const withdrawal = { id: "WD1", workerId: "1002", cents: 4321, purpose: "exit_settlement", status: "待审核" };

  it("keeps the stored request per account and treats a corrupt one as none", () => {
    writePendingExit(sessionStorage, "1002", pending);
    expect(sessionStorage.getItem("orvex:exit-settlement:1002")).toBe(JSON.stringify(pending));
    expect(readPendingExit(sessionStorage, "1002")).toEqual(pending);
    expect(readPendingExit(sessionStorage, "1003")).toBeNull();
    sessionStorage.setItem("orvex:exit-settlement:1002", "{not json");
    expect(readPendingExit(sessionStorage, "1002")).toBeNull();
    sessionStorage.setItem("orvex:exit-settlement:1002", JSON.stringify({ requestId: "r", expectedAmountCents: 1.5, note: "" }));
    expect(readPendingExit(sessionStorage, "1002")).toBeNull();
    writePendingExit(sessionStorage, "1002", null);
    expect(sessionStorage.getItem("orvex:exit-settlement:1002")).toBeNull();
  });

  it("trusts a precheck only when every field holds", () => {
    const payee = { channel: "支付宝", tail: "0001", hasDetails: true };
    expect(readPrecheck({ canSettle: true, amountCents: 500, blockers: [], payee })).toMatchObject({ canSettle: true, amountCents: 500 });
    expect(readPrecheck({ canSettle: true, amountCents: 500, blockers: [], payee: { ...payee, hasDetails: false } })).toBeNull();
    expect(readPrecheck({ canSettle: true, amountCents: 0, blockers: [], payee })).toBeNull();
    expect(readPrecheck({ canSettle: "yes", amountCents: 500, blockers: [] })).toBeNull();
    expect(readPrecheck({ canSettle: false, amountCents: 5.5, blockers: [] })).toBeNull();
    expect(readPrecheck({ canSettle: false, amountCents: 0, blockers: {} })).toBeNull();
    expect(readPrecheck({ canSettle: false, amountCents: 0, blockers: [{ code: "no_balance", message: "当前没有可结清的收益。" }] })?.blockers).toEqual([{ code: "no_balance", message: "当前没有可结清的收益。" }]);
  });

  it("accepts a receipt only for this worker, amount, purpose and a known status", () => {
    expect(readReceipt({ found: true, withdrawal }, "1002", pending)).toEqual({ kind: "found", withdrawal });
    expect(readReceipt({ found: false }, "1002", pending)).toEqual({ kind: "not-found" });
    expect(readReceipt({ found: true, withdrawal: { ...withdrawal, cents: 4320 } }, "1002", pending).kind).toBe("invalid");
    expect(readReceipt({ found: true, withdrawal: { ...withdrawal, workerId: "9" } }, "1002", pending).kind).toBe("invalid");
    expect(readReceipt({ found: true, withdrawal: { ...withdrawal, purpose: "ordinary" } }, "1002", pending).kind).toBe("invalid");
    expect(readReceipt({ found: true, withdrawal: { ...withdrawal, status: "已撤回" } }, "1002", pending).kind).toBe("invalid");
    expect(readReceipt({ found: true, withdrawal: { ...withdrawal, id: "" } }, "1002", pending).kind).toBe("invalid");
    expect(readReceipt({ ok: true }, "1002", pending).kind).toBe("unknown");
  });
});
