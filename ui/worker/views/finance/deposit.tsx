// "打手押金管理": the deposit figures, its movements, the pay and return dialogs and the
// deposit-related deductions.
import { Button, Notice, PageHeading, Panel } from "../../../foundation/components";
import { FinanceButton, FinanceHost, useFinanceHost } from "./host";
import { Adjustments, Figures } from "./parts";
import { asRow, centsText, depositShortfall, depositStatusText, openReturn, requiredDeposit, rowsOf, textOf, timeText } from "./rules";

function DepositView() {
  const { state, openDialog } = useFinanceHost();
  const exempt = state.depositExempt === true;
  const fromEarnings = state.depositFromEarnings === true;
  const shortfall = depositShortfall(state);
  const required = requiredDeposit(state);
  const open = openReturn(state);
  const openStatus = open ? textOf(open.status) : "";
  const balance = asRow(state.balance) ?? {};
  const held = typeof balance.depositHeldAvailable === "number" ? balance.depositHeldAvailable : 0;
  const notice = open ? "已有退还申请，可在保证金记录中查看进度。退款未完成时暂不能接新单。"
    : fromEarnings ? `打单净佣金结算后先补押金，押金达到 ${centsText(required)} 后可提现。佣金缴纳的部分退回佣金账户。`
      : exempt ? "后台已设免押金，无需缴纳新的保证金。已有押金可按正常流程申请退还，实名认证和其他接单资格仍须满足。"
        : shortfall > 0 ? `当前还需缴纳 ${centsText(shortfall)}，付款确认后自动更新余额。` : "押金已足额。退还前需完成在途订单并处理售后。";
  const rows = rowsOf(state.deposits);
  return (
    <div className="finance-view">
      <PageHeading title="打手押金管理" subtitle="查看押金余额、缴纳方式和退还记录。" />
      <Figures items={[
        { label: "当前押金要求", value: fromEarnings ? "佣金抵保证金" : exempt ? "免押金" : centsText(required), detail: exempt ? "后台已设免押金" : "接单所需保证金" },
        { label: "押金余额", value: centsText(state.depositCents), detail: exempt ? "按真实缴纳和退还记录计算" : shortfall > 0 ? `还需补缴 ${centsText(shortfall)}` : "已达到缴纳标准", accent: true },
        { label: "当前状态", value: depositStatusText(state), detail: "保证金账户状态" },
        {
          label: "待退金额", value: centsText(state.pendingDeposit),
          detail: openStatus === "待退审核" ? "需后台审核" : openStatus === "退款失败" ? "需后台核对原退款单" : open ? "原路退款处理中" : "暂无退还申请",
        },
      ]} />
      <Panel title="保证金记录">
        {rows.length === 0 ? <p>暂无保证金记录</p> : (
          <div className="finance-scroll">
            <table className="finance-table">
              <caption className="ui-visually-hidden">保证金记录</caption>
              <thead><tr>{["记录编号", "类型", "金额", "状态", "时间", "操作"].map((label) => <th key={label} scope="col">{label}</th>)}</tr></thead>
              <tbody>
                {rows.map((row) => (
                  <tr key={textOf(row.id)}>
                    <td>{textOf(row.id)}</td>
                    <td>{textOf(row.kind)}</td>
                    <td>{centsText(row.cents)}</td>
                    <td>{textOf(row.status)}</td>
                    <td>{timeText(row.time)}</td>
                    <td><Button variant="ghost" onClick={() => openDialog("deposit-detail", textOf(row.id))}>变动详情</Button></td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </Panel>
      <Panel title="保证金操作">
        <Notice tone={open || shortfall > 0 ? "warning" : "info"}>{notice}</Notice>
        {state.depositWithdrawalBlocked === true && held > 0 ? <p className="finance-note">{`当前已结算余额 ${centsText(held)}，保证金待处理，暂不可提现。`}</p> : null}
        <div className="finance-dialog__actions finance-actions--start">
          {exempt || fromEarnings ? null : <FinanceButton label="补缴保证金" dialog="deposit-pay" variant="primary" />}
          <FinanceButton label="申请退还" dialog="deposit-return" />
        </div>
      </Panel>
      <Adjustments rows={rowsOf(state.adjustments).filter((row) => textOf(row.kind).startsWith("保证金"))} />
    </div>
  );
}

export default function Deposit() {
  return <FinanceHost intervalMs={10_000}><DepositView /></FinanceHost>;
}
