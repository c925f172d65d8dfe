import { useRef, type KeyboardEvent } from "react";
import { Avatar, Button, EmptyState, Icon, Notice } from "../../../foundation/components";
import { contentImageUrl } from "../../../foundation/content";
import { useFrameActions, type Row } from "../../../foundation/frame";
import { usePeople } from "../../frame";
import { centsText } from "../market/rules";
import { usePopularity, useSpending } from "./data";

/** Places 1 to 3 carry a trophy; the others are two digits. */
export function Place({ rank }: { rank: number }) {
  if (rank >= 1 && rank <= 3)
    return (
      <span className={`hall-place is-top is-${rank}`}>
        <Icon name="trophy" size={14} />
        {rank}
      </span>
    );
  return <span className="hall-place">{String(rank).padStart(2, "0")}</span>;
}

export function SpendingRow({ row, parts = false }: { row: Row; parts?: boolean }) {
  const rank = Number(row.rank ?? 0);
  return (
    <li className="hall-rank-row">
      <Place rank={rank} />
      <Avatar src={row.image ? contentImageUrl(String(row.image)) : undefined} name={String(row.name ?? "")} size={32} />
      <span className="hall-rank-row__name">
        <strong>{String(row.name ?? "")}</strong>
        <small>{parts ? `订单 ¥${centsText(row.orderCents)} · 打赏 ¥${centsText(row.giftCents)}` : rank === 1 ? "今日榜首" : "今日消费"}</small>
      </span>
      <span className="hall-rank-row__total">¥{centsText(row.totalCents)}</span>
    </li>
  );
}

const dotted = (day: string) => day.replace(/-/g, ".");

/** 人气榜 and 消费榜 of the hall's side rail. */
export function RankingPanel({ tab, onTab }: { tab: "popular" | "spending"; onTab: (tab: "popular" | "spending") => void }) {
  const { go, open } = useFrameActions();
  const people = usePeople();
  const popularity = usePopularity();
  const spending = useSpending();
  const tabs = useRef<Array<HTMLButtonElement | null>>([]);
  const order = ["popular", "spending"] as const;
  const onKey = (event: KeyboardEvent) => {
    const at = order.indexOf(tab);
    const next = event.key === "ArrowRight" ? (at + 1) % 2 : event.key === "ArrowLeft" ? (at + 1) % 2 : event.key === "Home" ? 0 : event.key === "End" ? 1 : -1;
    if (next < 0) return;
    event.preventDefault();
    onTab(order[next]);
    tabs.current[next]?.focus();
  };
  const popular = tab === "popular";
  return (
    <section className="hall-ranking" aria-label="排行榜" id="hall-ranking">
      <header className="hall-ranking__head">
        <p className="hall-kicker"><span aria-hidden="true">★</span> RANKING<small>{popular ? "实力打手 · 优质陪练" : "每日 00:00 更新"}</small></p>
        <div role="tablist" aria-label="排行榜" className="hall-ranking__tabs" onKeyDown={onKey}>
          {order.map((id, i) => (
            <button
              key={id}
              ref={(el) => { tabs.current[i] = el; }}
              type="button"
              role="tab"
              id={`hall-tab-${id}`}
              aria-selected={tab === id}
              aria-controls="hall-ranking-panel"
              tabIndex={tab === id ? 0 : -1}
              onClick={() => onTab(id)}
            >
              {id === "popular" ? "人气榜" : "消费榜"}
            </button>
          ))}
        </div>
        <Button size="small" variant="ghost" onClick={() => (popular ? go("user/workers") : open("spending-ranking"))}>全部</Button>
      </header>
      <div role="tabpanel" id="hall-ranking-panel" aria-labelledby={`hall-tab-${tab}`}>
        {popular ? (
          <>
            <p className="hall-ranking__title">本周人气 · 实力打手 <span>TOP 3</span></p>
            {popularity.data.length > 0 ? (
              <ol className="hall-rank-list">
                {popularity.data.map((entry, i) => {
                  const worker = people.find((p) => String(p.id) === String(entry.id));
                  return (
                    <li key={String(entry.id)}>
                      <button type="button" className="hall-rank-row" onClick={() => go("user/worker", { name: String(entry.name ?? "") })}>
                        <Place rank={i + 1} />
                        <Avatar src={worker ? contentImageUrl(String(worker.image ?? "")) : undefined} name={String(entry.name ?? "")} size={32} />
                        <span className="hall-rank-row__name">
                          <strong>{String(entry.name ?? "")} <small className="market-tag">认证打手</small></strong>
                          <small>本周验收 {String(entry.count ?? 0)} 单</small>
                        </span>
                      </button>
                    </li>
                  );
                })}
              </ol>
            ) : popularity.error ? (
              <Notice tone="warning" icon="alert">{popularity.error}</Notice>
            ) : (
              <p className="market-muted">{popularity.ready ? "本周暂无打手上榜" : "正在加载…"}</p>
            )}
            <footer className="hall-ranking__foot"><span>按本周验收单数排名</span><span>平台统计</span></footer>
          </>
        ) : (
          <>
            <p className="hall-ranking__title">{dotted(spending.data.day)} · 老板日榜 <span>北京时间</span></p>
            {spending.error ? (
              <p role="alert" className="hall-error">{spending.error}</p>
            ) : !spending.ready ? (
              <p className="market-muted">正在更新榜单…</p>
            ) : spending.data.rows.length === 0 ? (
              <EmptyState title="今日榜单待开启" text={<>今天还没有消费记录<br />付款成功后将自动更新</>} />
            ) : (
              <ol className="hall-rank-list">
                {spending.data.rows.slice(0, 5).map((row) => <SpendingRow key={String(row.id)} row={row} />)}
              </ol>
            )}
            <footer className="hall-ranking__foot"><span>订单实付 + 礼物打赏</span><span>平台统计</span></footer>
          </>
        )}
      </div>
    </section>
  );
}
