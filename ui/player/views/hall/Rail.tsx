import { Avatar, Button, Icon } from "../../../foundation/components";
import { contentImageUrl, useSiteSection } from "../../../foundation/content";
import { rowsOf, useFrameActions, useWorkspaceRecord, type Row } from "../../../foundation/frame";
import { usePeople, usePromotions } from "../../frame";
import { usePopularity } from "./data";

const monthDay = (time: unknown) => {
  const ms = Date.parse(String(time ?? ""));
  if (!Number.isFinite(ms)) return "";
  const parts = new Intl.DateTimeFormat("zh-CN", { timeZone: "Asia/Shanghai", month: "2-digit", day: "2-digit" }).formatToParts(ms);
  const part = (type: string) => parts.find((p) => p.type === type)?.value ?? "";
  return `${part("month")}-${part("day")}`;
};

/** "平台公告": the first platform notices, each opening its detail. */
export function Announcements({ limit }: { limit: number }) {
  const workspace = useWorkspaceRecord();
  const { go, open } = useFrameActions();
  const notices = rowsOf(workspace.notices).filter((n) => n.kind === "content" && n.position === "平台公告").slice(0, limit);
  return (
    <section className="hall-notices" aria-label="平台公告">
      <header>
        <h2>平台公告</h2>
        <Button size="small" variant="ghost" onClick={() => go("user/notifications")}>更多</Button>
      </header>
      {notices.length === 0 ? (
        <p className="market-muted">暂无平台公告</p>
      ) : (
        <ul>
          {notices.map((notice) => (
            <li key={String(notice.id)}>
              <button type="button" onClick={() => open("notification", { notice: String(notice.id) })}>
                <span>{String(notice.title ?? "")}</span>
                <time>{monthDay(notice.time)}</time>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function UtilityButtons() {
  const home = useSiteSection("home");
  const { go, open } = useFrameActions();
  return (
    <div className="hall-utility">
      <button type="button" onClick={() => go("user/chat", { channel: "support" })}>
        <Icon name="headset" />
        <span><strong>{home.supportTitle || "联系客服"}</strong><small>{home.supportSubtitle}</small></span>
      </button>
      <button type="button" onClick={() => open("agreement")}>
        <Icon name="file" />
        <span><strong>{home.guideTitle || "服务指南"}</strong><small>{home.guideSubtitle}</small></span>
      </button>
    </div>
  );
}

/** Newcomer offers, recruitment and the week's stars. */
export function DiscoveryTiles() {
  const home = useSiteSection("home");
  const { go } = useFrameActions();
  const promotions = usePromotions();
  const popularity = usePopularity();
  const people = usePeople();
  const coupon = rowsOf((promotions.data as Row | null)?.coupons).find((c) => c.state === "可领取");
  const leaders = popularity.data.slice(0, 3);
  return (
    <section className="hall-tiles" aria-label="发现">
      <button type="button" className="hall-tile" aria-label={coupon ? `查看优惠券，${String(coupon.title ?? "")}` : "查看活动中心"} onClick={() => go("user/benefits")}>
        <img src={contentImageUrl(home.newcomerImage)} alt="" />
        <strong>{home.newcomerTitle}</strong>
        <span className="hall-tile__action">{home.newcomerLabel}</span>
      </button>
      <button type="button" className="hall-tile" onClick={() => go("user/application")}>
        <img src={contentImageUrl(home.recruitImage)} alt="" />
        <strong>{home.recruitTitle}</strong>
        <span className="hall-tile__action">{home.recruitLabel}</span>
      </button>
      <button type="button" className="hall-tile hall-tile--stars" onClick={() => go("user/workers")}>
        <strong>{home.weeklyTitle}</strong>
        <small>{home.weeklySubtitle}</small>
        {leaders.length === 0 ? (
          <span className="market-muted">暂无上榜打手</span>
        ) : (
          <span className="hall-tile__faces">
            {leaders.map((entry) => {
              const worker = people.find((p) => String(p.id) === String(entry.id));
              return (
                <span key={String(entry.id)}>
                  <Avatar src={worker ? contentImageUrl(String(worker.image ?? "")) : undefined} name={String(entry.name ?? "")} size={36} />
                  <small>{String(entry.name ?? "")}</small>
                </span>
              );
            })}
          </span>
        )}
      </button>
    </section>
  );
}
