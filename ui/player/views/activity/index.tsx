import { useRef, useState } from "react";
import { apiRequest } from "../../../foundation/api";
import { Badge, Button, EmptyState, Notice, PageHeading, Panel, Tabs, formatTime, useMotion } from "../../../foundation/components";
import { contentImageUrl } from "../../../foundation/content";
import { loadErrorText, raiseFeatureChange } from "../../../foundation/feature-data";
import { useFrameActions, type Row } from "../../../foundation/frame";
import { usePlayerActions, usePromotions } from "../../frame";
import { useFileImage } from "../market/images";
import {
  COUPON_TABS, couponCondition, couponValue, couponsInTab, membershipCards, planHeading, planName, planPerks, type CouponTab, type Plan,
} from "./coupons";
import { useActivityCards } from "./data";
import "./activity.css";

const BANNER_FILE = /^banner-image:([0-9a-f]{64})$/;

function CardImage({ card }: { card: Row }) {
  const image = String(card.image ?? "");
  const hash = BANNER_FILE.exec(image)?.[1];
  const file = useFileImage(hash ? `/api/banner-images/${hash}` : null);
  if (hash && file.state === "loading") return <p className="activity-card__state">正在读取图片…</p>;
  if (hash && file.state === "failed") return <p className="activity-card__state">图片暂时无法显示</p>;
  const src = hash ? file.url : image.startsWith("data:") ? image : contentImageUrl(image);
  return <img className={`activity-card__image fit-${String(card.fit ?? "cover")}`} src={src} alt="" />;
}

function ActivityCards({ onCoupons }: { onCoupons: () => void }) {
  const cards = useActivityCards();
  const { go } = useFrameActions();
  const list = ((cards.data?.banners as Row[] | undefined) ?? []).filter((c) => c.enabled !== false);
  if (!cards.ready && !cards.error) return <p role="status">正在读取活动图片…</p>;
  if (cards.error && list.length === 0)
    return (
      <div className="activity-error">
        <Notice tone="error" icon="alert">{cards.error}</Notice>
        <Button onClick={cards.refresh}>重新读取活动图片</Button>
      </div>
    );
  if (list.length === 0) return null;
  return (
    <ul className="activity-cards" aria-label="活动">
      {list.map((card) => (
        <li key={String(card.id)} className="activity-card">
          <CardImage card={card} />
          <div className="activity-card__body">
            <h3>{String(card.title ?? "")}</h3>
            {card.target ? (
              <Button onClick={() => (card.target === "user/benefits" ? onCoupons() : go(String(card.target)))}>{String(card.label || "查看")}</Button>
            ) : null}
          </div>
        </li>
      ))}
    </ul>
  );
}

function MembershipCard({ plan, current }: { plan: Plan; current: boolean }) {
  const { open, go } = useFrameActions();
  const source = plan.source;
  return (
    <li className={`activity-plan${current ? " activity-plan--current" : ""}`}>
      <p className="activity-plan__heading">{planHeading(plan)}</p>
      <h3>{planName(plan)}</h3>
      {plan.description ? <p>{String(plan.description)}</p> : null}
      <p className="activity-plan__perks">{planPerks(plan)}</p>
      {current ? (
        <>
          <p>{source === "spending" ? "累计消费达标，长期有效" : `有效期至 ${formatTime(plan.expires_at).slice(0, 10)}`}</p>
          <div className="activity-plan__side">
            {source === "spending" ? <Badge tone="green">消费达标</Badge> : source === "recharge" ? <Badge tone="blue">充值获赠</Badge> : (
              <span>{`${plan.duration_days ?? 30}天会员 · ¥${((plan.price_cents ?? 0) / 100).toFixed(2)}`}</span>
            )}
            <Button onClick={() => go("user/profile", { overlay: "account-credentials" })}>设置数字靓号</Button>
          </div>
        </>
      ) : (
        <div className="activity-plan__side">
          <span>{`${plan.duration_days ?? 30}天会员`}</span>
          <strong>{`¥${((plan.price_cents ?? 0) / 100).toFixed(2)}`}</strong>
          <Button variant="primary" onClick={() => open("membership", { level: String(plan.level) })}>开通会员</Button>
        </div>
      )}
    </li>
  );
}

