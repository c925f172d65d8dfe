import { Button } from "../../../foundation/components";
import { useFrameActions } from "../../../foundation/frame";
import { beijingClock } from "../market/rules";
import { useSpending } from "./data";
import { SpendingRow } from "./RankingPanel";

/** Body of the overlay `spending-ranking`: today's first ten and the rules. */
export default function SpendingRanking() {
  const { close } = useFrameActions();
  const spending = useSpending();
  const { day, now, rows } = spending.data;
  return (
    <div className="hall-spending">
      <p className="hall-kicker">TODAY / TOP 10</p>
      <p className="hall-spending__day">{day}</p>
      <p>每一份支持，都值得被看见</p>
      <p className="market-muted">今日 00:00 — 24:00 · 北京时间 <span>{beijingClock(now)} 更新</span></p>
      {spending.error ? <p role="alert" className="hall-error">{spending.error}</p> : null}
      <div className="hall-spending__columns" aria-hidden="true"><span>排名 / 老板昵称</span><span>今日消费</span></div>
      <ol className="hall-rank-list" aria-label="今日消费排名">
        {rows.slice(0, 10).map((row) => <SpendingRow key={String(row.id)} row={row} parts />)}
      </ol>
      <section className="hall-spending__rules" aria-label="榜单规则">
        <h3>榜单规则</h3>
        <p>按订单实际支付金额与礼物打赏合计排名。以付款成功时间归属当天，未付款不计入，退款成功后扣除对应金额。</p>
        <p>每天北京时间 00:00 切换新日榜，当日消费更新排名。相同金额并列，昵称排序固定展示。</p>
        <p>仅计入订单实付和礼物打赏，已退款金额从原支付日扣除。</p>
      </section>
      <Button variant="primary" onClick={close}>知道了</Button>
    </div>
  );
}
