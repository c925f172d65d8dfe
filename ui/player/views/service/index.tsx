import { useState } from "react";
import { Badge, Button, Icon, KeyValueList, Notice, PageHeading, Select, quantityLabel, unitLabel, useMobileLayout } from "../../../foundation/components";
import { useSiteContent, useSiteSection } from "../../../foundation/content";
import { useFrameActions, type Row } from "../../../foundation/frame";
import { useBooking, usePlayerActions, usePlayerChoices } from "../../frame";
import { PublicReviews } from "../market/components";
import { ServiceCover } from "../market/images";
import { categoryInfo } from "../market/rules";
import "../market/market.css";
import "./service.css";

export const SERVERS = ["PC端 · QQ区", "PC端 · 微信区", "移动端 · QQ区", "移动端 · 微信区"];

const text = (value: unknown, fallback: string) => (typeof value === "string" && value !== "" ? value : fallback);

/** 服务详情: one catalog service with its packages; choosing one moves on to the composer. */
export default function ServiceView() {
  const compact = useMobileLayout();
  const booking = useBooking();
  const { marketSelection } = usePlayerChoices();
  const { setServiceServer, setPackageName } = usePlayerActions();
  const { go } = useFrameActions();
  const site = useSiteSection("service");
  const { sections } = useSiteContent();
  const service = booking.service ?? {};
  const packages = (Array.isArray(service.packages) ? service.packages : []) as Row[];
  const stored = packages.find((p) => p.name === marketSelection.packageName);
  const [marked, setMarked] = useState<string | null>(null);
  const chosen = packages.find((p) => p.name === marked) ?? stored ?? packages[0] ?? null;
  const terms = (service.terms && typeof service.terms === "object" ? service.terms : {}) as Row;
  const category = categoryInfo(String(service.service ?? ""), (key) => sections[key] ?? {});
  const name = String(service.name ?? "");

  const order = () => {
    if (!chosen) return;
    setPackageName(String(chosen.name));
    go("user/checkout");
  };
  const price = (p: Row, decimals: boolean) => `¥${decimals ? Number(p.price ?? 0).toFixed(2) : String(p.price ?? "")}`;
  const packageButtons = (decimals: boolean) => (
    <div className="service-packages" role="group" aria-label="套餐">
      {packages.map((p) => (
        <button key={String(p.name)} type="button" aria-pressed={chosen === p} className="service-package" onClick={() => setMarked(String(p.name))}>
          <strong>{String(p.name)}</strong>
          <small>{quantityLabel(p)} · {p.oncePerDay ? "每人每天限购 1 单" : text(site.packageNote, "")}</small>
          <span className="service-package__price">{price(p, decimals)}</span>
        </button>
      ))}
    </div>
  );
  const serverSelect = (
    <label className="service-field">
      <span>游戏区服</span>
      <Select aria-label="游戏区服" value={marketSelection.server} options={SERVERS} onChange={setServiceServer} />
    </label>
  );
  const agreement: Array<[string, string]> = [
    ["服务游戏", text(site.game, "")],
    ["计价单位", chosen ? unitLabel(chosen.billingUnit) : "—"],
    ["完成标准", text(terms.standard, "按约定提交凭证")],
    ["购买须知", text(terms.notice, "下单前核对资料")],
    ["退款规则", text(terms.refundPolicy, "按订单约定处理")],
    ["支持区服", "PC端、移动端 / QQ区、微信区"],
    ["服务方式", text(site.method, "")],
    ["服务范围", name],
    ["不包含", text(site.excluded, "")],
  ];

  if (compact) {
    return (
      <div className="service is-compact">
        <ServiceCover image={service.image} alt={name} className="service-banner" />
        <Badge tone="blue">{category.name}</Badge>
        <h1>{name}</h1>
        <p className="market-muted">{text(service.description, "选择套餐后，核对区服、接单人数与预约信息。")}</p>
        <ul className="service-marks">{["平台担保", "订单沟通", "验收结算"].map((m) => <li key={m}><Icon name="shield" size={14} /> {m}</li>)}</ul>
        <section aria-label="选择服务套餐">
          <h2>选择服务套餐</h2>
          {packages.length ? packageButtons(true) : <p className="market-muted">当前暂无可预约套餐。</p>}
        </section>
        {serverSelect}
        <details className="service-terms">
          <summary>服务内容与约定</summary>
          <KeyValueList items={agreement.filter(([k]) => k !== "支持区服" && k !== "服务范围")} />
        </details>
        <PublicReviews kind="service" id={booking.service ? String(service.id) : undefined} title="服务评价" />
        <div className="service-buybar">
          <span>已选套餐 <strong>{chosen ? `¥${Number(chosen.price ?? 0).toFixed(2)}` : "暂无套餐"}</strong></span>
          <Button variant="primary" disabled={!chosen} onClick={order}>立即下单</Button>
        </div>
      </div>
    );
  }

  return (
    <div className="service">
      <PageHeading eyebrow={`SERVICE / ${name}`} title={`${category.name} · 和靠谱队友一起出发`} subtitle={text(site.subtitle, "")} />
      <div className="service__columns">
        <div className="service__main">
          <section className="service-hero" aria-label={name}>
            <ServiceCover image={service.image || "club-hero.webp"} alt="" className="service-banner" />
            <div className="service-hero__caption">
              <Badge tone="blue">{category.name}</Badge>
              <h2>{category.name}</h2>
              <p>{name}</p>
            </div>
          </section>
          <section className="service-section" aria-label="服务介绍">
            <h2>服务介绍</h2>
            <p>{text(service.description, "运营暂未补充服务介绍。")}</p>
            <ul className="service-marks">{["按时履约", "订单保障", "实时沟通"].map((m) => <li key={m}><Icon name="shield" size={14} /> {m}</li>)}</ul>
          </section>
          <section className="service-section" aria-label="服务内容与约定">
            <h2>服务内容与约定</h2>
            <KeyValueList items={agreement} />
          </section>
          <PublicReviews kind="service" id={booking.service ? String(service.id) : undefined} title="最近评价" />
        </div>
        <aside className="service__side" aria-label="选择你的套餐">
          <h2>选择你的套餐</h2>
          {packageButtons(false)}
          {serverSelect}
          <p className="service-total"><span>套餐价格</span><strong>{chosen ? price(chosen, false) : "—"}</strong></p>
          <Button variant="primary" disabled={!chosen} onClick={order}>立即下单</Button>
          <p className="market-muted">支付后进入接单队列，进度随时查看</p>
          {site.footer ? <Notice>{site.footer}</Notice> : null}
        </aside>
      </div>
    </div>
  );
}
