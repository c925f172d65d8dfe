// The finance dialog frame and the bodies of the finance dialogs (all but the exit settlement).
import { useEffect, useRef, useState, type ReactNode } from "react";
import { apiRequest, fetchFileUrl, raiseUiEvent, UI_EVENTS } from "../../../foundation/api";
import { Button, Dialog, Field, KeyValueList, Notice, Select, TextArea, TextInput } from "../../../foundation/components";
import { loadErrorText } from "../../../foundation/feature-data";
import { useFrameAccount, useFrameActions, useFrameLocation } from "../../../foundation/frame";
import { CLOSE_OVERLAY_LABEL } from "../../../foundation/overlays";
import { PaymentPanel } from "../../../foundation/payment";
import { markDraft } from "../../../foundation/session";
import { useFinanceHost } from "./host";
import { TimingCell } from "./parts";
import {
  accountText, asRow, centsText, depositGuard, depositShortfall, openReturn, parseWithdrawAmount, rateText, requiredDeposit,
  rowsOf, shownStatus, textOf, timeText, withdrawBlocker, type Row,
} from "./rules";

const TITLES: Record<string, string> = {
  "income-detail": "结算明细", withdraw: "申请提现", "payout-account": "设置收款账户", "withdraw-detail": "提现申请详情",
  "deposit-pay": "缴纳保证金", "deposit-return": "申请退还保证金", "deposit-detail": "保证金变动详情",
};
const DETAILS = new Set(["withdraw-detail", "income-detail", "deposit-detail"]);

interface BodyProps {
  record: Row | null;
  close: (to?: string) => void;
  setSaving: (saving: boolean) => void;
}

export function FinanceDialogs({ dialog, record }: { dialog: string; record: Row | null }) {
  const { go } = useFrameActions();
  const { page } = useFrameLocation();
  const { state } = useFinanceHost();
  const [saving, setSaving] = useState(false);
  const close = (to?: string) => go(to ?? `worker/${page.path}`);
  const guard = depositGuard(state, dialog);
  const detail = DETAILS.has(dialog);
  const props: BodyProps = { record, close, setSaving };
  let body: ReactNode;
  if (guard) {
    body = (
      <div className="finance-dialog__guard">
        <p>{guard}</p>
        <div className="finance-dialog__actions"><Button onClick={() => close()}>返回</Button></div>
      </div>
    );
  } else if (dialog === "income-detail") body = <IncomeDetail {...props} />;
  else if (dialog === "withdraw") body = <WithdrawForm {...props} />;
  else if (dialog === "payout-account") body = <PayoutAccountForm {...props} />;
  else if (dialog === "withdraw-detail") body = <WithdrawDetail {...props} />;
  else if (dialog === "deposit-pay") body = <DepositPay {...props} />;
  else if (dialog === "deposit-return") body = <DepositReturnForm {...props} />;
  else body = <DepositDetail {...props} />;
  return (
    <Dialog
      open
      eyebrow={`FINANCE / ${detail ? "DETAILS" : "MANAGEMENT"}`}
      title={TITLES[dialog] ?? ""}
      onClose={() => close()}
      closeButton={CLOSE_OVERLAY_LABEL}
      closeOnBackdrop={!saving}
      closeDisabled={saving}
      className={`orvex-overlay ${detail ? "orvex-overlay--modal-wide" : "orvex-overlay--modal"} finance-dialog`}
    >
      {body}
    </Dialog>
  );
}

function DetailFooter({ close }: { close: () => void }) {
  return <div className="finance-dialog__actions"><Button onClick={close}>关闭</Button></div>;
}

/** A finance form: the dialog's own check, then the action; one submit at a time. */
function useFinanceForm(setSaving: (saving: boolean) => void) {
  const { save } = useFinanceHost();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const inFlight = useRef(false);
  const submit = async (action: string, fields: Row): Promise<boolean> => {
    if (inFlight.current) return false;
    inFlight.current = true;
    setBusy(true);
    setSaving(true);
    setFailure("");
    try {
      return (await save(action, fields)) !== null;
    } catch (error) {
      setFailure(loadErrorText(error));
      return false;
    } finally {
      inFlight.current = false;
      setBusy(false);
      setSaving(false);
    }
  };
  return { busy, failure, submit };
}

