import { useMemo } from "react";
import { Avatar, Badge, Button, EmptyState, DataTable, Notice, PageHeading, Panel, Progress, Stat, Stats, TextLink } from "../../../foundation/components";
import { useFeatureData } from "../../../foundation/feature-data";
import { useFrameAccount, useFrameActions, useOrders, useWorkspaceRecord, type Row } from "../../../foundation/frame";
import { usePeople } from "../../frame";
import { CompletionChart } from "./Chart";
import { QualificationBanner } from "./Qualification";
import { beijingDate, centsText, goodRate, levelName, recordFigures, roster, sevenDaySeries, workbenchOrders } from "./rules";
import "./workbench.css";

const FINANCE_INTERVAL_MS = 15_000;
const asRow = (value: unknown): Row | null => (typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Row) : null);

function useFinance() {
  const account = useFrameAccount();
  return useFeatureData<Row | null>({ role: "worker", accountId: String(account.id), path: "/api/finance", initial: null, feature: "finance", intervalMs: FINANCE_INTERVAL_MS, read: asRow });
}

function CurrentService({ order, actor }: { order: Row | null; actor: string }) {
  const { go, selectOrder } = useFrameActions();
  const progress = Number(order?.progress);
  return (
    <Panel title="当前服务" extra={<TextLink onClick={() => go("worker/orders")}>全部订单 ›</TextLink>} className="workbench-current">
      {order ? (
        <div className="workbench-current__body">
          <p className="workbench-current__id"><span>{String(order.id)}</span><Badge>{String(order.status ?? "")}</Badge></p>
          <p><strong>{String(order.service ?? "")}</strong></p>
          <p>{`客户 ${String(order.user ?? "")} · ${String(order.server ?? "")}`}</p>
          <ul className="workbench-current__crew" aria-label="服务成员">
            {roster(order).map((entry) => (
              <li key={entry.name}>{entry.name}{entry.name === actor ? "（我）" : ""} · {entry.status === "accepted" ? "已接受" : "待确认"}</li>
            ))}
          </ul>
          <Progress value={Number.isFinite(progress) ? progress : 0} label="服务进度" />
          <p>{`进度${Number.isFinite(progress) ? progress : 0}%`}</p>
          <Button variant="primary" onClick={() => { selectOrder(String(order.id)); go("worker/order", { order: String(order.id) }); }}>进入工作台</Button>
        </div>
      ) : (
        <EmptyState title="当前暂无服务" text="接受订单后，可在这里查看进度和服务成员。" action={<Button variant="primary" onClick={() => go("worker/pool")}>进入接单大厅</Button>} />
      )}
    </Panel>
  );
}

function Money({ finance, error }: { finance: Row | null; error: string }) {
  const { go } = useFrameActions();
  const balance = asRow(finance?.balance);
  const blocked = finance?.depositWithdrawalBlocked === true;
  const held = Number(balance?.depositHeldAvailable);
  const heldShown = blocked && held > 0;
  const withdrawable = heldShown ? balance?.depositHeldAvailable : balance?.netAvailable ?? balance?.available;
  return (
    <Panel title="资金概览" className="workbench-money">
      {error ? (
        <Notice tone="warning" icon="alert">{error}</Notice>
      ) : (
        <dl className="workbench-money__figures">
          <div><dt>{heldShown ? "已结算余额" : "可提现余额"}</dt><dd>{centsText(withdrawable)}{heldShown ? <small>保证金待处理，暂不可提现</small> : null}</dd></div>
          <div><dt>待入账收益</dt><dd>{centsText(balance?.pending)}</dd></div>
          <div><dt>售后冻结</dt><dd>{centsText(balance?.frozen)}</dd></div>
        </dl>
      )}
      <div className="workbench-actions">
        <Button onClick={() => go("worker/income")}>查看收入明细</Button>
        <Button onClick={() => go("worker/withdrawals")}>提现记录</Button>
      </div>
    </Panel>
  );
}

