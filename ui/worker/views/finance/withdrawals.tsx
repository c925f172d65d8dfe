// "提现记录": the withdrawals with the figures, and the withdrawal, account and exit dialogs.
import { Button, Notice, PageHeading, Panel } from "../../../foundation/components";
import { FinanceButton, FinanceHost, useFinanceHost } from "./host";
import { Figures, withdrawableItem } from "./parts";
import { centsText, rowsOf, textOf, timeText, type Row } from "./rules";

const sum = (rows: Row[], statuses: string[]) => rows.filter((row) => statuses.includes(textOf(row.status))).reduce((total, row) => total + (typeof row.cents === "number" ? row.cents : 0), 0);

function WithdrawalsView() {
  const { state, openDialog } = useFinanceHost();
  const blocked = state.depositWithdrawalBlocked === true;
  const rows = rowsOf(state.withdrawals);
  return (
    <div className="finance-view">
      <PageHeading
        title="提现记录"
        subtitle="提交提现申请，审核与到账进度会自动更新。"
        actions={(
          <>
            <FinanceButton label="收款账户" dialog="payout-account" />
            {blocked ? null : <FinanceButton label="申请提现" dialog="withdraw" variant="primary" />}
            {blocked ? null : <FinanceButton label="注销结清" dialog="exit-settlement" />}
          </>
        )}
      />
      <Notice tone={blocked ? "warning" : "info"}>
        {blocked
          ? `佣金优先补缴保证金。当前押金 ${centsText(state.depositCents)}，目标 ${centsText(state.depositStandardCents)}，足额且无在途退款后可申请提现。`
          : "订单和礼物净收益到期自动入账。可用「可提现余额」提交申请，管理员审核后处理付款。"}
      </Notice>
      <Figures items={[
        withdrawableItem(state, "普通提现最低100元；注销结清按实额"),
        { label: "审核中", value: centsText(sum(rows, ["待审核"])), detail: "已预留申请金额" },
        { label: "待打款", value: centsText(sum(rows, ["待打款", "打款失败", "打款处理中"])), detail: "自动转账或等待管理员付款" },
        { label: "已到账", value: centsText(sum(rows, ["已到账"])), detail: "已登记的打款回执" },
      ]} />
      <Panel title="提现申请">
        {rows.length === 0 ? <p>暂无提现申请</p> : (
          <div className="finance-scroll">
            <table className="finance-table">
              <caption className="ui-visually-hidden">提现申请</caption>
              <thead><tr>{["提现编号", "申请用途", "申请金额", "收款账户", "申请时间", "状态", "操作"].map((label) => <th key={label} scope="col">{label}</th>)}</tr></thead>
              <tbody>
                {rows.map((row) => (
                  <tr key={textOf(row.id)}>
                    <td>{textOf(row.id)}</td>
                    <td>{textOf(row.purposeLabel) || "普通提现"}</td>
                    <td>{centsText(row.cents)}</td>
                    <td>{textOf(row.account) || "—"}</td>
                    <td>{timeText(row.time)}</td>
                    <td>{textOf(row.status)}</td>
                    <td><Button variant="ghost" onClick={() => openDialog("withdraw-detail", textOf(row.id))}>详情</Button></td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </Panel>
    </div>
  );
}

export default function Withdrawals() {
  return <FinanceHost intervalMs={5_000}><WithdrawalsView /></FinanceHost>;
}