function ProofImage({ path, label }: { path: string; label: string }) {
  const [url, setUrl] = useState("");
  const [error, setError] = useState("");
  useEffect(() => {
    const abort = new AbortController();
    let made = "";
    fetchFileUrl(path, abort.signal).then((next) => {
      made = next;
      if (abort.signal.aborted) URL.revokeObjectURL(next);
      else setUrl(next);
    }, (failure: unknown) => {
      if (!abort.signal.aborted) setError(loadErrorText(failure) || "凭证读取失败");
    });
    return () => {
      abort.abort();
      if (made) URL.revokeObjectURL(made);
    };
  }, [path]);
  if (error) return <p className="finance-proof__error" role="alert">{error}</p>;
  if (!url) return <p role="status">正在读取凭证…</p>;
  return <img className="finance-proof" src={url} alt={label} />;
}
export { ProofImage };

// ---- income detail ----------------------------------------------------------------------

function IncomeDetail({ record, close }: BodyProps) {
  if (!record) {
    return (
      <>
        <p>订单验收、礼物正式支付成功后，净收益至少冻结满72小时，到期自动计入可提现余额。双人单默认各占 50%，本人的实际费率和净收益可在结算明细查看。</p>
        <DetailFooter close={() => close()} />
      </>
    );
  }
  const status = shownStatus(record);
  if (record.source === "gift") {
    const fee = `${rateText(record.feeBps)}${record.feeRule ? ` · ${textOf(record.feeRule)}` : ""}`;
    return (
      <>
        <KeyValueList items={[
          ["礼物记录", textOf(record.id)], ["礼物", textOf(record.service)], ["赠送用户", textOf(record.sender)], ["收礼打手", textOf(record.worker)],
          ["原实付", record.grossCents != null ? centsText(record.grossCents) : "待核验"], ["平台抽成", fee],
          ["本人净收益", record.netCents != null ? centsText(record.netCents) : "待管理员核验"],
          ["已结算入账", record.paidCents ? centsText(record.paidCents) : "尚未结算"], ["支付时间", timeText(record.acceptedAt)], ["收益状态", status],
        ]} />
        <TimingCell row={record} />
        <Notice>礼物按订单相同的打手等级抽成规则，净额至少冻结3天。历史礼物缺少费率快照时须由管理员核验，不能作为已结清的0元。</Notice>
        <DetailFooter close={() => close()} />
      </>
    );
  }
  const offline = record.source === "offline";
  const members = rowsOf(record.members);
  const hasRate = typeof record.feeBps === "number";
  const items: Array<[ReactNode, ReactNode]> = [
    ["订单编号", textOf(record.id)], ["服务", textOf(record.service)], ["订单来源", offline ? "客服线下单" : "用户线上单"],
    [offline ? "订单总价" : "客户实付", centsText(record.originalCents)],
    [offline ? "线下结算基数" : "扣退款后金额", centsText(record.grossCents)],
    [record.usesMemberRates === true ? "本人平台抽成" : "平台抽成", hasRate ? `${rateText(record.feeBps)}${record.feeRule ? ` · ${textOf(record.feeRule)}` : ""}` : "历史约定待补录"],
  ];
  if (record.usesMemberRates === true) items.push(["本人平台费", members[0]?.feeCents != null ? centsText(members[0].feeCents) : "待核对"]);
  items.push(["整单可分配净额", record.poolCents != null ? centsText(record.poolCents) : "待核对"], ["收入状态", status]);
  const days = Math.max(3, typeof record.settlementDays === "number" ? record.settlementDays : 3);
  items.push(
    ["本单结算周期", status === "已结算" ? "保留原结算记录" : `验收后至少 ${days} 天`],
    ["可结算时间（北京时间）", record.eligibleAt ? timeText(record.eligibleAt) : "时间证据待核验，暂不可结算"],
  );
  const changes = rowsOf(record.changes);
  return (
    <>
      <KeyValueList items={items} />
      <TimingCell row={record} />
      <table className="finance-table">
        <caption className="ui-visually-hidden">分配明细</caption>
        <thead><tr><th scope="col">打手</th><th scope="col">分配占比</th><th scope="col">本单应得</th><th scope="col">原已结算</th></tr></thead>
        <tbody>
          {members.map((member) => (
            <tr key={textOf(member.id)}>
              <td>{textOf(member.name)}</td>
              <td>{rateText(member.shareBps)}</td>
              <td>{member.netCents != null ? centsText(member.netCents) : "待分配"}</td>
              <td>{member.paidCents != null ? centsText(member.paidCents) : "—"}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {changes.length ? (
        <section aria-label="分配记录">
          <h3 className="finance-subheading">分配记录</h3>
          {changes.map((change) => {
            const shares = asRow(change.shares) ?? {};
            const names = members.map((member) => `${textOf(member.name)} ${rateText(shares[textOf(member.id)])}`).join("，");
            return <p key={textOf(change.version)}>{`${timeText(change.time)} · ${textOf(change.operator)}`} {names}{change.note ? ` · ${textOf(change.note)}` : ""}</p>;
          })}
        </section>
      ) : null}
      <DetailFooter close={() => close()} />
    </>
  );
}

// ---- withdrawal -------------------------------------------------------------------------

const BLOCKER_NOTICE: Record<string, string> = {
  deposit: "打单佣金优先补缴保证金。请在保证金足额且退还申请处理完毕后提现。",
  account: "请先设置完整的收款账户，保存后即可申请提现。",
  balance: "可提现余额未满 100 元，达到最低金额后可申请普通提现。",
  "": "提交后由管理员审核并确定付款方式，到账后可在提现记录查看回执。",
};

function WithdrawForm({ close, setSaving }: BodyProps) {
  const { state, openDialog } = useFinanceHost();
  const { busy, failure, submit } = useFinanceForm(setSaving);
  const [amount, setAmount] = useState("");
  const [error, setError] = useState("");
  const input = useRef<HTMLInputElement | null>(null);
  const blocker = withdrawBlocker(state);
  const balance = asRow(state.balance) ?? {};
  markDraft(amount.trim() !== "" || busy);
  const onSubmit = async (event: React.FormEvent) => {
    event.preventDefault();
    if (blocker || busy) return;
    const available = typeof balance.available === "number" ? balance.available : 0;
    const checked = parseWithdrawAmount(amount, available);
    if (!checked.ok) {
      setError(checked.error);
      input.current?.focus();
      return;
    }
    setError("");
    if (await submit("withdraw", { amount: checked.text })) close("worker/withdrawals");
  };
  return (
    <form noValidate onSubmit={(event) => void onSubmit(event)} className="finance-form">
      <KeyValueList items={[["可提现余额", centsText(balance.netAvailable ?? balance.available)], ["收款账户", accountText(state.account) || "请先设置收款账户"]]} />
      <Notice tone={blocker ? "warning" : "info"}>{BLOCKER_NOTICE[blocker]}</Notice>
      <Field label="提现金额（元）" error={error}>
        <TextInput ref={input} value={amount} inputMode="decimal" maxLength={14} disabled={Boolean(blocker)} onChange={(event) => setAmount(event.target.value)} />
      </Field>
      {failure ? <p className="finance-form__failure" role="alert">{failure}</p> : null}
      <div className="finance-dialog__actions">
        {blocker === "account" ? (
          <>
            <Button type="button" onClick={() => close()}>返回</Button>
            <Button type="button" variant="primary" onClick={() => openDialog("payout-account")}>设置收款账户</Button>
          </>
        ) : (
          <>
            <Button type="button" onClick={() => close()} disabled={busy}>取消</Button>
            <Button type="submit" variant="primary" disabled={Boolean(blocker) || busy}>{busy ? "正在保存…" : "提交提现申请"}</Button>
          </>
        )}
      </div>
    </form>
  );
}

function PayoutAccountForm({ close, setSaving }: BodyProps) {
  const { state } = useFinanceHost();
  const { busy, failure, submit } = useFinanceForm(setSaving);
  const saved = asRow(state.account);
  const [channel, setChannel] = useState(textOf(saved?.channel) === "银行卡" ? "银行卡" : "支付宝");
  const [holder, setHolder] = useState("");
  const [number, setNumber] = useState("");
  const [bank, setBank] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [readError, setReadError] = useState("");
  const [dirty, setDirty] = useState(false);
  const form = useRef<HTMLFormElement | null>(null);
  markDraft(dirty || busy);
  const card = channel === "银行卡";
  const edit = (set: (value: string) => void) => (value: string) => {
    set(value);
    setDirty(true);
  };
  const readSaved = async () => {
    setReadError("");
    try {
      const details = asRow(await apiRequest("/api/finance/payout-account"));
      if (!details) throw new Error("收款资料暂时无法读取");
      setChannel(textOf(details.channel) === "银行卡" ? "银行卡" : "支付宝");
      setHolder(textOf(details.holder));
      setNumber(textOf(details.number));
      setBank(textOf(details.bank));
    } catch (error) {
      setReadError(loadErrorText(error));
    }
  };
  const onSubmit = async (event: React.FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const found: Record<string, string> = {};
    if (!holder.trim()) found.holder = "请填写收款人姓名";
    if (!number.trim()) found.number = card ? "请填写银行卡号" : "请填写支付宝账号";
    else if (card && !/^\d{12,19}$/.test(number.trim())) found.number = "银行卡号须为 12 至 19 位数字";
    if (card && !bank.trim()) found.bank = "请填写开户银行";
    setErrors(found);
    if (Object.keys(found).length) {
      form.current?.querySelector<HTMLElement>("[aria-invalid='true']")?.focus();
      requestAnimationFrame(() => form.current?.querySelector<HTMLElement>("[aria-invalid='true']")?.focus());
      return;
    }
    if (await submit("payout-account", { channel, holder: holder.trim(), number: number.trim(), bank: card ? bank.trim() : "" })) {
      setDirty(false);
      close();
    }
  };
  return (
    <form ref={form} noValidate onSubmit={(event) => void onSubmit(event)} className="finance-form">
      {saved ? (
        <p className="finance-form__current">
          {`当前账户 · ${textOf(saved.channel)} · ${textOf(saved.tail)}`}
          {saved.hasDetails === true ? <Button type="button" variant="ghost" onClick={() => void readSaved()}>读取已保存资料</Button> : "（历史资料，请补全）"}
        </p>
      ) : null}
      <Field label="收款方式">
        <Select value={channel} options={["支付宝", "银行卡"]} onChange={edit(setChannel)} />
      </Field>
      <Field label="收款人姓名" required error={errors.holder}>
        <TextInput value={holder} maxLength={60} onChange={(event) => edit(setHolder)(event.target.value)} />
      </Field>
      {card ? (
        <>
          <Field label="银行卡号" required error={errors.number}>
            <TextInput value={number} maxLength={19} inputMode="numeric" onChange={(event) => edit(setNumber)(event.target.value)} />
          </Field>
          <Field label="开户银行" required error={errors.bank}>
            <TextInput value={bank} maxLength={80} onChange={(event) => edit(setBank)(event.target.value)} />
          </Field>
        </>
      ) : (
        <Field label="支付宝账号" required error={errors.number}>
          <TextInput value={number} maxLength={120} placeholder="手机号或邮箱" onChange={(event) => edit(setNumber)(event.target.value)} />
        </Field>
      )}
      <Notice>{`${card ? "保存后可重复使用。" : "填写本人支付宝手机号或邮箱，姓名必须与支付宝实名一致。"}每笔提现按提交时保存的收款资料处理，修改资料不会改变已提交的申请。`}</Notice>
      {readError ? <p className="finance-form__failure" role="alert">{readError}</p> : null}
      {failure ? <p className="finance-form__failure" role="alert">{failure}</p> : null}
      <div className="finance-dialog__actions">
        <Button type="button" onClick={() => close()} disabled={busy}>取消</Button>
        <Button type="submit" variant="primary" disabled={busy}>{busy ? "正在保存…" : "确认"}</Button>
      </div>
    </form>
  );
}

function WithdrawDetail({ record, close }: BodyProps) {
  if (!record) return <><p>请从提现列表选择一笔申请。</p><DetailFooter close={() => close()} /></>;
  const status = textOf(record.status);
  const automatic = record.payoutRoute === "alipay_auto";
  const items: Array<[ReactNode, ReactNode]> = [
    ["提现单号", textOf(record.id)], ["申请用途", textOf(record.purposeLabel) || "普通提现"], ["申请人", textOf(record.worker)],
    ["金额", centsText(record.cents)], ["收款账户", textOf(record.account)], ["付款方式", textOf(record.payoutRouteLabel) || "手动转账"],
    ["状态", status], ["申请时间", timeText(record.time)],
  ];
  if (!automatic) items.push(["回执流水号", textOf(record.reference) || "—"]);
  const hideNote = automatic && (!record.note || status === "已到账" || status === "打款失败");
  if (!hideNote) items.push(["备注", textOf(record.note) || "—"]);
  if (record.transferNumber) {
    items.push(["商户转账单号", textOf(record.transferNumber)]);
    if (record.transferReference) items.push(["支付宝流水号", textOf(record.transferReference)]);
    if (record.transferPaidAt) items.push(["付款时间", timeText(record.transferPaidAt)]);
    if (record.transferCheckedAt && status !== "已到账") items.push(["最近核对", timeText(record.transferCheckedAt)]);
  }
  const transferNotice = automatic && status !== "已到账" && status !== "已驳回"
    ? textOf(record.transferMessage) || (status === "待审核" ? "等待管理员审核，审核时确定付款方式。" : "正在核对支付宝转账状态，结果会自动更新。")
    : "";
  return (
    <>
      <KeyValueList items={items} />
      {transferNotice ? <Notice tone={status === "打款失败" ? "warning" : "info"}>{transferNotice}</Notice> : null}
      {record.hasProof === true ? (
        <figure className="finance-proof__box">
          <figcaption>打款凭证</figcaption>
          <ProofImage path={`/api/finance/withdrawals/${encodeURIComponent(textOf(record.id))}/proof`} label="打款凭证" />
        </figure>
      ) : null}
      <DetailFooter close={() => close()} />
    </>
  );
}

// ---- deposit ----------------------------------------------------------------------------

function DepositPay({ close }: BodyProps) {
  const { state, refresh, save } = useFinanceHost();
  const account = useFrameAccount();
  const shortfall = depositShortfall(state);
  return (
    <PaymentPanel
      kind="deposit"
      target={String(account.id)}
      fields={{ expectedCents: shortfall }}
      price={shortfall / 100}
      title="打手保证金"
      onClose={() => close()}
      onDone={() => {
        refresh();
        raiseUiEvent(UI_EVENTS.refresh);
        close();
      }}
      quickPay={{
        label: "确认",
        run: async () => {
          if (await save("deposit-pay", {})) close();
        },
      }}
    />
  );
}

function DepositReturnForm({ close, setSaving }: BodyProps) {
  const { state } = useFinanceHost();
  const { busy, failure, submit } = useFinanceForm(setSaving);
  const [note, setNote] = useState("");
  const [error, setError] = useState("");
  const input = useRef<HTMLTextAreaElement | null>(null);
  markDraft(note.trim() !== "" || busy);
  const onSubmit = async (event: React.FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if (!note.trim()) {
      setError("请填写退还原因");
      input.current?.focus();
      return;
    }
    setError("");
    if (await submit("deposit-return", { note: note.trim() })) close();
  };
  return (
    <form noValidate onSubmit={(event) => void onSubmit(event)} className="finance-form">
      <KeyValueList items={[["当前保证金", centsText(state.depositCents)], ["押金要求", state.depositExempt === true ? "后台已设免押金" : "按平台当前标准缴纳"]]} />
      <Field label="退还原因" required error={error}>
        <TextArea ref={input} value={note} maxLength={200} onChange={(event) => setNote(event.target.value)} />
      </Field>
      <Notice>在途服务与售后处理结束后可申请，由后台审核退还。</Notice>
      {failure ? <p className="finance-form__failure" role="alert">{failure}</p> : null}
      <div className="finance-dialog__actions">
        <Button type="button" onClick={() => close()} disabled={busy}>取消</Button>
        <Button type="submit" variant="primary" disabled={busy}>{busy ? "正在保存…" : "确认"}</Button>
      </div>
    </form>
  );
}

function DepositDetail({ record, close }: BodyProps) {
  const { state } = useFinanceHost();
  if (!record) {
    return (
      <>
        <KeyValueList items={[["当前保证金", centsText(state.depositCents)], ["押金要求", centsText(requiredDeposit(state))], ["待退金额", centsText(state.pendingDeposit)]]} />
        <DetailFooter close={() => close()} />
      </>
    );
  }
  const items: Array<[ReactNode, ReactNode]> = [
    ["记录编号", textOf(record.id)], ["类型", textOf(record.kind)], ["金额", centsText(record.cents)], ["当前状态", textOf(record.status)],
  ];
  if (record.kind === "退还") items.push(["已确认退还", centsText(record.refundedCents ?? 0)]);
  items.push(["时间", timeText(record.time)], ["说明", textOf(record.note) || "—"]);
  return <><KeyValueList items={items} /><DetailFooter close={() => close()} /></>;
}

export { openReturn };
