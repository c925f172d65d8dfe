import { useMemo } from "react";
import { Avatar, Badge, badgeTone, Button, EmptyState, PageHeading, Stat, Stats, tierLabel } from "../../../foundation/components";
import { contentImageUrl } from "../../../foundation/content";
import { useFrameActions, useFrameLocation, type Row } from "../../../foundation/frame";
import { useCatalog, usePeople, usePlayerActions } from "../../frame";
import { FavoriteToggle, PublicReviews } from "../market/components";
import { isBookable, workerOffers, type Offer } from "../market/rules";
import "../market/market.css";

const list = (value: unknown): string[] => (Array.isArray(value) ? value.map(String) : []);
const joined = (value: unknown, fallback: string) => (list(value).length ? list(value).join("、") : fallback);

/** 打手主页: one worker's public profile, offers and reviews. */
export default function WorkerView() {
  const { params } = useFrameLocation();
  const { go, open } = useFrameActions();
  const { setMarketSelection } = usePlayerActions();
  const people = usePeople();
  const catalog = useCatalog();
  const worker: Row | undefined = params.name ? people.find((w) => w.name === params.name) : people[0];
  const offers = useMemo(() => (worker ? workerOffers(worker, catalog) : []), [worker, catalog]);

  if (!worker) {
    return <EmptyState title="未找到这位打手" text="可在打手列表重新选择。" action={<Button onClick={() => go("user/workers")}>查看实力打手</Button>} />;
  }
  const name = String(worker.name ?? "");
  const level = tierLabel(worker.level);
  const bookable = isBookable(worker, offers);
  const bio = typeof worker.publicBio === "string" && worker.publicBio ? worker.publicBio : "";
  const servers = list(worker.publicServers);
  const count = Number(worker.count ?? 0);
  const reviewed = Number(worker.reviewCount ?? 0) > 0;

  const book = (offer: Offer) => {
    setMarketSelection((current) => ({
      ...current,
      service: { id: String(offer.service.id), workerId: String(worker.id), workerName: name, desiredWorker: `指定${name} · ${level}` },
      packageName: offer.packageName,
    }));
    go("user/checkout");
  };

  return (
    <div className="worker-page">
      <PageHeading title="打手主页" />
      <section className="worker-head" aria-label={name}>
        <Avatar src={contentImageUrl(String(worker.image ?? ""))} name={name} size={88} />
        <div className="worker-head__text">
          <h2>{name} <small>{level}</small> <Badge tone={badgeTone(String(worker.status ?? ""))}>{String(worker.status ?? "")}</Badge></h2>
          <p>{bio || "这位打手暂未填写公开简介。"}</p>
          <p className="worker-head__tags">
            <span className="market-tag">{worker.realnameVerified ? "已实名认证" : "入驻打手 · 待实名认证"}</span>
            {list(worker.certifiedTags).map((t) => <span key={`t-${t}`} className="market-tag">{t}</span>)}
            {list(worker.publicServices).map((t) => <span key={`s-${t}`} className="market-tag">{t}</span>)}
          </p>
        </div>
        <div className="worker-head__actions">
          <FavoriteToggle name={name} labelled />
          <Button onClick={() => open("gift-send", { worker: name })}>送礼物</Button>
          <Button variant="primary" disabled={!bookable} onClick={() => offers[0] && book(offers[0])}>预约服务</Button>
        </div>
      </section>
      <Stats>
        <Stat label="完成订单" value={count.toLocaleString("zh-CN")} detail="累计服务订单" />
        <Stat label="好评率" value={reviewed ? `${String(worker.rate ?? 0)}%` : "暂无评价"} detail="来自已验收订单" />
        <Stat label="游戏区服" value={servers.length ? `${servers.length} 个区服` : "暂未设置"} detail={servers.length ? servers.join("、") : "请联系打手确认"} />
        <Stat label="当前状态" value={String(worker.status ?? "")} detail="接单状态以服务端为准" />
      </Stats>
      <section className="service-section" aria-label="服务项目">
        <h2>服务项目</h2>
        {offers.length === 0 ? (
          <EmptyState title="暂无开放预约的服务" text="请稍后再来查看。" />
        ) : (
          <ul className="worker-offers">
            {offers.map((offer) => (
              <li key={offer.id}>
                <span>
                  <strong>{offer.serviceName} · {offer.packageName}</strong>
                  <small>{joined(worker.publicServers, "预约前请确认区服")}</small>
                </span>
                <strong className="worker-offers__price">¥{offer.price}</strong>
                <Button size="small" variant="primary" disabled={!bookable} onClick={() => book(offer)}>选择服务</Button>
              </li>
            ))}
          </ul>
        )}
      </section>
      <section className="service-section" aria-label="个人介绍">
        <h2>个人介绍</h2>
        <p>{bio || "暂未填写简介"}</p>
        <dl className="worker-facts">
          <dt>可接服务</dt><dd>{joined(worker.certifiedServices, "暂未开放")}</dd>
          <dt>擅长服务</dt><dd>{joined(worker.publicServices, "暂未设置")}</dd>
          <dt>支持区服</dt><dd>{joined(worker.publicServers, "暂未设置")}</dd>
          <dt>可接时段</dt><dd>{typeof worker.publicHours === "string" && worker.publicHours ? worker.publicHours : "暂未设置"}</dd>
        </dl>
      </section>
      <PublicReviews kind="worker" id={String(worker.id)} title="客户评价" />
    </div>
  );
}
