// "收入明细": income rows with their settlement timing, the figures and the rewards and deductions.
import { useMemo, useState } from "react";
import { Badge, Button, Notice, PageHeading, Panel, Tabs } from "../../../foundation/components";
import { FinanceButton, FinanceHost, useFinanceHost } from "./host";
import { Adjustments, Figures, TimingCell, withdrawableItem } from "./parts";
import { asRow, centsText, INCOME_STATUSES, requiredDeposit, rowsOf, shownStatus, textOf, timeText } from "./rules";

const TABS = [{ value: "全部明细", label: "全部明细" }, ...INCOME_STATUSES.map((status) => ({ value: status, label: status }))];

function sourceText(row: Row) {
  if (row.source === "gift") return "礼物打赏";
  return row.source === "offline" ? "客服线下单" : "用户订单";
}
type Row = Record<string, unknown>;

function IncomeView() {
  const { state, openDialog } = useFinanceHost();
  const [tab, setTab] = useState("全部明细");
  const blocked = state.depositWithdrawalBlocked === true;
  const balance = asRow(state.balance) ?? {};
  const rows = useMemo(() => [...rowsOf(state.orders), ...rowsOf(state.giftIncome)], [state.orders, state.giftIncome]);
  const shown = tab === "全部明细" ? rows : rows.filter((row) => shownStatus(row) === tab);
  const adjustments = rowsOf(state.adjustments).filter((row) => !textOf(row.kind).startsWith("保证金"));
  const debt = typeof balance.debt === "number" ? balance.debt : 0;
  const exposure = typeof balance.exposure === "number" ? balance.exposure : 0;
  const unverified = typeof balance.unverifiedIncomeCount === "number" ? balance.unverifiedIncomeCount : 0;
  const deposit = typeof state.depositCents === "number" ? state.depositCents : 0;
  const pendingDeposit = typeof state.pendingDeposit === "number" ? state.pendingDeposit : 0;
  return (
    <div className="finance-view">
      <PageHeading
        title="收入明细"
        subtitle={blocked ? "到期订单佣金先补足保证金，补足后剩余收益可申请提现。" : "订单验收、礼物支付成功后，净收益满结算周期自动进入可提现余额。"}
        actions={(
          <>
            {blocked ? null : <FinanceButton label="申请提现" dialog="withdraw" variant="primary" />}
            <FinanceButton label="收款账户" dialog="payout-account" />
            <FinanceButton label="查看结算规则" dialog="income-detail" />
          </>
        )}
      />
      <Figures items={[
        withdrawableItem(state, "已结算，可申请提现"),
        { label: "结算期内", value: centsText(balance.maturing), detail: "订单与礼物净额，至少满3天" },
        { label: "到期入账中", value: centsText(balance.ready), detail: "系统自动处理" },
        { label: "累计已结算净收入", value: centsText(balance.paid), detail: "扣除已成功的退款" },
      ]} />
      {blocked ? (
        <Notice tone="warning">{`当前押金 ${centsText(deposit)}。${pendingDeposit > 0 ? "押金退还处理中。" : `还需补缴 ${centsText(Math.max(0, requiredDeposit(state) - deposit))}。`}`}</Notice>
      ) : null}
      {balance.nextEligibleAt || unverified > 0 ? (
        <p className="finance-note">
          {balance.nextEligibleAt ? `最近一笔预计入账时间 ${timeText(balance.nextEligibleAt)}。` : ""}
          {unverified > 0 ? `另有 ${unverified} 笔历史礼物待核验。` : ""}
        </p>
      ) : null}
      {debt > 0 || exposure > 0 ? (
        <Notice tone="warning">{`${debt > 0 ? `当前欠额 ${centsText(debt)}，后续收益入账时自动抵扣。` : ""}${exposure > 0 ? ` 待冻结差额 ${centsText(exposure)}。` : ""}`}</Notice>
      ) : null}
      <Panel title="收益结算状态">
        <Tabs items={TABS} value={tab} onChange={setTab} label="收益结算状态" />
        {shown.length === 0 ? <p>暂无相关记录</p> : (
          <div className="finance-scroll">
            <table className="finance-table">
              <caption className="ui-visually-hidden">收入明细</caption>
              <thead><tr>{["来源 / 编号", "服务", "服务打手", "结算基数", "本人净收入", "入账时间", "状态", "操作"].map((label) => <th key={label} scope="col">{label}</th>)}</tr></thead>
              <tbody>
                {shown.map((row) => {
                  const gift = row.source === "gift";
                  return (
                    <tr key={`${textOf(row.source)}:${textOf(row.id)}`}>
                      <td><span className="finance-source">{sourceText(row)}</span> {textOf(row.id)}</td>
                      <td>{textOf(row.service)}</td>
                      <td>{textOf(row.worker)}</td>
                      <td>{row.grossCents != null ? centsText(row.grossCents) : "待核验"}{row.source === "offline" ? <small> 客服线下单</small> : null}</td>
                      <td>{row.netCents != null ? centsText(row.netCents) : gift ? "待管理员核验" : "待分配"}</td>
                      <td><TimingCell row={row} /></td>
                      <td><Badge>{shownStatus(row)}</Badge></td>
                      <td><Button variant="ghost" onClick={() => openDialog("income-detail", textOf(row.id))}>查看明细</Button></td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
        )}
      </Panel>
      <Adjustments rows={adjustments} />
    </div>
  );
}

export default function Income() {
  return <FinanceHost intervalMs={5_000}><IncomeView /></FinanceHost>;
}
