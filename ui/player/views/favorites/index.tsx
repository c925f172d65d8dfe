import { Button, DataTable, EmptyState, formatTime, PageHeading, Panel, type TableColumn } from "../../../foundation/components";
import { useFrameActions, type Row } from "../../../foundation/frame";
import { useCatalog } from "../../frame";
import { WorkerCard } from "../market/components";
import { lowestOfferPrice } from "../market/rules";
import { useFavoriteWorkers, useReviews } from "./data";
import "./favorites.css";

function Scores({ review }: { review: Row }) {
  const workers = review.workerScores && typeof review.workerScores === "object" ? Object.entries(review.workerScores as Row) : [];
  return (
    <span className="favorites-scores">
      <span>服务 {String(review.score ?? "")}星</span>
      {workers.map(([name, score]) => <small key={name}>{name} {String(score)}星</small>)}
    </span>
  );
}

const REVIEW_COLUMNS: readonly TableColumn<Row>[] = [
  { key: "order_id", label: "订单" },
  { label: "评分", render: (review) => <Scores review={review} /> },
  { key: "comment", label: "内容" },
  { label: "时间", render: (review) => formatTime(review.time) },
];

/** 收藏与评价: the favourite workers and the account's published reviews. */
export default function FavoritesView() {
  const workers = useFavoriteWorkers();
  const reviews = useReviews();
  const { open } = useFrameActions();
  const catalog = useCatalog();
  return (
    <>
      <PageHeading title="收藏与评价" subtitle="查看已验收订单的反馈和收藏记录" />
      <Panel title="我的收藏">
        {workers.length === 0 ? (
          <EmptyState title="还没有收藏打手" text="可以前往打手主页添加收藏。" />
        ) : (
          <ul className="favorites-workers market-worker-grid">
            {workers.map((worker) => (
              <li key={String(worker.id)} className="favorites-worker">
                <WorkerCard
                  worker={worker}
                  lowestPrice={lowestOfferPrice(worker, catalog)}
                  action={<Button size="small" variant="ghost" onClick={() => open("remove-favorite", { favorite: String(worker.name) })}>取消收藏</Button>}
                />
              </li>
            ))}
          </ul>
        )}
      </Panel>
      <Panel title="我的评价">
        <DataTable columns={REVIEW_COLUMNS} rows={reviews.map((review, index) => ({ ...review, id: String(review.order_id ?? index) }))} search={false} />
      </Panel>
    </>
  );
}