export default function Workbench() {
  const account = useFrameAccount();
  const { go, open, selectOrder } = useFrameActions();
  const orders = useOrders();
  const workspace = useWorkspaceRecord();
  const people = usePeople();
  const finance = useFinance();
  const actor = typeof account.name === "string" ? account.name : "";
  const me = people.find((person) => String(person.id) === String(account.id)) ?? null;
  const performance = asRow(workspace.performance);
  const now = Date.now();
  const today = beijingDate(now);

  const mine = useMemo(() => workbenchOrders(orders, actor), [orders, actor]);
  const series = useMemo(() => sevenDaySeries(performance, now), [performance, today]); // eslint-disable-line react-hooks/exhaustive-deps
  const rate = goodRate(workspace.reviews, now);
  const record = recordFigures(performance);
  const blocked = (finance.data?.depositWithdrawalBlocked ?? account.depositWithdrawalBlocked) === true;
  const todayIncome = performance?.todayIncomeCents;
  const services = Array.isArray(me?.certifiedServices) ? (me!.certifiedServices as unknown[]).map(String) : [];
  const show = (order: Row) => {
    selectOrder(String(order.id));
    go("worker/order", { order: String(order.id) });
  };

  return (
    <div className="workbench">
      <PageHeading
        eyebrow="OPERATOR / CONTROL CENTER"
        title={`你好，${actor}`}
        subtitle="查看当前服务、今日收益与待处理事项。"
        actions={(
          <>
            {blocked
              ? <Button onClick={() => go("worker/deposit")}>查看保证金</Button>
              : <Button variant="primary" onClick={() => go("worker/withdrawals", { finance: "withdraw" })}>申请提现</Button>}
            <Badge>{typeof me?.status === "string" && me.status ? me.status : "状态待加载"}</Badge>
            <Button onClick={() => open("work-status")}>设置接单状态</Button>
          </>
        )}
      />
      <QualificationBanner />
      <div className="workbench__grid">
        <div className="workbench__main">
          <CurrentService order={mine.current} actor={actor} />
          <Stats>
            <Stat label="今日收入" icon="wallet" value={typeof todayIncome === "number" ? centsText(todayIncome) : "—"} detail="今日服务结算及收入奖扣" />
            <Stat label="进行中" icon="activity" value={String(mine.running)} detail={`另有 ${mine.awaitingAcceptance} 笔待客户验收`} />
            <Stat label="今日完成" icon="check" value={String(series[series.length - 1].count)} detail="按客户验收日期统计" />
            <Stat label="近30天好评率" icon="star" value={rate.text} detail={rate.detail} />
          </Stats>
          <Panel title="待处理事项">
            <DataTable
              search={false}
              rows={mine.pending}
              columns={[
                { key: "id", label: "订单编号" },
                { key: "service", label: "服务" },
                { label: "状态", render: (row) => <Badge>{String(row.status ?? "")}</Badge> },
                { label: "操作", render: (row) => <Button size="small" onClick={() => show(row)}>查看订单</Button> },
              ]}
            />
          </Panel>
          <CompletionChart series={series} today={today} />
        </div>
        <div className="workbench__side">
          <Panel title="我的档案" className="workbench-profile">
            <div className="workbench-profile__who">
              <Avatar src={typeof me?.avatar === "string" ? me.avatar : typeof me?.image === "string" ? me.image : undefined} name={actor} size={48} />
              <p><strong>{actor}</strong> {me?.level ? <span>{levelName(me.level)}</span> : null}<br /><small>{services.length ? services.join(" · ") : "服务资料"}</small></p>
            </div>
            <dl className="workbench-money__figures">
              <div><dt>累计接单</dt><dd>{record.taken}</dd></div>
              <div><dt>平均派单响应</dt><dd>{record.response}</dd></div>
              <div><dt>完单率</dt><dd>{record.completion}</dd></div>
            </dl>
            <Button onClick={() => go("worker/profile")}>管理服务资料</Button>
          </Panel>
          <Money finance={finance.data} error={finance.error} />
        </div>
      </div>
    </div>
  );
}
