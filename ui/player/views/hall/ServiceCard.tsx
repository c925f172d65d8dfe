import { memo } from "react";
import { Button, Icon } from "../../../foundation/components";
import type { Row } from "../../../foundation/frame";
import { ServiceCover } from "../market/images";
import { servicePrice } from "../market/rules";

export interface ServiceCardProps {
  service: Row;
  label: string;
  compact?: boolean;
  onChoose: (service: Row) => void;
}

/** One catalog service in the directory; choosing it opens its page. */
export const ServiceCard = memo(function ServiceCard({ service, label, compact, onChoose }: ServiceCardProps) {
  const tags = Array.isArray(service.tags) ? service.tags.map(String) : [];
  const online = Number(service.online ?? 0);
  const rating = service.rating === null || service.rating === undefined || service.rating === "" ? null : Number(service.rating);
  const name = String(service.name ?? "");
  return (
    <article className={`hall-service${compact ? " is-compact" : ""}`} aria-label={name}>
      <ServiceCover image={service.image} className="hall-service__cover" />
      <div className="hall-service__body">
        <p className="hall-service__meta">
          <span className="market-tag">{label}</span>
          <span className="hall-service__rating"><Icon name="star" size={12} /> {rating === null ? "暂无评分" : rating.toFixed(1)}</span>
        </p>
        <h3>{name}</h3>
        {!compact && <p className="hall-service__description">{String(service.description ?? "")}</p>}
        <p className="hall-service__tags">{(compact ? tags.slice(0, 2) : tags).map((tag) => <span key={tag}>{tag}</span>)}</p>
        <p className="hall-service__foot">
          <strong>¥{servicePrice(service)} 起</strong>
          <small>{online > 0 ? `${online}位可接单` : "等待接单"}</small>
        </p>
        <Button variant="primary" size="small" onClick={() => onChoose(service)}>立即下单</Button>
      </div>
    </article>
  );
});