function CouponList({ promotions, refresh }: { promotions: Row | null; refresh: () => void }) {
  const [tab, setTab] = useState<CouponTab>("全部");
  const [claiming, setClaiming] = useState<string | null>(null);
  const { go, notify } = useFrameActions();
  const { setSelectedCoupon } = usePlayerActions();
  const list = couponsInTab(promotions, tab);
  const claim = async (id: string) => {
    if (claiming) return;
    setClaiming(id);
    try {
      await apiRequest(`/api/promotions/coupons/${encodeURIComponent(id)}/claim`, { method: "PUT" });
      refresh();
      raiseFeatureChange("promotions");
      notify("已领取，可在下单时选择使用", "success");
    } catch (failure) {
      notify(loadErrorText(failure), "error");
    } finally {
      setClaiming(null);
    }
  };
  return (
    <>
      <Tabs items={COUPON_TABS.map((t) => ({ value: t, label: t }))} value={tab} onChange={(id) => setTab(id as CouponTab)} label="优惠券状态" />
      {list.length === 0 ? (
        <EmptyState title="暂时没有此类优惠券" text="可切换状态查看其它优惠券。" />
      ) : (
        <ul className="activity-coupons">
          {list.map((coupon) => {
            const id = String(coupon.id);
            return (
              <li key={id} className="activity-coupon">
                <strong className="activity-coupon__value">{couponValue(coupon)}</strong>
                <div className="activity-coupon__body">
                  <h3>{String(coupon.title ?? "")}</h3>
                  <p>{`${couponCondition(coupon)} · ${coupon.end_date ? `至 ${String(coupon.end_date)}` : "长期有效"} · ${String(coupon.state ?? "")}`}</p>
                  {coupon.blockedReason ? <p className="activity-coupon__reason">{String(coupon.blockedReason)}</p> : null}
                </div>
                <div className="activity-coupon__actions">
                  {coupon.state === "可领取" ? (
                    <Button variant="primary" disabled={claiming !== null} onClick={() => void claim(id)}>{claiming === id ? "领取中…" : "领取优惠券"}</Button>
                  ) : null}
                  {coupon.state === "可使用" && coupon.usable === true ? (
                    <Button
                      variant="primary"
                      onClick={() => {
                        setSelectedCoupon(id);
                        go("user/checkout");
                      }}
                    >
                      去使用
                    </Button>
                  ) : null}
                  {coupon.usedOrderId ? <Button onClick={() => go("user/order", { order: String(coupon.usedOrderId) })}>查看用券订单</Button> : null}
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}

/** The activity centre: activity cards, membership plans and coupons. */
export default function ActivityView() {
  const promotions = usePromotions();
  const motion = useMotion();
  const couponsRef = useRef<HTMLElement>(null);
  const toCoupons = () => {
    const section = couponsRef.current;
    if (!section) return;
    section.scrollIntoView({ behavior: motion.reduced ? "auto" : "smooth", block: "start" });
    section.focus({ preventScroll: true });
  };
  const heading = <PageHeading title="活动中心" subtitle="领取优惠券，查看已开通的会员权益" />;
  if (!promotions.ready) {
    return (
      <div className="activity">
        {heading}
        {promotions.error ? (
          <div className="activity-error">
            <Notice tone="error" icon="alert">{promotions.error}</Notice>
            <Button onClick={promotions.refresh}>重新读取</Button>
          </div>
        ) : (
          <p role="status">正在读取活动…</p>
        )}
      </div>
    );
  }
  const cards = membershipCards(promotions.data);
  return (
    <div className="activity">
      {heading}
      {promotions.error ? <Notice tone="warning" icon="alert">{promotions.error}</Notice> : null}
      <ActivityCards onCoupons={toCoupons} />
      <Panel title="会员权益">
        {cards.length === 0 ? <p>暂未发布会员方案</p> : (
          <ul className="activity-plans">
            {cards.map(({ plan, current }) => <MembershipCard key={`${plan.level}-${current}`} plan={plan} current={current} />)}
          </ul>
        )}
      </Panel>
      <section ref={couponsRef} tabIndex={-1} className="activity-section" aria-labelledby="activity-coupons-title">
        <h2 id="activity-coupons-title">优惠券活动</h2>
        <CouponList promotions={promotions.data} refresh={promotions.refresh} />
      </section>
    </div>
  );
}
