import type { ReactNode } from "react";
import { Avatar, Badge, badgeTone, Button, EmptyState, Icon, tierLabel } from "../../../foundation/components";
import { contentImageUrl } from "../../../foundation/content";
import { useFrameActions, type Row } from "../../../foundation/frame";
import { usePlayerActions } from "../../frame";
import { useIsFavorite, usePublicReviews } from "./data";
import "./market.css";

/** The heart on a card or a worker page; the toast says what happened. */
export function FavoriteToggle({ name, labelled = false }: { name: string; labelled?: boolean }) {
  const { favorite } = usePlayerActions();
  const marked = useIsFavorite(name);
  const label = marked ? `取消收藏${name}` : `收藏${name}`;
  return (
    <Button
      size="small"
      variant="ghost"
      className={`market-favorite${marked ? " is-marked" : ""}`}
      aria-pressed={marked}
      aria-label={labelled ? undefined : label}
      onClick={() => void favorite(name, !marked)}
    >
      <Icon name="heart" />
      {labelled && (marked ? "取消收藏" : "收藏打手")}
    </Button>
  );
}

/** A worker as the hall, the worker list and searches show one. */
export function WorkerCard({ worker, lowestPrice, action }: { worker: Row; lowestPrice: number | null; action?: ReactNode }) {
  const { go } = useFrameActions();
  const name = String(worker.name ?? "");
  const status = String(worker.status ?? "");
  const reviews = Number(worker.reviewCount ?? 0);
  return (
    <article className="market-worker" aria-label={name}>
      <div className="market-worker__photo">
        <img src={contentImageUrl(String(worker.image ?? ""))} alt="" loading="lazy" />
        {status && <Badge tone={badgeTone(status)}>{status}</Badge>}
        <FavoriteToggle name={name} />
      </div>
      <h3 className="market-worker__name">{name}</h3>
      <p className="market-worker__level">
        <span>{tierLabel(worker.level)}</span>
        {typeof worker.tag === "string" && worker.tag && <span className="market-tag">{worker.tag}</span>}
      </p>
      <p className="market-worker__bio">{typeof worker.publicBio === "string" && worker.publicBio ? worker.publicBio : "打手尚未填写公开简介。"}</p>
      <p className="market-worker__figures">
        <span>{reviews > 0 ? `${String(worker.rate ?? 0)}% 好评` : "暂无评价"}</span>
        <span>{String(worker.count ?? 0)} 单</span>
      </p>
      <p className="market-worker__price">{lowestPrice === null ? "暂无开放服务" : `¥${lowestPrice} / 套餐起`}</p>
      <p className="market-worker__actions">
        <Button size="small" variant="secondary" onClick={() => go("user/worker", { name })}>查看主页</Button>
        {action}
      </p>
    </article>
  );
}

/** The public reviews block of the service and worker pages. */
export function PublicReviews({ kind, id, title }: { kind: "service" | "worker"; id: string | undefined; title: string }) {
  const reviews = usePublicReviews(kind, id);
  return (
    <section className="market-reviews" aria-label={title}>
      <h2>{reviews.error ? reviews.error : title}</h2>
      {!reviews.ready && !reviews.error ? (
        <p className="market-muted">正在读取评价…</p>
      ) : reviews.data.length === 0 ? (
        <EmptyState title="暂无服务评价" text="已验收订单的客户评价会展示在这里。" />
      ) : (
        <ul className="market-reviews__list">
          {reviews.data.map((review, index) => (
            <li key={`${String(review.time)}-${index}`}>
              <Avatar name={String(review.author ?? "")} size={32} />
              <div>
                <strong>{String(review.author ?? "")}</strong>
                <p>{String(review.comment ?? "")}</p>
                <small>
                  {String(review.time ?? "").slice(0, 10)} · <Icon name="star" size={12} /> {String(review.score ?? "")}
                </small>
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
